#!/usr/bin/env bash
# Times mergeloft-batch --stack against the merge of the same workbooks sheet per worksheet: 50 workbooks
# x 3 sheets x 1000 rows x 5 columns (one of them formulas), as bench/merge.sh makes them, saved as .xlsx
# both ways. Every round runs both in turn; the figures are the medians over the rounds.
#
#   bench/stack.sh [rounds]        (default 3; environment: MERGELOFT_BENCH_DIR, MERGELOFT_BUILD_DIR,
#                                   MERGELOFT_BENCH_WORKBOOKS, MERGELOFT_BENCH_ROWS, and
#                                   MERGELOFT_BENCH_NO_BUILD=1 to use the build folder as it is)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
root=$PWD
rounds=${1:-3}
workbooks=${MERGELOFT_BENCH_WORKBOOKS:-50}
rows=${MERGELOFT_BENCH_ROWS:-1000}
sheets=3
build=${MERGELOFT_BUILD_DIR:-build/perf}
work=${MERGELOFT_BENCH_DIR:-$build/stack}

[ -n "${MERGELOFT_BENCH_NO_BUILD:-}" ] || bench_build mergeloft-batch merge_office
batch=$root/$build/bin/mergeloft-batch
office_tool=$root/$build/bench/merge_office
bench_lock bench/stack.sh
inputs=$work/inputs
out=$work/out
export MERGELOFT_OFFICE_PROFILE=$work/profile
unset MERGELOFT_OFFICE_HEADLESS

stamp="workbooks=$workbooks sheets=$sheets rows=$rows"
if [ "$(cat "$inputs/.made" 2>/dev/null)" != "$stamp" ]; then
    echo "Making $workbooks workbooks of $sheets x $rows x 5 in $inputs"
    rm -rf "$inputs"
    "$office_tool" generate "$inputs" --workbooks "$workbooks" --sheets "$sheets" --rows "$rows"
    echo "$stamp" >"$inputs/.made"
fi
files=("$inputs"/*.xlsx)
mkdir -p "$out"

# seconds <output> <arguments...>: runs the program and prints the seconds it took.
seconds() {
    local output=$1
    shift
    rm -f "$output"
    local start end
    start=$(date +%s.%N)
    "$batch" --quiet "--output=$output" "$@" "${files[@]}" >"$work/last.log" 2>&1 || {
        echo "mergeloft-batch $* failed:" >&2
        tail -5 "$work/last.log" >&2
        exit 1
    }
    end=$(date +%s.%N)
    echo "$start $end" | awk '{printf "%.2f\n", $2 - $1}'
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

merged=()
stacked=()
for ((round = 1; round <= rounds; ++round)); do
    merged+=("$(seconds "$out/merged.xlsx")")
    stacked+=("$(seconds "$out/stacked.xlsx" --stack)")
    echo "round $round: merge ${merged[-1]} s, stack ${stacked[-1]} s"
done
merge_median=$(printf '%s\n' "${merged[@]}" | median)
stack_median=$(printf '%s\n' "${stacked[@]}" | median)
echo "$workbooks workbooks x $sheets sheets x $rows rows to .xlsx, median of $rounds:"
echo "  sheet per worksheet  $merge_median s"
echo "  --stack              $stack_median s ($(echo "$stack_median $merge_median" | awk '{printf "%.2f", $1 / $2}') x)"
