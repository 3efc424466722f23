#!/usr/bin/env bash
# One case of the desktop tests: makes its workbooks and what the window must make of them, then runs the
# window on them several times in a row (window-run.sh).
#
#   window-case.sh CASE RUNS MERGELOFT OFFICE_SHEETS WORK_FOLDER
#
# CASE: samples (the bundled sample workbooks, through "Load Sample/Example Files"), small-N (N workbooks
# of one sheet, 20 rows by 4 columns) or sheets-NxSxR (N workbooks of S sheets, R rows by 5 columns, a
# column of formulas), the last two through "Add All Excel(s) In Folder". A run may take 15 minutes, tens of
# times what one takes on a slow machine, before it counts as hung.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case=$1 runs=$2 program=$3 sheets_tool=$4 work=$5

python=
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import openpyxl' 2>/dev/null; then
        python=$candidate
        break
    fi
done

arguments=()
case $case in
    samples)
        arguments=(--samples --expect "$here/samples-expected.txt" --no-sizes) ;;
    small-*|sheets-*)
        [ -n "$python" ] || { echo "window-case: python3 with openpyxl is needed (python3-openpyxl)" >&2; exit 1; }
        if [[ $case == small-* ]]; then
            shape=(--workbooks "${case#small-}" --sheets 1 --rows 20 --columns 4)
        else
            IFS=x read -r workbooks sheets rows <<<"${case#sheets-}"
            shape=(--workbooks "$workbooks" --sheets "$sheets" --rows "$rows" --columns 5)
        fi
        folder=$work/$case
        # Made once for a build folder; the same arguments and the same script give the same files.
        stamp="${shape[*]} $(sha1sum <"$here/make-workbooks.py" | cut -d' ' -f1)"
        if [ "$(cat "$folder.stamp" 2>/dev/null)" != "$stamp" ]; then
            rm -rf "$folder" "$folder.stamp"
            "$python" "$here/make-workbooks.py" "$folder/in" "${shape[@]}" --expect "$folder/expected.txt"
            echo "$stamp" >"$folder.stamp"
        fi
        arguments=(--folder "$folder/in" --expect "$folder/expected.txt") ;;
    *)
        echo "window-case: unknown case $case" >&2
        exit 2 ;;
esac
echo "window-case: $case, $runs runs, on $("${MERGELOFT_SOFFICE:-soffice}" --version 2>/dev/null | head -n 1)"
exec "$here/window-run.sh" --program "$program" --sheets "$sheets_tool" "${arguments[@]}" --runs "$runs" \
    --timeout 900 --artifacts "$work/artifacts/$case-$(date +%Y%m%d-%H%M%S)"
