#!/usr/bin/env bash
# Times a merge of 50 workbooks x 3 sheets x 1000 rows x 5 columns (one of them formulas), side by side:
#   mergeloft-batch --output=out.xlsx     vs  ssconvert --merge-to=out.xlsx   (Gnumeric)
#   mergeloft-batch --output=out.ods      vs  ssconvert --merge-to=out.ods
#   the floor: the office alone, started, loading the workbooks, importing their sheets into one hidden
#   document, storing it once in the same format, shut down (bench/merge_office.cpp)
# on two kinds of input: workbooks made by the office (formulas with their results) and workbooks written
# by openpyxl (bench/make-writer-workbooks.py: no results, openpyxl's styles, theme and properties, the
# writer's column widths); two ways of running the office: cold (every run starts and stops its own) and
# warm (mergeloft-batch --keep-office, the floor --keep: the office of an earlier run is reused); and two
# core settings: two pinned processors (MERGELOFT_BENCH_CPUS) and the whole machine. On 50 workbooks the
# default is one office; MERGELOFT_BENCH_JOBS="4" adds cold runs with --jobs=4.
# Every round runs them all in turn, the batch program and its floor taking turns at going first; the
# figures are the medians over the rounds. ssconvert's .ods merge, five times slower than everything else
# here, is measured in the first round only unless MERGELOFT_BENCH_SSCONVERT_ODS=every. The office's peak
# memory is the VmHWM of soffice.bin, sampled from /proc while it runs. Writes docs/performance.md.
#
#   bench/merge.sh [rounds]        (default 5; environment: MERGELOFT_BENCH_DIR, MERGELOFT_BUILD_DIR,
#                                   MERGELOFT_BENCH_WORKBOOKS, MERGELOFT_BENCH_ROWS, MERGELOFT_BENCH_CORES,
#                                   MERGELOFT_BENCH_CPUS, MERGELOFT_BENCH_JOBS, MERGELOFT_BENCH_NO_BUILD)
#
# With MERGELOFT_BENCH_OFFICE=newest the same runs use the newest office Debian offers for the release
# (scripts/newest-office), and only the report's section on that office is written; a run on the system's
# office keeps that section.
set -euo pipefail
cd "$(dirname "$0")/.."
bench_cores_itself=1
source bench/common.sh
root=$PWD
rounds=${1:-5}
workbooks=${MERGELOFT_BENCH_WORKBOOKS:-50}
rows=${MERGELOFT_BENCH_ROWS:-1000}
sheets=3
cores_list=$(bench_cores)
extra_jobs=${MERGELOFT_BENCH_JOBS:-}
build=${MERGELOFT_BUILD_DIR:-build/perf}
work=${MERGELOFT_BENCH_DIR:-$build/merge}
report=docs/performance.md

scripts/setup
need_ssconvert

bench_build mergeloft-batch mergeloft-office-keeper merge_office
batch=$root/$build/bin/mergeloft-batch
office_tool=$root/$build/bench/merge_office
bench_lock bench/merge.sh
out=$work/out
# The batch program's office and the floor's run on profiles of their own, so a kept one never serves
# the other.
batch_profile=$work/profile-batch
floor_profile=$work/profile-floor
unset MERGELOFT_OFFICE_HEADLESS MERGELOFT_SOFFICE
section=system
if [ "${MERGELOFT_BENCH_OFFICE:-}" = newest ]; then
    MERGELOFT_SOFFICE=${MERGELOFT_BENCH_NEWEST:-$(scripts/newest-office)}
    export MERGELOFT_SOFFICE
    section=newest
    batch_profile=$work/profile-batch-newest
    floor_profile=$work/profile-floor-newest
fi

# The inputs are made once and kept while their parameters stay the same.
stamp="workbooks=$workbooks sheets=$sheets rows=$rows"
if [ "$(cat "$work/inputs/.made" 2>/dev/null)" != "$stamp" ]; then
    echo "Making $workbooks workbooks of $sheets x $rows x 5 through the office in $work/inputs"
    rm -rf "$work/inputs"
    MERGELOFT_OFFICE_PROFILE=$floor_profile "$office_tool" generate "$work/inputs" --workbooks "$workbooks" \
        --sheets "$sheets" --rows "$rows"
    echo "$stamp" >"$work/inputs/.made"
fi
make_inputs "$work/inputs-openpyxl" openpyxl --workbooks "$workbooks" --sheets "$sheets" --rows "$rows" --columns 5
mkdir -p "$out"

results=$work/results-$section.txt
bench_results "$results"

# measure <name> <output> <profile> <command...>: records "name seconds office-peak-kB".
measure() {
    local name=$1
    timed_run "$name" "$2" "$3" "$work/memory.$$" "${@:4}"
    echo "$name $run_seconds $run_peak" >>"$results"
    if [[ $name == *floor* ]]; then
        grep '_ms=' "$work/last.log" | tr '\n' ' ' | sed "s/^/$name-phases /" >>"$results"
        echo >>"$results"
    fi
    printf '  %-26s %7.2f s\n' "$name" "$run_seconds"
}

# settle_office <profile>: waits until the office kept on the profile is idle, a renewed one included, so
# that its start is not counted in the next measurement.
settle_office() {
    local pid before after tries
    sleep 2
    for tries in $(seq 1 80); do
        pid=$(pgrep -f "soffice.bin.*UserInstallation=file://$1 " | head -1) || true
        [ -n "$pid" ] || { [ "$tries" -gt 6 ] && return; sleep 0.5; continue; }
        before=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
        sleep 0.5
        after=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
        [ $((after - before)) -le 2 ] && return
    done
}

# pair_order <round>: who runs first, taking turns, so that neither always meets the machine as the other
# left it.
pair_order() {
    if [ $(($1 % 2)) -eq 1 ]; then echo batch floor; else echo floor batch; fi
}

# measure_pair <cold|warm> <format>: mergeloft-batch and its floor on this round's $kind of $inputs, back to
# back in this $round's order. Warm, each reuses and keeps its office, and the next waits until it is idle.
measure_pair() {
    local mode=$1 fmt=$2 who keep=() floor_keep=()
    [ "$mode" = warm ] && keep=(--keep-office=900) && floor_keep=(--keep)
    for who in $(pair_order "$round"); do
        if [ "$who" = batch ]; then
            measure "$cores-$kind-$mode-batch-$fmt" "$out/batch.$fmt" "$batch_profile" \
                "${pin[@]}" "$batch" --quiet "${keep[@]}" --output="$out/batch.$fmt" "$inputs"
            [ "$mode" = cold ] || settle_office "$batch_profile"
        else
            measure "$cores-$kind-$mode-floor-$fmt" "$out/floor.$fmt" "$floor_profile" \
                "${pin[@]}" "$office_tool" floor "${floor_keep[@]}" "$out/floor.$fmt" "${files[@]}"
            [ "$mode" = cold ] || settle_office "$floor_profile"
        fi
    done
}

stop_kept_offices() {
    MERGELOFT_OFFICE_PROFILE=$batch_profile "$batch" --stop-office >/dev/null 2>&1 || true
    MERGELOFT_OFFICE_PROFILE=$floor_profile "$office_tool" stop >/dev/null 2>&1 || true
}
trap stop_kept_offices EXIT

load_before=$(bench_load "$section-before")
if [ -z "${MERGELOFT_BENCH_REPORT_ONLY:-}" ]; then
    echo "Warming up"
    stop_kept_offices
    MERGELOFT_OFFICE_PROFILE=$floor_profile "$office_tool" floor "$out/warm.xlsx" "$work"/inputs/*.xlsx >/dev/null 2>&1 || true
fi
for round in $(bench_rounds "$rounds"); do
    echo "Round $round of $rounds"
    for cores in $cores_list; do
        bench_pin "$cores"
        echo "$cores $pin_count" >"$work/cores-$cores"
        for kind in office openpyxl; do
            inputs=$work/inputs
            [ "$kind" = openpyxl ] && inputs=$work/inputs-openpyxl
            files=("$inputs"/*.xlsx)
            for fmt in xlsx ods; do
                [ "$fmt" = ods ] && [ "$round" -gt 1 ] && [ "${MERGELOFT_BENCH_SSCONVERT_ODS:-}" != every ] && continue
                measure "$cores-$kind-ssconvert-$fmt" "$out/ssconvert.$fmt" "$floor_profile" \
                    "${pin[@]}" ssconvert --merge-to="$out/ssconvert.$fmt" "${files[@]}"
            done
            stop_kept_offices
            for fmt in xlsx ods; do
                measure_pair cold "$fmt"
                for jobs in $extra_jobs; do
                    measure "$cores-$kind-cold-jobs$jobs-$fmt" "$out/batch.$fmt" "$batch_profile" \
                        "${pin[@]}" "$batch" --quiet --jobs="$jobs" --output="$out/batch.$fmt" "$inputs"
                done
            done
            # Warm: an unmeasured run leaves each office up; every measured one reuses it and keeps it.
            MERGELOFT_OFFICE_PROFILE=$batch_profile "${pin[@]}" "$batch" --quiet --keep-office=900 \
                --output="$out/warm.ods" "$inputs" >/dev/null
            MERGELOFT_OFFICE_PROFILE=$floor_profile "${pin[@]}" "$office_tool" floor --keep "$out/warm.ods" \
                "${files[@]}" >/dev/null
            settle_office "$batch_profile"
            settle_office "$floor_profile"
            for fmt in xlsx ods; do
                measure_pair warm "$fmt"
            done
            stop_kept_offices
        done
    done
done
load_after=$(bench_load "$section-after")

# The report: machine, medians, ratios against the targets, every round's figures.
"$bench_python" - "$results" "$report" "$rounds" "$workbooks" "$sheets" "$rows" "$load_before" "$load_after" \
    "$section" "$cores_list" "$work" "${MERGELOFT_BENCH_CPUS:-0,1}" "$extra_jobs" <<'EOF'
import os, platform, statistics, subprocess, sys, datetime
(results, report, rounds, workbooks, sheets, rows, load_before, load_after, section, cores_list, work, cpus,
 extra_jobs) = sys.argv[1:]
cores_list, extra_jobs = cores_list.split(), extra_jobs.split()
counts = {c: int(open(os.path.join(work, "cores-%s" % c)).read().split()[1]) for c in cores_list}
cores_label = {c: ("%d (processors %s, pinned)" % (counts[c], cpus) if c == "two" else "%d (whole machine)" % counts[c])
               for c in cores_list}
times, memory, phases = {}, {}, {}
for line in open(results):
    parts = line.split()
    if not parts:
        continue
    if parts[0].endswith("-phases"):
        name = parts[0][: -len("-phases")]
        for item in parts[1:]:
            key, value = item.split("=")
            phases.setdefault(name, {}).setdefault(key, []).append(float(value))
        continue
    times.setdefault(parts[0], []).append(float(parts[1]))
    memory.setdefault(parts[0], []).append(int(parts[2]))

def run(command):
    try:
        return subprocess.run(command, shell=True, capture_output=True, text=True).stdout.strip()
    except OSError:
        return "?"

cpu = run("lscpu | sed -n 's/^Model name: *//p' | head -1") or platform.processor()
median = {name: statistics.median(values) for name, values in times.items()}
peak = {name: max(values) for name, values in memory.items()}
kinds = ["office", "openpyxl"]
modes = ["cold", "warm"]
formats = ["xlsx", "ods"]

def ratio(a, b):
    return median[a] / median[b]

# The batch program and its floor run back to back: the ratio within each round is less touched by the
# machine's drift than the ratio of the medians.
def paired(a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))

lines = []
out = lines.append
out("# Performance")
out("")
out("Generated by `bench/merge.sh` on %s. Do not edit by hand; run the script again." %
    datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
out("")
out("## What is measured")
out("")
out("Two kinds of input, each %s workbooks (.xlsx) of %s sheets x %s rows x 5 columns: a text, three "
    "numbers and a formula over them:" % (workbooks, sheets, rows))
out("")
out("- **office**: written by the office (`bench/merge_office generate`), every formula with its "
    "result, the office's styles and column widths;")
out("- **openpyxl**: written by openpyxl (`bench/make-writer-workbooks.py openpyxl`), as a script writes "
    "them: openpyxl's styles, theme and document properties, formulas without results, every column at the "
    "writer's default width.")
out("")
out("Each round runs, on two pinned processors and on the whole machine, for each kind:")
out("")
out("- `ssconvert --merge-to=out.xlsx FILES...` and, in the first round only (it takes five times as long as "
    "anything else here), the same with `out.ods` (Gnumeric; it starts no office);")
out("- cold: `mergeloft-batch --quiet --output=out.xlsx FOLDER` (the default, which is one office for 50 "
    "workbooks) and the floor `bench/merge_office floor`, "
    "then the same with `out.ods`. The floor is the office alone doing the least a merge needs: start, "
    "load each workbook hidden and read-only, import its sheets at the end of one hidden document (with "
    "the same standard sizes for the empty columns and rows that mergeloft-batch gives them), close it, "
    "store the document once in the same format, shut down. Both start and stop their own office;")
out("- warm: the same with `mergeloft-batch --keep-office` and `merge_office floor --keep`, each reusing "
    "the office that an earlier run of its own kept running on its own profile. A kept office left holding "
    "more than 256 MB is replaced by a fresh one while it waits (the batch program's watcher does it; the "
    "floor does the same once its figures are printed), and every measurement waits until both offices "
    "are idle.")
out("")
out("Times are wall-clock seconds of the whole process, medians of %s rounds. mergeloft-batch and its "
    "floor run back to back, taking turns at going first; batch / floor is the median of the rounds' own "
    "ratios, which the machine's drift from one minute to the next touches less than the ratio of the "
    "medians. Office memory is the peak resident size (VmHWM) of soffice.bin sampled from /proc, the "
    "highest over the rounds (for a warm office, the highest over its life, which a renewal ends). The "
    "machine is shared with other builds and tests while the bench runs, so single figures are noisy; "
    "the two-core figures are pinned to processors %s and every figure says how many cores it had." % (rounds, cpus))
out("")
out("## Machine")
out("")
out("| | |")
out("|---|---|")
out("| CPU | %s, %s cores |" % (cpu, run("nproc --all")))
out("| Memory | %s |" % run("free -h | awk '/^Mem:/ {print $2}'"))
out("| System | %s, kernel %s |" % (run(". /etc/os-release; echo $PRETTY_NAME"), platform.release()))
out("| Office | %s |" % run('"${MERGELOFT_SOFFICE:-soffice}" --version | head -1'))
out("| Gnumeric | %s |" % run("ssconvert --version 2>&1 | head -1"))
out("| Load average | %s before, %s after |" % (load_before, load_after))
out("")
out("## Medians")
out("")
out("| Input | Output | Cores | Office | mergeloft-batch | floor | ssconvert | batch / floor | batch / ssconvert | office peak, batch | office peak, floor |")
out("|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
for kind in kinds:
    for fmt in formats:
        for cores in cores_list:
            for mode in modes:
                b = "%s-%s-%s-batch-%s" % (cores, kind, mode, fmt)
                f = "%s-%s-%s-floor-%s" % (cores, kind, mode, fmt)
                c = "%s-%s-ssconvert-%s" % (cores, kind, fmt)
                out("| %s | .%s | %s | %s | %.1f s | %.1f s | %.1f s | %.2f | %.2f | %d MB | %d MB |" % (
                    kind, fmt, cores_label[cores], mode, median[b], median[f], median[c], paired(b, f),
                    ratio(b, c), peak[b] // 1024, peak[f] // 1024))
out("")
if extra_jobs:
    out("Cold runs with more offices than the default, beside the default's cold runs above:")
    out("")
    out("| Input | Output | Cores | " + " | ".join("--jobs=%s" % j for j in extra_jobs) + " | default |")
    out("|---|---|---|" + "---:|" * (len(extra_jobs) + 1))
    for kind in kinds:
        for fmt in formats:
            for cores in cores_list:
                out("| %s | .%s | %s | " % (kind, fmt, cores_label[cores]) + " | ".join(
                    "%.1f s" % median["%s-%s-cold-jobs%s-%s" % (cores, kind, j, fmt)] for j in extra_jobs)
                    + " | %.1f s |" % median["%s-%s-cold-batch-%s" % (cores, kind, fmt)])
    out("")
out("Targets, on both kinds: mergeloft-batch within 1.15 x its floor (the floor run the same way, cold or "
    "warm); .ods at most 0.4 x ssconvert; the office's peak memory under 1 GB; .xlsx with a warm office at "
    "most 1.5 x ssconvert (and, as a far goal, 1.0 x with a cold one).")
out("")
checks = []
for cores in cores_list:
    for kind in kinds:
        where = "%s, %s cores" % (kind, counts[cores])
        for mode in modes:
            for fmt in formats:
                checks.append(("%s, %s, .%s: batch within 1.15 x the floor" % (where, mode, fmt),
                    paired("%s-%s-%s-batch-%s" % (cores, kind, mode, fmt),
                           "%s-%s-%s-floor-%s" % (cores, kind, mode, fmt)) <= 1.15))
            checks.append(("%s, %s, .ods: batch at most 0.4 x ssconvert" % (where, mode),
                ratio("%s-%s-%s-batch-ods" % (cores, kind, mode), "%s-%s-ssconvert-ods" % (cores, kind)) <= 0.4))
        checks.append(("%s, warm, .xlsx: batch at most 1.5 x ssconvert" % where,
            ratio("%s-%s-warm-batch-xlsx" % (cores, kind), "%s-%s-ssconvert-xlsx" % (cores, kind)) <= 1.5))
        checks.append(("%s, cold, .xlsx: batch at most 1.0 x ssconvert (far goal)" % where,
            ratio("%s-%s-cold-batch-xlsx" % (cores, kind), "%s-%s-ssconvert-xlsx" % (cores, kind)) <= 1.0))
checks.append(("office peak under 1 GB, every run",
    max(v for n, v in peak.items() if "ssconvert" not in n) < 1024 * 1024))
for text, met in checks:
    out("- %s: **%s**" % (text, "met" if met else "not met"))
out("")
out("## The floor's phases (medians, seconds)")
out("")
out("| Input | Output | Cores | Office | start | load | transfer | store | shutdown |")
out("|---|---|---:|---|---:|---:|---:|---:|---:|")
for kind in kinds:
    for fmt in formats:
        for cores in cores_list:
            for mode in modes:
                p = phases.get("%s-%s-%s-floor-%s" % (cores, kind, mode, fmt), {})
                def m(key):
                    return statistics.median(p[key]) / 1000 if key in p else float("nan")
                out("| %s | .%s | %d | %s | %.1f | %.1f | %.1f | %.1f | %.1f |" % (kind, fmt, counts[cores], mode,
                    m("start_ms"), m("load_ms"), m("transfer_ms"), m("store_ms"), m("shutdown_ms")))
out("")
out("## Every round (seconds)")
out("")
out("| Run | " + " | ".join("round %d" % (i + 1) for i in range(int(rounds))) + " |")
out("|---|" + "---:|" * int(rounds))
for name in sorted(times):
    out("| %s | " % name + " | ".join("%.1f" % t for t in times[name]) + " |")
for cores in cores_list:
    for kind in kinds:
        for mode in modes:
            for fmt in formats:
                b = times["%s-%s-%s-batch-%s" % (cores, kind, mode, fmt)]
                f = times["%s-%s-%s-floor-%s" % (cores, kind, mode, fmt)]
                out("| %s-%s-%s-%s batch / floor | " % (cores, kind, mode, fmt)
                    + " | ".join("%.2f" % (x / y) for x, y in zip(b, f)) + " |")
out("")
out("## Where the time goes")
out("")
out("Found while making mergeloft-batch fast; these sentences are not measured by this script.")
out("")
out("- A cold office costs its start and shutdown (the start and shutdown columns above), which "
    "ssconvert, starting nothing, never pays; `--keep-office` saves them for every run after the first. "
    "The office's loading of the workbooks and, for .xlsx, its export each take about as long as "
    "ssconvert's whole .xlsx merge, so for .xlsx the office cannot catch up with ssconvert.")
out("- Workbooks written by scripts (and by Excel) give every one of a sheet's 16,384 columns the "
    "writer's default width, which is not the office's. Storing such a sheet as .ods then costs the "
    "office time and memory for every column of every row (about 16 kB a row): before mergeloft-batch "
    "gave the empty columns right of the content the office's standard width, the floor's .ods store "
    "of the bare packages this bench used then (not as any tool writes them: no styles, theme or "
    "properties) took 4 to 5 times as long as that of the office-made ones, with a peak "
    "of 2.7 GB. The missing formula results cost little: calculating each workbook after loading, or "
    "the whole document before storing, took 0.2 to 0.3 s and left the store as slow as before.")
out("- The import run puts every new sheet in front of the others. Calc reworks every formula of a "
    "document whenever a sheet is inserted in front of others, moved or removed, so filling one document "
    "that way takes time with the square of its size: before the batch program staged its documents, "
    "it took 60 to 64 s for the .xlsx here against a floor of 22 to 24 s, 23 s of it inserting sheets "
    "and 31 s pasting them (each paste imports the worksheet, removes the placeholder sheet and moves "
    "the copy into its place). Turning off automatic recalculation, undo, row height adjustment, "
    "locking the controllers or adding an action lock did not change that cost.")
out("- mergeloft-batch (and the window) therefore stage their documents (SheetStaging). A sheet appended "
    "at the end, as mergeloft-batch appends every one in its default order, stays in mergeloft's own "
    "process until its paste, which imports the worksheet behind the office's sheets at once and leaves "
    "its workbook free to close: nothing is removed or moved in front of it later. A sheet put in front "
    "of the others (the window's order) is an empty placeholder in the office; its paste notes which "
    "worksheet belongs there and keeps the workbook open, and when the document is complete every such "
    "worksheet is imported once, appended in order. At most 64 workbooks stay open per document, the "
    "oldest one's sheets beyond that are copied to a hidden staging document. No undo is recorded in "
    "staged documents (about 0.5 s here).")
out("- The office loads workbooks more slowly while earlier ones are still open: 50 loads took 0.5 to 1.4 s "
    "longer with all of them held than with each closed at once, nearly all of it in the office's "
    "allocator and page faults for fresh memory. Before appended sheets arrived at their paste, every "
    "workbook of a mergeloft-batch run was held until its document was complete. Copying every sheet "
    "aside at once (no workbook held) saved about that much on the loads but cost 1.7 to 2.2 s of second "
    "imports, and importing each worksheet into its placeholder's place at once costs a sheet removal "
    "per worksheet, about 150 ms each once 150 sheets of formulas are in; keeping the appended "
    "placeholders out of the office until their paste avoids both. Finding a workbook's chart sheets "
    "took 4 ms per workbook through the office's package access; read in this process (ZipArchive) it "
    "takes about 0.1 ms.")
out("- Timed call by call while every workbook was still held, in two warm .xlsx merges of the office-made "
    "inputs, mergeloft-batch spent as long as the floor storing (6.1 and 9.0 s against 6.2 and 9.0 s), "
    "importing the sheets (1.7 and 2.2 s against 1.8 and 1.9 s) and closing the workbooks (0.6 and 0.7 s "
    "each). It added 0.4 s of calls of its own, about 3 ms per worksheet (its placeholder sheets, noting "
    "each paste, looking sheets up), and its loads took 0.9 and 1.3 s longer, the workbooks being held. "
    "In two cold .ods merges the store took as long (3.1 and 3.5 s against 3.0 and 3.4 s), the loads "
    "1.2 s longer, the imports 0.3 s longer and its own calls 0.45 s: about 2 s on a floor of 16 s, the "
    "largest share of any output. Eight warm .xlsx runs of each in turns took 13.9 to 21.0 s "
    "(mergeloft-batch) and 13.4 to 18.9 s (floor), with the ratio of a pair between 0.80 and 1.42: "
    "single rounds on this machine cannot tell such a difference apart.")
out("- Loading the workbooks without a window of their own (the office's document model loaded directly "
    "instead of through the desktop) took 50 office-made workbooks 0.5 to 1.4 s less to load in a "
    "`python3-uno` replay. mergeloft-batch and the window load every workbook that way (the floor too), "
    "and find the documents so loaded through the office's event broadcaster, so that a kept office is "
    "still left with nothing open.")
out("- Timed call by call on 200 small bare packages (not as any tool writes them; one sheet of 20 rows, "
    "one office on two cores, to .ods), a workbook cost about 27 ms: the office's load 16.5 ms, importing its sheet into "
    "the merged document 3.9 ms, the standard width of its empty columns 3.2 ms, closing it 1.0 ms, the "
    "type detection 1.0 ms and the run's small calls (counting and listing sheets, the jump to the new "
    "sheet) about 1 ms. Every call into the office is a round trip over the pipe, about 0.1 ms on an idle "
    "machine and more while the office works: the detection made seven calls a workbook until its "
    "services were kept from one workbook to the next (2.75 ms before), and the width pass asked again "
    "for each sheet's drawing pages and the column count (4.9 ms before). What is left is the office's "
    "own work, the load alone 60 % of a workbook.")
out("- With two offices on two cores (`bench/many.sh` on the bare packages it used then, not as any tool "
    "writes them; 400 workbooks), a reading office that stored its "
    "whole slice in one carrier left the merging office the last 2.2 s alone: importing the 182 carried "
    "worksheets (3.6 ms each), the width pass and the store. It now delivers its slice in parts (at least"
    " eight, of at most 50 workbooks), a carrier each, and the merging office keeps 0.7 of its share (165"
    " workbooks against 235). Traced on one run with five parts (before a slice was cut into eight at "
    "least): the merging office starts merging at 0.95 s, the parts of 47 arrive at 2.0, 3.0, 4.0, 5.0 "
    "and 5.9 s, the merging office is done with its own at 4.2 s, completes and stores the first document"
    " of 256 sheets by 5.45 s (its width pass 0.54 s, the store 0.25 s), waits 0.03 s for the last part "
    "and ends 0.55 s after it (import 0.2 s, width pass 0.1 s, store 0.13 s). In turns with the binary "
    "before, five rounds each (five parts): 7.06 to 6.66 s on 7.4 and 7.09 to 6.54 s on 25.2. A reading "
    "office finds out of a worksheet only what the merge will ask (hidden with --skip-hidden, empty with "
    "--skip-empty): about fifteen calls a workbook fewer otherwise, which made the pooled merge 4 to 9 % "
    "faster. Parts of 25 to 75 workbooks measured alike; flat OpenDocument (.fods) carriers instead of "
    ".ods, the office's parsing threads off (SAX_DISABLE_THREADS) and a third office on two cores changed"
    " nothing beyond the noise.")
out("- Traced call by call on openpyxl's workbooks (one sheet x 20 rows x 4 columns, to .ods, LibreOffice "
    "7.4, one run each on processors 0 to 8 of the shared machine while other builds ran), the pooled "
    "merge waits on its merging office, which does everything after the reading in turn. With --jobs=8 "
    "on 1,600 workbooks the seven reading offices had started by 2.2 s and delivered everything by 17.1 s; "
    "the merging office worked on until 40.9 s: storing the seven documents 14.2 s (about 2 s for each of "
    "256 sheets), loading its own 145 workbooks 6.6 s, opening the 57 carriers 4.8 s and importing their "
    "1,455 worksheets 3.0 s (2.1 ms each), the width pass 2.5 s, its start 1.8 s and its other calls "
    "(closing, names, counting) about 7.6 s. --jobs=2 took 43.0 s (the reading office done at 37.2 s) and "
    "--jobs=4 44.7 s; on 400 workbooks --jobs=2, 4 and 8 took 12.4, 15.5 and 14.6 s, of which the two "
    "documents' stores took 3.5 s each time, and the more offices read, the slower each load (21 ms a "
    "workbook with two, 38 ms with eight).")
out("- The .ods store is that slow on openpyxl's sheets because openpyxl gives every sheet a default row "
    "height of 15 points (`sheetFormatPr defaultRowHeight`), which is not the office's, the rows' "
    "counterpart of the column widths above: 400 of its workbooks merged by one office stored their two "
    "documents in 4.0 to 4.2 s, and in 1.3 s with that attribute taken out (0.7 s for bare packages, "
    "not as any tool writes them). On these workbooks the pooled merge's documents are not those of one "
    "office: the worksheets carried from a reading office have the office's standard row height "
    "(0.178 in) instead of the workbook's 15 points (`bench/many.sh` lists the runs that differ).")
out("- The office's peak memory is reached while it exports .xlsx, in the floor as well.")
out("- Tried on the .xlsx export and not kept, none of them changing the store beyond the machine's noise "
    "(3.3 to 3.5 s for a repeated store of the same document): the filter \"Calc Office Open XML\" "
    "instead of \"Calc MS Excel 2007 XML\", locking the controllers and adding an action lock, automatic "
    "calculation off, row height adjustment off, calculating the document first, the allocator's huge "
    "pages or a single arena. The first store of a document takes about 2 s longer than a repeated one, "
    "in the floor as well.")
out("- A kept office does not give the memory of a finished merge back to the system: after .xlsx merges "
    "its resident size stayed between 0.7 and 1.8 GB while idle, and the next run's peak rose above a "
    "cold run's. Limiting the allocator (two arenas, a fixed mmap threshold) kept it at 0.7 to 1.1 GB "
    "idle and 1.3 GB at its peak, and the runs took longer; not kept. Instead the watcher replaces a kept "
    "office holding more than 256 MB by a fresh one once after each run (a small merge leaves it at 150 "
    "to 190 MB, one of these at 340 MB and more), so a warm run starts from a fresh office's memory.")
out("")

# The section on the newest office: written by a run on it, kept by a run on the system's office.
newest_heading = "## On the newest office"
previous = open(report).read() if os.path.exists(report) else ""
# The sections of bench/many.sh and bench/window.sh, always last, are kept by both.
later = [previous.index(h) for h in ("## Many workbooks", "## The window", "## Many small workbooks") if h in previous]
kept_many = previous[min(later):] if later else ""
previous = previous[: min(later)].rstrip("\n") + "\n" if kept_many else previous
kept_newest = previous[previous.index(newest_heading):] if newest_heading in previous else ""
if section == "newest":
    text = "\n".join(lines)
    medians = text[text.index("## Medians"):]
    medians = medians[: medians.index("\nTargets")].replace("## Medians\n", "")
    office_row = next(line for line in lines if line.startswith("| Office |")).split("|")[2].strip()
    newest = [newest_heading, "",
              f"The same runs on {office_row}, unpacked beside the system's by `scripts/newest-office` "
              f"(`MERGELOFT_BENCH_OFFICE=newest bench/merge.sh {rounds}`, {rounds} round(s), "
              f"{datetime.datetime.now():%Y-%m-%d %H:%M}; load average {load_before} before, {load_after} "
              "after). ssconvert is the same program in both sections.", medians.rstrip()]
    base = previous[: previous.index(newest_heading)] if kept_newest else previous
    open(report, "w").write(base.rstrip("\n") + "\n\n" + "\n".join(newest) + "\n" + ("\n" + kept_many if kept_many else ""))
    print("\n".join(newest))
else:
    open(report, "w").write("\n".join(lines) + ("\n" + kept_newest if kept_newest else "")
                            + ("\n" + kept_many if kept_many else ""))
    print("\n".join(lines))
EOF
