#!/usr/bin/env bash
# Times the commonest batch job, many small workbooks, against the peer people would use instead:
#   mergeloft-batch --jobs=N --output=out.ods FOLDER   vs   ssconvert --merge-to=out.ods FILES...
# on 400 and 1,600 workbooks of one sheet x 20 rows x 5 columns written the way scripts write them
# (bench/make-script-workbooks.py), on the system's office and on the newest one Debian offers
# (scripts/newest-office), each run starting and stopping its own offices, with one office (--jobs=1) and
# with two (--jobs=2), and checks that both give the same document.
# The cost of one more workbook is the slope between the two sizes. The figures are medians over the
# rounds; the office's peak memory is the highest VmHWM of its soffice.bin. Writes the section
# "## Many small workbooks" of docs/performance.md (bench/merge.sh keeps it).
#
#   bench/many.sh [rounds]     (default 3; environment: MERGELOFT_BENCH_DIR, MERGELOFT_BUILD_DIR,
#                               MERGELOFT_BENCH_SIZES="400 1600", MERGELOFT_BENCH_OFFICES="system newest",
#                               MERGELOFT_BENCH_CPUS, see bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
rounds=${1:-3}
sizes=${MERGELOFT_BENCH_SIZES:-400 1600}
offices=${MERGELOFT_BENCH_OFFICES:-system newest}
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
[[ " $offices " == *" newest "* ]] && newest=$(scripts/newest-office)

for size in $sizes; do
    if [ ! -f "$work/in-$size/.made" ]; then
        rm -rf "$work/in-$size"
        python3 bench/make-script-workbooks.py "$work/in-$size" --workbooks "$size" --sheets 1 --rows 20
        touch "$work/in-$size/.made"
    fi
done

results=$work/results.txt
: >"$results"

# same_document <a.ods> <b.ods>: ends the script unless both hold the same sheets, cells and styles (their
# content and styles parts alike, byte for byte, as they are for workbooks that hold no comments).
same_document() {
    local part
    for part in content.xml styles.xml; do
        if ! cmp -s <(unzip -p "$1" "$part") <(unzip -p "$2" "$part"); then
            echo "$1 and $2 differ in $part"
            exit 1
        fi
    done
}

# measure <name> <output> <command...>: records "name seconds peak-kB".
measure() {
    timed_run "$1" "$2" "$work/profile" "$work/memory" "${@:3}"
    echo "$1 $run_seconds $run_peak" >>"$results"
    printf '  %-28s %7.2f s\n' "$1" "$run_seconds"
}

for round in $(seq 1 "$rounds"); do
    echo "Round $round of $rounds"
    for size in $sizes; do
        files=("$work/in-$size"/*.xlsx)
        measure "ssconvert-$size" "$work/ss.ods" ssconvert --merge-to="$work/ss.ods" "${files[@]}"
        for office in $offices; do
            soffice=
            [ "$office" = newest ] && soffice=$newest
            for jobs in 1 2; do
                measure "batch-$office-$size-$jobs" "$work/out-$jobs.ods" \
                    env MERGELOFT_SOFFICE="$soffice" "$batch" --quiet --jobs=$jobs --output="$work/out-$jobs.ods" \
                    "$work/in-$size"
            done
            same_document "$work/out-1.ods" "$work/out-2.ods"
            [ ! -f "$work/out-1-2.ods" ] || same_document "$work/out-1-2.ods" "$work/out-2-2.ods"
        done
    done
done

python3 - "$results" "$report" "$rounds" "$sizes" "$offices" "$newest" <<'EOF'
import os, statistics, subprocess, sys
results, report, rounds, sizes, offices, newest = sys.argv[1:]
sizes = [int(s) for s in sizes.split()]
offices = offices.split()
times, memory = {}, {}
for line in open(results):
    name, seconds, peak = line.split()
    times.setdefault(name, []).append(float(seconds))
    memory[name] = max(memory.get(name, 0), int(peak))
median = {name: statistics.median(values) for name, values in times.items()}


def version(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "?"


names = {"system": version(["soffice", "--version"]), "newest": version([newest, "--version"]) if newest else ""}
heading = "## Many small workbooks"
lines = [heading, "",
         f"Written by `bench/many.sh {rounds}`: script-written workbooks of one sheet x 20 rows x 5 columns merged "
         "into .ods (one document per 256 sheets), each run starting and stopping its own offices, with one office "
         "(`--jobs=1`) and with two (`--jobs=2`, the default on two cores from 200 workbooks on); the two documents "
         f"are checked to be the same. Medians of {rounds} round(s) on {len(os.sched_getaffinity(0))} of the "
         f"machine's {os.cpu_count()} cores. The cost of a "
         "workbook is the slope between the sizes; the peak is the highest of any one office.", "",
         "| Workbooks | Office | --jobs=1 | --jobs=2 | jobs=2 / jobs=1 | ssconvert | jobs=2 / ssconvert | peak per office |",
         "|---:|---|---:|---:|---:|---:|---:|---:|"]
for size in sizes:
    ss = median[f"ssconvert-{size}"]
    for office in offices:
        one, two = median[f"batch-{office}-{size}-1"], median[f"batch-{office}-{size}-2"]
        peak = max(memory[f"batch-{office}-{size}-{jobs}"] for jobs in (1, 2))
        lines.append(f"| {size} | {names[office]} | {one:.1f} s | {two:.1f} s | {two / one:.2f} | {ss:.1f} s | "
                     f"{two / ss:.2f} | {peak // 1024} MB |")
if len(sizes) > 1:
    low, high = sizes[0], sizes[-1]
    lines += ["", "| Cost of one more workbook | ms |", "|---|---:|"]
    whos = [(f"batch-{office}", f"-{jobs}", f"{names[office]}, --jobs={jobs}") for office in offices for jobs in (1, 2)]
    for who, suffix, label in whos + [("ssconvert", "", "ssconvert")]:
        slope = (median[f"{who}-{high}{suffix}"] - median[f"{who}-{low}{suffix}"]) / (high - low) * 1000
        lines.append(f"| {label} | {slope:.1f} |")
section = "\n".join(lines) + "\n"
previous = open(report).read() if os.path.exists(report) else ""
if heading in previous:
    start = previous.index(heading)
    following = previous.find("\n## ", start + len(heading))
    previous = previous[:start] + (previous[following + 1:] if following >= 0 else "")
open(report, "w").write(previous.rstrip("\n") + "\n\n" + section)
print(section)
EOF
