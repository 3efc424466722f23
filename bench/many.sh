#!/usr/bin/env bash
# Times the commonest batch jobs, many workbooks as people's tools write them, against the peer people
# would use instead:
#   mergeloft-batch --jobs=1 / (default) --output=out.ods FOLDER   vs   ssconvert --merge-to=out.ods FILES...
# on these inputs (bench/make-writer-workbooks.py):
#   small-400, small-1600   400 and 1,600 workbooks written by openpyxl, one sheet "Data" of 20 rows x 4 columns;
#   reports-100             100 reports written by XlsxWriter: a chart, number formats, merged cells, an image,
#                           comments, and a second sheet of formatted rows;
# on the system's office and on the newest one Debian offers (scripts/newest-office), on two processors
# (MERGELOFT_BENCH_CPUS, taskset) and on the whole machine. Every run starts and stops its own offices.
# The rounds are interleaved: each round runs every contestant once on every input and core setting, the
# peer taking turns at going first, so the machine's drift touches all of them alike; a ratio is the
# median of the rounds' own ratios. The documents of the other runs are compared with those of the first
# --jobs (--jobs=1) of the same documents' size, and the report says where they differ. MERGELOFT_BENCH_REPORT_ONLY=1
# writes the report again from the last run's results. Writes the
# section "## Many workbooks" of docs/performance.md (bench/merge.sh keeps it).
#
#   bench/many.sh [rounds]     (default 5; environment: MERGELOFT_BENCH_DIR, MERGELOFT_BUILD_DIR,
#                               MERGELOFT_BENCH_SETS="small-400 small-1600 reports-100",
#                               MERGELOFT_BENCH_OFFICES="system newest", MERGELOFT_BENCH_JOBS="1 default"
#                               (numbers add --jobs=N runs; "1/one", "8/one", "default/one" merge into one
#                               document, --sheets-per-document=10000), MERGELOFT_BENCH_CORES="two all",
#                               MERGELOFT_BENCH_CPUS=0,1, MERGELOFT_BENCH_NO_BUILD; see bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
bench_cores_itself=1
source bench/common.sh
rounds=${1:-5}
sets=${MERGELOFT_BENCH_SETS:-small-400 small-1600 reports-100}
offices=${MERGELOFT_BENCH_OFFICES:-system newest}
jobs_list=${MERGELOFT_BENCH_JOBS:-1 default}
cores_list=$(bench_cores)
build=${MERGELOFT_BUILD_DIR:-build/perf}
work=${MERGELOFT_BENCH_DIR:-$build/many}
report=docs/performance.md

scripts/setup
need_ssconvert
bench_build mergeloft-batch mergeloft-office-keeper
batch=$PWD/$build/bin/mergeloft-batch
bench_lock bench/many.sh
unset MERGELOFT_OFFICE_HEADLESS MERGELOFT_SOFFICE MERGELOFT_OFFICE_PROFILE
newest=
[[ " $offices " == *" newest "* ]] && newest=${MERGELOFT_BENCH_NEWEST:-$(scripts/newest-office)}

for set in $sets; do
    case $set in
    small-*) make_inputs "$work/in-$set" openpyxl --workbooks "${set#small-}" --sheets 1 --rows 20 --columns 4 ;;
    reports-*) make_inputs "$work/in-$set" reports --workbooks "${set#reports-}" ;;
    *) echo "many.sh: unknown input set $set" >&2; exit 2 ;;
    esac
done

results=$work/results.txt
bench_results "$results"
bench_results "$work/differences.txt"

# same_document <name> <a.ods> <b.ods>: notes in $work/differences.txt, under the run's name, each part in
# which the documents do not hold the same sheets, cells and styles: their content and styles parts alike,
# byte for byte but for the comments' dates and names, which every store makes anew.
same_document() {
    local part
    for part in content.xml styles.xml; do
        if ! cmp -s <(unzip -p "$2" "$part" | comparable) <(unzip -p "$3" "$part" | comparable); then
            echo "  $(basename "$2") and $(basename "$3") differ in $part"
            echo "$1 $(basename "$3") $part" >>"$work/differences.txt"
        fi
    done
}
comparable() { sed -E 's#<dc:date>[^<]*</dc:date>##g; s# office:name="__Annotation__[^"]*"##g'; }

# measure <name> <output> <command...>: records "name seconds peak-kB".
measure() {
    timed_run "$1" "$2" "$work/profile" "$work/memory" "${@:3}"
    echo "$1 $run_seconds $run_peak" >>"$results"
    printf '  %-40s %7.2f s\n' "$1" "$run_seconds"
}

# batch_runs <cores> <set>: every office and --jobs of this round on the input, checked against --jobs=1.
batch_runs() {
    local cores=$1 set=$2 office soffice jobs option file group reference part
    local -A first
    for office in $offices; do
        soffice=
        [ "$office" = newest ] && soffice=$newest
        first=()
        for jobs in $jobs_list; do
            option=()
            [ "${jobs%/one}" = default ] || option=(--jobs="${jobs%/one}")
            group=split
            [[ $jobs == */one ]] && group=one && option+=(--sheets-per-document=10000)
            file=$group-${jobs%/one}
            rm -f "$work/$file".ods "$work/$file"-*.ods
            measure "$cores:$set:$office-$jobs" "$work/$file.ods" \
                env MERGELOFT_SOFFICE="$soffice" "${pin[@]}" "$batch" --quiet "${option[@]}" \
                --output="$work/$file.ods" "$work/in-$set"
            # The first run that makes documents of this size is the one the others are compared with.
            reference=${first[$group]:-}
            if [ -z "$reference" ]; then
                first[$group]=$file
                continue
            fi
            for part in "$work/$file".ods "$work/$file"-*.ods; do
                [ -f "$part" ] || continue
                same_document "$cores:$set:$office-$jobs" "$work/$reference${part#"$work/$file"}" "$part"
            done
        done
    done
}

load_before=$(bench_load before)
for round in $(bench_rounds "$rounds"); do
    echo "Round $round of $rounds"
    for cores in $cores_list; do
        bench_pin "$cores"
        echo "$cores $pin_count" >"$work/cores-$cores"
        for set in $sets; do
            files=("$work/in-$set"/*.xlsx)
            ss=(measure "$cores:$set:ssconvert" "$work/ss.ods" "${pin[@]}" ssconvert --merge-to="$work/ss.ods" "${files[@]}")
            if [ $((round % 2)) -eq 1 ]; then
                "${ss[@]}"
                batch_runs "$cores" "$set"
            else
                batch_runs "$cores" "$set"
                "${ss[@]}"
            fi
        done
    done
done
load_after=$(bench_load after)

"$bench_python" - "$results" "$report" "$rounds" "$sets" "$offices" "$newest" "$jobs_list" "$cores_list" \
    "$work" "${MERGELOFT_BENCH_CPUS:-0,1}" "$load_before" "$load_after" <<'EOF'
import datetime, os, statistics, subprocess, sys
(results, report, rounds, sets, offices, newest, jobs_list, cores_list, work, cpus, load_before,
 load_after) = sys.argv[1:]
sets, offices, jobs_list, cores_list = sets.split(), offices.split(), jobs_list.split(), cores_list.split()
times, memory = {}, {}
for line in open(results):
    name, seconds, peak = line.split()
    times.setdefault(name, []).append(float(seconds))
    memory[name] = max(memory.get(name, 0), int(peak))
median = {name: statistics.median(values) for name, values in times.items()}
counts = {c: int(open(os.path.join(work, f"cores-{c}")).read().split()[1]) for c in cores_list}


def paired(a, b):
    """The median of the rounds' own ratios: runs of one round met the same machine."""
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def version(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "?"


names = {"system": version(["soffice", "--version"]), "newest": version([newest, "--version"]) if newest else ""}
short = {o: names[o].replace("LibreOffice ", "").split(" ")[0] for o in offices}
described = {
    "small": "openpyxl, one sheet \"Data\" x 20 rows x 4 columns",
    "reports": "XlsxWriter reports: chart, number formats, merged cells, image, comments; 2 sheets",
}
cores_text = {c: (f"{counts[c]} (processors {cpus}, pinned)" if c == "two" else f"{counts[c]} (whole machine)")
              for c in cores_list}
def label(j):
    jobs, one = (j[:-4], True) if j.endswith("/one") else (j, False)
    text = "default" if jobs == "default" else f"--jobs={jobs}"
    return text + (", one document" if one else "")


jobs_label = {j: label(j) for j in jobs_list}
heading = "## Many workbooks"
lines = [heading, "",
         f"Written by `bench/many.sh {rounds}` on {datetime.datetime.now():%Y-%m-%d %H:%M} (load average "
         f"{load_before} before, {load_after} after; the machine is shared with other builds and tests, so "
         "single figures are noisy and the side-by-side ratios say more). Workbooks written by openpyxl and "
         "XlsxWriter (`bench/make-writer-workbooks.py`) merged into .ods (one document per 256 sheets), each "
         "run starting and stopping its own offices, on two pinned processors and on the whole machine. "
         "The default is as many offices as the cores allow (at most 8, one for each 1 GB available, fewer "
         "on small inputs). Every round runs every contestant once, interleaved, ssconvert taking turns at "
         f"going first; times are medians of {rounds} round(s), a ratio is the median of the rounds' own "
         "ratios. Every run's documents are compared with those of the first one of the same size (`--jobs=1`; "
         "content and styles, byte for byte but for the comments' dates and names). The peak is the highest "
         "resident size of any one office.", "",
         "| Input | Workbooks | Cores | Office | " + " | ".join(jobs_label[j] for j in jobs_list)
         + " | ssconvert | " + " | ".join(f"{jobs_label[j]} / ssconvert" for j in jobs_list)
         + " | peak per office |",
         "|---|---:|---|---|" + "---:|" * (2 * len(jobs_list) + 2)]
for s in sets:
    kind, count = s.split("-")
    for c in cores_list:
        ss = f"{c}:{s}:ssconvert"
        for o in offices:
            cells = [f"{median[f'{c}:{s}:{o}-{j}']:.1f} s" for j in jobs_list]
            ratios = [f"{paired(f'{c}:{s}:{o}-{j}', ss):.2f}" for j in jobs_list]
            peak = max(memory[f"{c}:{s}:{o}-{j}"] for j in jobs_list)
            lines.append(f"| {described[kind]} | {count} | {cores_text[c]} | {short[o]} | " + " | ".join(cells)
                         + f" | {median[ss]:.1f} s | " + " | ".join(ratios) + f" | {peak // 1024} MB |")
small = sorted(int(s.split("-")[1]) for s in sets if s.startswith("small-"))
if len(small) > 1:
    low, high = small[0], small[-1]
    lines += ["", f"Cost of one more small workbook, the slope between {low} and {high} (ms):", "",
              "| Cores | " + " | ".join(f"{short[o]}, {jobs_label[j]}" for o in offices for j in jobs_list)
              + " | ssconvert |", "|---|" + "---:|" * (len(offices) * len(jobs_list) + 1)]
    for c in cores_list:
        def slope(who):
            return (median[f"{c}:small-{high}:{who}"] - median[f"{c}:small-{low}:{who}"]) / (high - low) * 1000
        lines.append(f"| {counts[c]} | " + " | ".join(f"{slope(f'{o}-{j}'):.1f}" for o in offices for j in jobs_list)
                     + f" | {slope('ssconvert'):.1f} |")
differences = {}
for line in open(os.path.join(work, "differences.txt")):
    run, document, part = line.split()
    differences.setdefault(run, set()).add(f"{document} ({part})")
if differences:
    lines += ["", "**Documents that differ from those of `--jobs=1`** (in some round):", ""]
    lines += [f"- {run}: " + ", ".join(sorted(parts)) for run, parts in differences.items()]
else:
    lines += ["", "Every run gave the documents of `--jobs=1`."]
lines += ["", "Every round (seconds):", "", "| Run | " + " | ".join(f"round {i + 1}" for i in range(int(rounds)))
          + " |", "|---|" + "---:|" * int(rounds)]
for name in times:
    lines.append(f"| {name} | " + " | ".join(f"{t:.1f}" for t in times[name]) + " |")
lines += ["", "Offices: " + "; ".join(f"{short[o]} is {names[o]}" for o in offices)
          + f"; ssconvert {version(['ssconvert', '--version'])}."]
section = "\n".join(lines) + "\n"
previous = open(report).read() if os.path.exists(report) else ""
for old in (heading, "## Many small workbooks"):
    if old in previous:
        start = previous.index(old)
        following = previous.find("\n## ", start + len(old))
        previous = previous[:start] + (previous[following + 1:] if following >= 0 else "")
open(report, "w").write(previous.rstrip("\n") + "\n\n" + section)
print(section)
EOF
