#!/usr/bin/env bash
# The window through many runs in a row, as a person uses it: each run a fresh program and a fresh visible
# office under a virtual X server, "Add All Excel(s) In Folder" on 200 small workbooks (one sheet "Data" of
# 20 rows x 4 columns, written by openpyxl), "Start Importing To Calc", and the documents counted in the
# office (tests/desktop/window-run.sh). On each office it counts the runs that ended in "Done." with every
# sheet, the runs whose office was lost (an error report saying the connection to the office was lost, or
# the office gone) and any other end, and keeps the screen, the program's output and the office's standard
# error of every failed run under the work folder.
#
#   bench/window-soak.sh [runs]    (default 50 on each office; environment: MERGELOFT_BUILD_DIR (default
#                                   build/soak), MERGELOFT_BENCH_DIR, MERGELOFT_SOAK_WORKBOOKS=200,
#                                   MERGELOFT_BENCH_OFFICES="system newest", MERGELOFT_BENCH_CPUS)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MERGELOFT_BUILD_DIR:-build/soak}
work=${MERGELOFT_BENCH_DIR:-$build/window-soak}
source bench/common.sh
runs=${1:-50}
workbooks=${MERGELOFT_SOAK_WORKBOOKS:-200}
offices=${MERGELOFT_BENCH_OFFICES:-system newest}

scripts/setup
# office-sheets lives with the tests: this build folder has them.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERGELOFT_OFFICE=ON >/dev/null
cmake --build "$build" --target mergeloft office-sheets
bench_lock bench/window-soak.sh
unset MERGELOFT_OFFICE_HEADLESS MERGELOFT_SOFFICE MERGELOFT_OFFICE_PROFILE QT_QPA_PLATFORM

python=python3
python3 -c 'import openpyxl' 2>/dev/null || python=/usr/bin/python3
in=$work/in-$workbooks
if [ ! -f "$in/.made" ]; then
    rm -rf "$in"
    "$python" tests/desktop/make-workbooks.py "$in/books" --workbooks "$workbooks" --expect "$in/expected.txt"
    touch "$in/.made"
fi

summary=()
for office in $offices; do
    case $office in
        system) soffice=$(command -v soffice) ;;
        newest) soffice=$(scripts/newest-office) ;;
        *) soffice=$office ;;
    esac
    version=$("$soffice" --version 2>/dev/null | head -n 1 | cut -d' ' -f1-2)
    results=$work/results-$office.txt
    : >"$results"
    echo "== $runs window runs of $workbooks workbooks on $version"
    MERGELOFT_SOFFICE=$soffice tests/desktop/window-run.sh --program "$PWD/$build/bin/mergeloft" \
        --sheets "$PWD/$build/tests/office-sheets" --folder "$in/books" --expect "$in/expected.txt" \
        --runs "$runs" --keep-going --results "$results" --artifacts "$work/failed-$office" || true
    done=$(grep -c ' done ' "$results" || true)
    lost=$(grep -c ' office-lost ' "$results" || true)
    other=$(($(wc -l <"$results") - done - lost))
    median=$(awk '$2 == "done" { print $3 }' "$results" | sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)]; else print "-" }')
    summary+=("| $version | $(wc -l <"$results") | $done | $lost | $other | $median |")
done

echo
echo "| office | runs | Done. with every sheet | office lost | other ends | median s of a done run |"
echo "|---|---:|---:|---:|---:|---:|"
printf '%s\n' "${summary[@]}"
echo "Each run's outcome: $work/results-<office>.txt; failed runs' screens and logs: $work/failed-<office>/"
