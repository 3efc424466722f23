# Shell helpers for using the real window as a person would, in a virtual X server: scratch settings and
# office profile, pressing the window's buttons, answering its dialogs, and ending everything started.
# Sourced by scripts/screenshots, tests/desktop/window-run.sh and bench/window-soak.sh; not run on its own.
#
# The caller sets `main` to the main window's id once it is shown (window_wait_main does that).

# The buttons of the main window, by their place in twips as the window lays them out (left top width
# height, Form1's constructor).
WINDOW_ADD_ALL_IN_FOLDER="4080 2760 3840 405"
WINDOW_LOAD_SAMPLES="4080 3270 3840 405"
WINDOW_START_IMPORT="120 4970 7800 405"

# window_scratch <folder>: points HOME and the XDG folders into <folder>, so the program finds fresh
# settings and makes a fresh office profile, as on a user's first start; the user's own are never used.
window_scratch() {
    local scratch=$1
    export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
        XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # The program finds the office and its profile by itself; a visible office, on the X server only.
    unset MERGELOFT_OFFICE_HEADLESS MERGELOFT_OFFICE_PROFILE MERGELOFT_OFFICE_TIMEOUT_MS
    unset QT_QPA_PLATFORM SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
}

# The office profile the program makes under window_scratch's folders (OfficeProcess::defaultProfileDir).
window_office_profile() { echo "$XDG_DATA_HOME/mergeloft/office-profile"; }

# window_processes_naming <text>: the processes whose command line names <text>. The office runs detached
# from the program; its processes are the ones that name the scratch folder.
window_processes_naming() {
    local dir command
    for dir in /proc/[0-9]*; do
        command=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline") || continue
        [[ $command == *"$1"* ]] && echo "${dir#/proc/}"
    done
    return 0
}

# window_end_processes <text>: ends every process naming <text>, SIGKILL for those still there after 5 s.
window_end_processes() {
    local pids
    pids=$(window_processes_naming "$1")
    [ -z "$pids" ] && return 0
    kill $pids 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        pids=$(window_processes_naming "$1")
        [ -z "$pids" ] && return 0
        sleep 0.5
    done
    kill -9 $pids 2>/dev/null || true
}

# window_wait_for <seconds> <command...>: until the command succeeds; fails when the time is up.
window_wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.5
    done
}

# The first visible window called exactly like the argument, other than the main window.
window_dialog() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${main:-none}" | head -n 1
}
window_has_dialog() { [ -n "$(window_dialog "$1")" ]; }
window_has_no_dialog() { [ -z "$(window_dialog "$1")" ]; }
window_calc() { xdotool search --onlyvisible --name ' - LibreOffice Calc$' 2>/dev/null | head -n 1; }
window_has_calc() { [ -n "$(window_calc)" ]; }

# window_wait_main <seconds>: waits for the main window, titled "Mergeloft", and sets `main` to its id.
window_wait_main() {
    main=
    window_wait_for "$1" window_has_dialog Mergeloft || return 1
    main=$(xdotool search --onlyvisible --name '^Mergeloft$' | head -n 1)
}

# window_press <left> <top> <width> <height>: clicks the middle of a button of the main window.
window_press() {
    local left=$1 top=$2 width=$3 height=$4
    xdotool mousemove --window "$main" $(((left + width / 2) / 15)) $(((top + height / 2) / 15)) click 1
    # Off the window again, so no button is drawn as hovered in a screenshot.
    xdotool mousemove 1 1
}

# window_answer <window> <key>: gives the window the keyboard and presses the key (Return, Escape...).
window_answer() {
    local window=$1 key=$2
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers "$key"
}

# A dialog that has just appeared may not take keys yet, and a key pressed then is lost: the helpers
# below press again, up to three times, until the dialog has gone.

# window_dismiss <title> <key>: answers the dialog called <title> with the key until it has closed.
window_dismiss() {
    local title=$1 key=$2 window
    for _ in 1 2 3; do
        window=$(window_dialog "$title")
        [ -z "$window" ] && return 0
        sleep 0.5
        window_answer "$window" "$key" 2>/dev/null || true
        window_wait_for 5 window_has_no_dialog "$title" && return 0
    done
    return 1
}

# window_enter <title> <text>: replaces what the focused line edit of the dialog called <title> holds by
# <text> and presses Return, again when the first Return only closed a completion list.
window_enter() {
    local title=$1 text=$2 window
    for _ in 1 2 3; do
        window=$(window_dialog "$title")
        [ -z "$window" ] && return 0
        sleep 0.5
        xdotool windowfocus --sync "$window" 2>/dev/null || continue
        xdotool key --clearmodifiers ctrl+a
        xdotool type --clearmodifiers --delay 20 "$text"
        sleep 0.3
        xdotool key --clearmodifiers Return
        window_wait_for 3 window_has_no_dialog "$title" && return 0
        window_answer "$window" Return 2>/dev/null || true
        window_wait_for 3 window_has_no_dialog "$title" && return 0
    done
    return 1
}
