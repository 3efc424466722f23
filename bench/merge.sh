#!/usr/bin/env bash
# Times a merge of 50 workbooks x 3 sheets x 1000 rows x 5 columns (one of them formulas), side by side:
#   mergeloft-batch --output=out.xlsx     vs  ssconvert --merge-to=out.xlsx   (Gnumeric)
#   mergeloft-batch --output=out.ods      vs  ssconvert --merge-to=out.ods
#   the floor: the office alone, started, loading the workbooks, importing their sheets into one hidden
#   document, storing it once in the same format, shut down (bench/merge_office.cpp)
# Every round runs all six in turn; the figures are the medians over the rounds. The office's peak memory
# is the VmHWM of soffice.bin, sampled from /proc while it runs. Writes docs/performance.md.
#
#   bench/merge.sh [rounds]        (default 3; environment: MERGELOFT_BENCH_DIR, MERGELOFT_BUILD_DIR,
#                                   MERGELOFT_BENCH_WORKBOOKS, MERGELOFT_BENCH_ROWS)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
root=$PWD
rounds=${1:-3}
workbooks=${MERGELOFT_BENCH_WORKBOOKS:-50}
rows=${MERGELOFT_BENCH_ROWS:-1000}
sheets=3
build=${MERGELOFT_BUILD_DIR:-build/perf}
work=${MERGELOFT_BENCH_DIR:-$build/merge}
report=docs/performance.md

scripts/setup
if ! command -v ssconvert >/dev/null; then
    echo "Installing gnumeric for ssconvert"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends gnumeric
fi
command -v python3 >/dev/null || { echo "python3 is needed"; exit 1; }

bench_build mergeloft-batch merge_office
batch=$root/$build/bin/mergeloft-batch
office_tool=$root/$build/bench/merge_office
bench_lock bench/merge.sh
inputs=$work/inputs
out=$work/out
profile=$work/profile
export MERGELOFT_OFFICE_PROFILE=$profile
unset MERGELOFT_OFFICE_HEADLESS

# The inputs are made once through the office and kept while their parameters stay the same.
stamp="workbooks=$workbooks sheets=$sheets rows=$rows"
if [ "$(cat "$inputs/.made" 2>/dev/null)" != "$stamp" ]; then
    echo "Making $workbooks workbooks of $sheets x $rows x 5 in $inputs"
    rm -rf "$inputs"
    "$office_tool" generate "$inputs" --workbooks "$workbooks" --sheets "$sheets" --rows "$rows"
    echo "$stamp" >"$inputs/.made"
fi
files=("$inputs"/*.xlsx)
mkdir -p "$out"

# Peak resident memory of our office, in kB: the highest VmHWM seen while the command runs.
sample_office_memory() {
    local peak=0 pid hwm
    while :; do
        for pid in $(pgrep -f "soffice.bin.*UserInstallation=file://$profile" 2>/dev/null); do
            hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
        done
        echo "$peak" >"$1"
        sleep 0.2
    done
}

results=$work/results.txt
: >"$results"

# measure <name> <output> <command...>: records "name seconds office-peak-kB".
measure() {
    local name=$1 output=$2
    shift 2
    rm -f "$output"
    local memory=$work/memory.$$ status=0 start end
    sample_office_memory "$memory" &
    local sampler=$!
    start=$(date +%s.%N)
    "$@" >"$work/last.log" 2>&1 || status=$?
    end=$(date +%s.%N)
    kill "$sampler" 2>/dev/null
    wait "$sampler" 2>/dev/null || true
    if [ "$status" -ne 0 ] || [ ! -s "$output" ]; then
        echo "$name failed (status $status):"
        tail -5 "$work/last.log"
        exit 1
    fi
    local seconds
    seconds=$(echo "$start $end" | awk '{printf "%.2f", $2 - $1}')
    echo "$name $seconds $(cat "$memory" 2>/dev/null || echo 0)" >>"$results"
    if [ "$name" = floor-xlsx ] || [ "$name" = floor-ods ]; then
        grep '_ms=' "$work/last.log" | tr '\n' ' ' | sed "s/^/$name-phases /" >>"$results"
        echo >>"$results"
    fi
    printf '  %-14s %7.2f s\n' "$name" "$seconds"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Warming up"
"$office_tool" floor "$out/warm.xlsx" "${files[@]}" >/dev/null 2>&1 || true
for round in $(seq 1 "$rounds"); do
    echo "Round $round of $rounds"
    measure batch-xlsx "$out/batch.xlsx" "$batch" --quiet --output="$out/batch.xlsx" "$inputs"
    measure ssconvert-xlsx "$out/ssconvert.xlsx" ssconvert --merge-to="$out/ssconvert.xlsx" "${files[@]}"
    measure floor-xlsx "$out/floor.xlsx" "$office_tool" floor "$out/floor.xlsx" "${files[@]}"
    measure batch-ods "$out/batch.ods" "$batch" --quiet --output="$out/batch.ods" "$inputs"
    measure ssconvert-ods "$out/ssconvert.ods" ssconvert --merge-to="$out/ssconvert.ods" "${files[@]}"
    measure floor-ods "$out/floor.ods" "$office_tool" floor "$out/floor.ods" "${files[@]}"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The report: machine, medians, ratios against the targets, every round's figures.
python3 - "$results" "$report" "$rounds" "$workbooks" "$sheets" "$rows" "$load_before" "$load_after" <<'EOF'
import platform, re, statistics, subprocess, sys, datetime
results, report, rounds, workbooks, sheets, rows, load_before, load_after = sys.argv[1:]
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
def ratio(a, b):
    return median[a] / median[b]

lines = []
out = lines.append
out("# Performance")
out("")
out("Generated by `bench/merge.sh` on %s. Do not edit by hand; run the script again." %
    datetime.datetime.now().strftime("%Y-%m-%d %H:%M"))
out("")
out("## What is measured")
out("")
out("%s workbooks (.xlsx) of %s sheets x %s rows x 5 columns: a text, three numbers and a formula over "
    "them, made through the office by `bench/merge_office generate`. Each round runs, one after the other:" %
    (workbooks, sheets, rows))
out("")
out("- `mergeloft-batch --quiet --output=out.xlsx FOLDER` and `ssconvert --merge-to=out.xlsx FILES...`;")
out("- the same with `out.ods`;")
out("- the floor: `bench/merge_office floor`, the office alone doing the least a merge needs: start, load "
    "each workbook hidden and read-only, import its sheets at the end of one hidden document, close it, "
    "store the document once in the same format, shut down.")
out("")
out("Times are wall-clock seconds of the whole process (the office's start and shutdown included for both "
    "mergeloft-batch and the floor), medians of %s rounds. Office memory is the peak resident size "
    "(VmHWM) of soffice.bin sampled from /proc, the highest over the rounds." % rounds)
out("")
out("## Machine")
out("")
out("| | |")
out("|---|---|")
out("| CPU | %s, %s cores |" % (cpu, run("nproc")))
out("| Memory | %s |" % run("free -h | awk '/^Mem:/ {print $2}'"))
out("| System | %s, kernel %s |" % (run(". /etc/os-release; echo $PRETTY_NAME"), platform.release()))
out("| Office | %s |" % run("soffice --version | head -1"))
out("| Gnumeric | %s |" % run("ssconvert --version 2>&1 | head -1"))
out("| Load average | %s before, %s after |" % (load_before, load_after))
out("")
out("## Medians")
out("")
out("| Output | mergeloft-batch | floor | ssconvert | batch / floor | batch / ssconvert | office peak, batch | office peak, floor |")
out("|---|---:|---:|---:|---:|---:|---:|---:|")
for fmt in ("xlsx", "ods"):
    out("| .%s | %.1f s | %.1f s | %.1f s | %.2f | %.2f | %d MB | %d MB |" % (
        fmt, median["batch-" + fmt], median["floor-" + fmt], median["ssconvert-" + fmt],
        ratio("batch-" + fmt, "floor-" + fmt), ratio("batch-" + fmt, "ssconvert-" + fmt),
        peak["batch-" + fmt] // 1024, peak["floor-" + fmt] // 1024))
out("")
out("Targets: mergeloft-batch within 1.25 x the floor; for .ods at most 0.4 x ssconvert; for .xlsx the "
    "ratio to ssconvert is reported; the office's peak memory under 1 GB.")
out("")
checks = [
    ("batch within 1.25 x the floor, .xlsx", ratio("batch-xlsx", "floor-xlsx") <= 1.25),
    ("batch within 1.25 x the floor, .ods", ratio("batch-ods", "floor-ods") <= 1.25),
    ("batch at most 0.4 x ssconvert, .ods", ratio("batch-ods", "ssconvert-ods") <= 0.4),
    ("batch faster than ssconvert, .xlsx", ratio("batch-xlsx", "ssconvert-xlsx") < 1),
    ("office peak under 1 GB", max(peak.values()) < 1024 * 1024),
]
for text, met in checks:
    out("- %s: **%s**" % (text, "met" if met else "not met"))
out("")
out("## The floor's phases (medians, seconds)")
out("")
out("| Output | start | load | transfer | store | shutdown |")
out("|---|---:|---:|---:|---:|---:|")
for fmt in ("xlsx", "ods"):
    p = phases.get("floor-" + fmt, {})
    def m(key):
        return statistics.median(p[key]) / 1000 if key in p else float("nan")
    out("| .%s | %.1f | %.1f | %.1f | %.1f | %.1f |" % (
        fmt, m("start_ms"), m("load_ms"), m("transfer_ms"), m("store_ms"), m("shutdown_ms")))
out("")
out("## Every round (seconds)")
out("")
names = ["batch-xlsx", "ssconvert-xlsx", "floor-xlsx", "batch-ods", "ssconvert-ods", "floor-ods"]
out("| Round | " + " | ".join(names) + " |")
out("|---|" + "---:|" * len(names))
for i in range(int(rounds)):
    out("| %d | " % (i + 1) + " | ".join("%.1f" % times[n][i] for n in names) + " |")
out("")
out("## Where the time goes")
out("")
out("Found while making mergeloft-batch fast; these sentences are not measured by this script.")
out("")
out("- Both mergeloft-batch and the floor start the office and shut it down; ssconvert starts nothing. "
    "The office's start, its loading of the workbooks and, for .xlsx, its export (the start, load and "
    "store columns above) each take about as long as ssconvert's whole .xlsx merge, so for .xlsx the "
    "office cannot catch up with ssconvert.")
out("- The import run puts every new sheet in front of the others. Calc reworks every formula of a "
    "document whenever a sheet is inserted in front of others, moved or removed, so filling one document "
    "that way takes time with the square of its size: before the batch program staged its documents, "
    "it took 60 to 64 s for the .xlsx here against a floor of 22 to 24 s, 23 s of it inserting sheets "
    "and 31 s pasting them (each paste imports the worksheet, removes the placeholder sheet and moves "
    "the copy into its place). Turning off automatic recalculation, undo, row height adjustment, "
    "locking the controllers or adding an action lock did not change that cost.")
out("- mergeloft-batch (and the window) therefore hold their pastes back (SheetStaging): while the run "
    "fills a document it holds only empty placeholder sheets, each paste notes which worksheet belongs "
    "where and keeps its workbook open, and when the document is complete every worksheet is imported "
    "once, appended in order. The workbooks' memory stays in use until then; at most 64 workbooks stay "
    "open per document, the oldest one's sheets beyond that are copied to a hidden staging document. "
    "No undo is recorded in such documents (about 0.5 s here).")
out("- The office loads workbooks more slowly while earlier ones are still open (up to a tenth of the "
    "loading time here); copying every sheet aside at once instead cost a second import of each.")
out("- The office's peak memory is reached while it exports .xlsx, in the floor as well.")
out("")
open(report, "w").write("\n".join(lines))
print("\n".join(lines))
EOF
