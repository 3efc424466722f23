#!/usr/bin/env bash
# Uses the real window as a person does, several times in a row: each run starts a virtual X server of its
# own, the program with scratch settings and a scratch office profile (the office visible, as the window
# starts it), fills the list through the window's own buttons and dialogs, presses "Start Importing To
# Calc" and waits for "Done." (there is no time limit but --timeout). Then it asks the office itself what
# arrived (office-sheets) and compares that with what was expected. Everything a run started is ended
# before the next.
#
#   window-run.sh --program MERGELOFT --sheets OFFICE_SHEETS (--samples | --folder DIR) --expect FILE
#                 [--runs N] [--timeout SECONDS] [--artifacts DIR] [--results FILE] [--keep-going]
#
# --expect: office-sheets' listing of the documents the run must leave open (--no-sizes: the lines
#   without the used areas); --results appends "<run> <outcome> <seconds>" for each run, outcome one of
#   done (every sheet arrived), incomplete (Done. but not every sheet), office-lost, error, timeout,
#   no-window (no X server or no main window), driving (a dialog did not come or go as pressed);
#   --artifacts keeps the screen, the program's output, the office's standard error, the texts of the
#   message boxes (MERGELOFT_TEST_DIALOG_RECORD) and the listing of each failed run; --keep-going goes on
#   after a failed run.
# MERGELOFT_SOFFICE chooses the office, as for the program. Exit status: 0 every run done, 1 otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/window-driver.sh
. "$here/../../scripts/window-driver.sh"

program= sheets_tool= samples=0 folder= expect= runs=1 timeout=1800 artifacts= results= keep_going=0 sizes=1
while [ $# -gt 0 ]; do
    case $1 in
        --program) program=$2; shift ;;
        --sheets) sheets_tool=$2; shift ;;
        --samples) samples=1 ;;
        --folder) folder=$2; shift ;;
        --expect) expect=$2; shift ;;
        --no-sizes) sizes=0 ;;
        --runs) runs=$2; shift ;;
        --timeout) timeout=$2; shift ;;
        --artifacts) artifacts=$2; shift ;;
        --results) results=$2; shift ;;
        --keep-going) keep_going=1 ;;
        *) echo "window-run: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] && [ -x "$sheets_tool" ] && [ -f "$expect" ] || {
    echo "window-run: --program, --sheets and --expect are needed" >&2
    exit 2
}
[ "$samples" = 1 ] || [ -d "$folder" ] || { echo "window-run: --samples or --folder DIR is needed" >&2; exit 2; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
program=$(absolute "$program") sheets_tool=$(absolute "$sheets_tool") expect=$(absolute "$expect")
[ -z "$folder" ] || folder=$(cd "$folder" && pwd)
[ -z "$artifacts" ] || { mkdir -p "$artifacts" && artifacts=$(cd "$artifacts" && pwd); }
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "window-run: $tool is not installed" >&2; exit 2; }
done
# The office the program would find by itself, unless one is chosen.
office=${MERGELOFT_SOFFICE:-$(command -v soffice || echo /usr/lib/libreoffice/program/soffice)}
office=$(absolute "$office")

scratch= xvfb_pid= app_pid= main=
end_run() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=
    fi
    # The office and anything else that names the scratch folder (its profile is in there).
    [ -n "$scratch" ] && window_end_processes "$scratch"
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
    [ -n "$scratch" ] && rm -rf "$scratch"
    scratch=
}
trap end_run EXIT
trap 'exit 130' INT TERM

# Starts a virtual X server on a display nobody uses (it picks the number itself, so runs side by side
# never collide).
start_display() {
    local number
    exec 3>"$scratch/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    window_wait_for 30 test -s "$scratch/display" || return 1
    number=$(head -n 1 "$scratch/display")
    export DISPLAY=:$number
    window_wait_for 30 xdotool getmouselocation >/dev/null 2>&1
}

# The text of the last message box shown, its line breaks as spaces.
last_message() {
    grep '^message ' "$scratch/messages.txt" | tail -n 1 | sed -E 's/^message \(window [a-z]+\): //; s/(\\r|\\n)+/ /g'
}

office_alive() { [ -n "$(window_processes_naming "$(window_office_profile)")" ]; }

# "Done.", an error report, or the program gone: the run is over.
run_over() {
    window_has_dialog 'Application Error' || window_has_dialog Mergeloft || ! kill -0 "$app_pid" 2>/dev/null
}

# fill_list: the samples, or every workbook of the folder through "Add All Excel(s) In Folder".
fill_list() {
    if [ "$samples" = 1 ]; then
        window_press $WINDOW_LOAD_SAMPLES
        window_wait_for 60 window_has_dialog Mergeloft || { why="no question after Load Sample/Example Files"; return 1; }
        # No: do not show their folder.
        window_dismiss Mergeloft Escape || { why="the question did not close"; return 1; }
        return 0
    fi
    window_press $WINDOW_ADD_ALL_IN_FOLDER
    window_wait_for 60 window_has_dialog Mergeloft || { why="no extension asked by Add All Excel(s) In Folder"; return 1; }
    window_enter Mergeloft 'xl*' || { why="the extension was not taken"; return 1; }
    window_wait_for 60 window_has_dialog 'Please select folder:' || { why="no folder picker"; return 1; }
    # The folder dialog's name field has the keyboard.
    window_enter 'Please select folder:' "$folder" || { why="the folder picker did not close"; return 1; }
    # The walk of the folder runs when the picker has closed; the window is idle again right after.
    sleep 2
}

# keep_artifacts <run>: what shows why the run failed.
keep_artifacts() {
    local dir
    [ -n "$artifacts" ] || return 0
    dir=$artifacts/run-$1
    mkdir -p "$dir"
    import -window root "$dir/screen.png" 2>/dev/null || true
    cp "$scratch/mergeloft.log" "$scratch/office-stderr.txt" "$scratch/messages.txt" "$scratch/listing.txt" \
        "$dir/" 2>/dev/null || true
    echo "window-run: run $1: the screen, the program's output and the office's standard error are in $dir" >&2
}

failed=0
for run in $(seq 1 "$runs"); do
    scratch=$(mktemp -d -t mergeloft-window.XXXXXX)
    window_scratch "$scratch"
    # The office is started through a wrapper that keeps its standard error (the program sends it nowhere):
    # the office's own report of a crash ends up there.
    cat >"$scratch/soffice" <<EOF
#!/bin/sh
exec "$office" "\$@" 2>>"$scratch/office-stderr.txt"
EOF
    chmod +x "$scratch/soffice"
    export MERGELOFT_SOFFICE=$scratch/soffice
    # The texts of the message boxes, which are shown and answered here as ever, are written down too.
    export MERGELOFT_TEST_DIALOG_RECORD=$scratch/messages.txt
    unset MERGELOFT_TEST_DIALOG_ANSWERS
    began=$SECONDS
    outcome= why=
    : >"$scratch/messages.txt"
    if ! start_display; then
        outcome=no-window why="the X server did not start"
    else
        (cd "$HOME" && exec "$program") >"$scratch/mergeloft.log" 2>&1 &
        app_pid=$!
        if ! window_wait_main 120; then
            outcome=no-window why="the main window did not appear"
        elif ! fill_list; then
            outcome=driving
        else
            window_press $WINDOW_START_IMPORT
            if ! window_wait_for "$timeout" run_over; then
                outcome=timeout why="neither \"Done.\" nor an error report within $timeout s"
                office_alive && why="$why; the office is still running" || why="$why; the office is gone"
            elif window_has_dialog 'Application Error'; then
                report=$(last_message)
                if [[ $report == *'The connection to the office was lost.'* ]] || ! office_alive; then
                    outcome=office-lost
                else
                    outcome=error
                fi
                why="an error report: $report"
                office_alive || why="$why (the office is gone)"
            elif ! kill -0 "$app_pid" 2>/dev/null; then
                outcome=error why="the program ended during the import"
            elif [ "$(last_message)" != Done. ]; then
                outcome=error why="a message other than \"Done.\": $(last_message)"
            else
                # "Done.": OK, then ask the office what it holds.
                window_dismiss Mergeloft Return || true
                if ! "$sheets_tool" "$(window_office_profile)" >"$scratch/listing.txt" 2>"$scratch/listing.err"; then
                    outcome=incomplete why="the office could not be asked: $(cat "$scratch/listing.err")"
                else
                    if [ "$sizes" = 1 ]; then
                        diff -u "$expect" "$scratch/listing.txt" >"$scratch/difference.txt" || true
                    else
                        sed -E 's/^(sheet [0-9]+ [0-9]+) [0-9]+x[0-9]+ /\1 /' "$scratch/listing.txt" |
                            diff -u "$expect" - >"$scratch/difference.txt" || true
                    fi
                    if [ -s "$scratch/difference.txt" ]; then
                        outcome=incomplete
                        why="the documents differ from those expected: $(head -n 40 "$scratch/difference.txt")"
                    else
                        outcome=done
                    fi
                fi
            fi
        fi
    fi
    seconds=$((SECONDS - began))
    echo "window-run: run $run of $runs: $outcome after $seconds s${why:+: $why}"
    [ -n "$results" ] && echo "$run $outcome $seconds" >>"$results"
    if [ "$outcome" != done ]; then
        failed=1
        if [ -s "$scratch/office-stderr.txt" ]; then
            echo "window-run: the end of the office's standard error:"
            tail -n 25 "$scratch/office-stderr.txt"
        fi
        keep_artifacts "$run"
    fi
    end_run
    [ "$failed" = 1 ] && [ "$keep_going" = 0 ] && break
done
exit "$failed"
