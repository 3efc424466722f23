#!/usr/bin/env bash
# Times the window's merge as a person runs it: the real mergeloft in a virtual X server, with a visible
# office, scratch settings and a scratch office profile; "Add All Excel(s) In Folder" (the extension and
# the folder answered in their dialogs), then "Start Importing To Calc", timed from the click until the
# "Done." message shows. Side by side, in the same rounds, ssconvert --merge-to=out.ods merges the same
# workbooks. 400 workbooks (and any other counts in MERGELOFT_BENCH_WORKBOOKS) written by openpyxl (one sheet "Data" of 20 rows x 4 columns,
# bench/make-writer-workbooks.py), on the system's office and the newest one, on two pinned processors
# (MERGELOFT_BENCH_CPUS) and on the whole machine: the X server, the program, its office and the peer all
# run on those cores. Writes the section "## The window" of docs/performance.md.
#
#   bench/window.sh [rounds]   (default 5; environment: MERGELOFT_BENCH_DIR, MERGELOFT_BUILD_DIR,
#                               MERGELOFT_BENCH_WORKBOOKS="400 255", MERGELOFT_BENCH_OFFICES="system newest",
#                               MERGELOFT_BENCH_CORES="two all", MERGELOFT_BENCH_CPUS=0,1,
#                               MERGELOFT_BENCH_WINDOW_LIMIT=180 (seconds a run may take before it is
#                               noted as failed), MERGELOFT_BENCH_NO_BUILD; see bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# --- One run, inside its own X server: prints the seconds from the click to "Done.". ---
if [ "${1:-}" = --one-run ]; then
    inputs=$2 program=$3 shots=$4
    scratch=$(mktemp -d -t mergeloft-window-bench.XXXXXX)
    export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
        XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # The folder dialog opens on the last folder, which is the inputs; the extension is proposed.
    printf '[Mergeloft]\nExtension=xlsx\nLastFolder=%s\n' "$inputs" >"$XDG_CONFIG_HOME/Brantewick.conf"
    unset MERGELOFT_OFFICE_HEADLESS MERGELOFT_OFFICE_PROFILE MERGELOFT_OFFICE_TIMEOUT_MS
    unset QT_QPA_PLATFORM SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
    [ -n "$MERGELOFT_SOFFICE" ] || unset MERGELOFT_SOFFICE

    app_pid=
    # The office runs detached from the program; its processes are the ones that name the scratch folder.
    office_pids() {
        local dir command
        for dir in /proc/[0-9]*; do
            command=$(tr '\0' ' ' 2>/dev/null <"$dir/cmdline") || continue
            [[ $command == *"$scratch"* ]] && echo "${dir#/proc/}"
        done
        return 0
    }
    cleanup() {
        local pids
        if [ -n "$app_pid" ]; then
            # The program waits for a call into a busy office before it ends; it is not waited for long.
            kill "$app_pid" 2>/dev/null || true
            for _ in $(seq 1 20); do
                kill -0 "$app_pid" 2>/dev/null || break
                sleep 0.5
            done
            kill -9 "$app_pid" 2>/dev/null || true
            wait "$app_pid" 2>/dev/null || true
        fi
        pids=$(office_pids)
        if [ -n "$pids" ]; then
            kill $pids 2>/dev/null || true
            for _ in $(seq 1 20); do
                pids=$(office_pids)
                [ -z "$pids" ] && break
                sleep 0.5
            done
            [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
        fi
        rm -rf "$scratch"
    }
    trap cleanup EXIT
    fail() {
        local shot
        shot=$shots/failure-$(date +%H%M%S).png
        echo "window bench: $*" >&2
        tail -20 "$scratch/mergeloft.log" >&2 || true
        import -window root "$shot" 2>/dev/null && echo "window bench: the screen: $shot" >&2
        exit 1
    }
    wait_for() {
        local end=$((SECONDS + $1))
        shift
        until "$@"; do
            [ $SECONDS -ge $end ] && return 1
            sleep 0.05
        done
    }
    dialog() {
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${main:-none}" | head -n 1
    }
    has_dialog() { [ -n "$(dialog "$1")" ]; }
    no_dialog() { [ -z "$(dialog "$1")" ]; }
    ended() { has_dialog Mergeloft || has_dialog 'Application Error'; }
    has_calc_window() { xdotool search --onlyvisible --name 'LibreOffice Calc$' >/dev/null 2>&1; }
    # Presses a button of the main window by its place, in twips as the window lays it out.
    press() {
        xdotool mousemove --window "$main" $((($1 + $3 / 2) / 15)) $((($2 + $4 / 2) / 15)) click 1
        xdotool mousemove 1 1
    }
    answer() {
        xdotool windowfocus --sync "$1"
        xdotool key --clearmodifiers "$2"
    }

    "$program" >"$scratch/mergeloft.log" 2>&1 &
    app_pid=$!
    main=
    wait_for 120 has_dialog Mergeloft || fail "the main window did not appear"
    main=$(xdotool search --onlyvisible --name '^Mergeloft$' | head -n 1)
    sleep 1
    press 4080 2760 3840 405 # Add All Excel(s) In Folder
    wait_for 30 has_dialog Mergeloft || fail "no question for the extension"
    answer "$(dialog Mergeloft)" Return # the proposed "xlsx"
    wait_for 30 has_dialog 'Please select folder:' || fail "no folder dialog"
    sleep 0.5
    answer "$(dialog 'Please select folder:')" Return # the inputs, where it opened
    wait_for 30 no_dialog 'Please select folder:' || fail "the folder dialog did not close"
    # The list fills while the pointer is busy; what matters is that it is complete before the click.
    sleep 3
    has_dialog Mergeloft && fail "a message after adding the folder"
    import -window "$main" -strip "$shots/list.png" 2>/dev/null || true

    start=$(date +%s.%N)
    press 120 4970 7800 405 # Start Importing To Calc
    wait_for "${MERGELOFT_BENCH_WINDOW_LIMIT:-180}" ended || fail "the import did not end with a message"
    end=$(date +%s.%N)
    has_dialog 'Application Error' && fail "the import ended in an error message"
    has_calc_window || fail "no LibreOffice window with the merged document"
    import -window "$(dialog Mergeloft)" -strip "$shots/done.png" 2>/dev/null || true
    answer "$(dialog Mergeloft)" Return # OK to "Done."
    echo "$start $end" | awk '{printf "%.2f\n", $2 - $1}'
    exit 0
fi

# --- The bench: rounds of window runs and ssconvert runs, interleaved. ---
bench_cores_itself=1
source bench/common.sh
rounds=${1:-5}
sizes=${MERGELOFT_BENCH_WORKBOOKS:-400 255}
offices=${MERGELOFT_BENCH_OFFICES:-system newest}
cores_list=$(bench_cores)
build=${MERGELOFT_BUILD_DIR:-build/perf}
work=${MERGELOFT_BENCH_DIR:-$build/window}
report=docs/performance.md

scripts/setup
need_ssconvert
bench_build mergeloft
program=$root/$build/bin/mergeloft
bench_lock bench/window.sh
newest=
[[ " $offices " == *" newest "* ]] && newest=${MERGELOFT_BENCH_NEWEST:-$(scripts/newest-office)}
for size in $sizes; do
    make_inputs "$work/in-small-$size" openpyxl --workbooks "$size" --sheets 1 --rows 20 --columns 4
done
results=$work/results.txt
bench_results "$results"
mkdir -p "$work/shots"

# run_window <name> <soffice>: one run; a run that ends in an error message is noted as failed, with the
# screen it left, and the rounds go on.
run_window() {
    local name=$1 soffice=$2 seconds
    if seconds=$(MERGELOFT_SOFFICE=$soffice "${pin[@]}" xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        "$root/bench/window.sh" --one-run "$work/in-small-$size" "$program" "$work/shots" 2>"$work/run.log"); then
        echo "$name $seconds" >>"$results"
        printf '  %-28s %7.2f s\n' "$name" "$seconds"
    else
        echo "$name failed" >>"$results"
        printf '  %-28s failed: %s\n' "$name" "$(head -1 "$work/run.log")"
        cat "$work/run.log" >>"$work/failures.log"
    fi
}
run_ssconvert() {
    local start end seconds
    rm -f "$work/ss.ods"
    start=$(date +%s.%N)
    "${pin[@]}" ssconvert --merge-to="$work/ss.ods" "$work/in-small-$size"/*.xlsx >"$work/ss.log" 2>&1
    end=$(date +%s.%N)
    [ -s "$work/ss.ods" ] || { echo "ssconvert wrote nothing"; tail -5 "$work/ss.log"; exit 1; }
    seconds=$(echo "$start $end" | awk '{printf "%.2f", $2 - $1}')
    echo "$1 $seconds" >>"$results"
    printf '  %-28s %7.2f s\n' "$1" "$seconds"
}

load_before=$(bench_load before)
for round in $(bench_rounds "$rounds"); do
    echo "Round $round of $rounds"
    for cores in $cores_list; do
        bench_pin "$cores"
        echo "$cores $pin_count" >"$work/cores-$cores"
        for size in $sizes; do
            [ $((round % 2)) -eq 1 ] && run_ssconvert "$cores:$size:ssconvert"
            for office in $offices; do
                soffice=
                [ "$office" = newest ] && soffice=$newest
                run_window "$cores:$size:$office" "$soffice"
            done
            [ $((round % 2)) -eq 0 ] && run_ssconvert "$cores:$size:ssconvert"
        done
    done
done
load_after=$(bench_load after)

"$bench_python" - "$results" "$report" "$rounds" "$sizes" "$offices" "$newest" "$cores_list" "$work" \
    "${MERGELOFT_BENCH_CPUS:-0,1}" "$load_before" "$load_after" <<'EOF'
import datetime, os, statistics, subprocess, sys
results, report, rounds, sizes, offices, newest, cores_list, work, cpus, load_before, load_after = sys.argv[1:]
sizes, offices, cores_list = sizes.split(), offices.split(), cores_list.split()
times, failed = {}, {}
for line in open(results):
    name, seconds = line.split()
    if seconds == "failed":
        failed[name] = failed.get(name, 0) + 1
        times.setdefault(name, []).append(None)
    else:
        times.setdefault(name, []).append(float(seconds))
median = {name: statistics.median([v for v in values if v is not None]) for name, values in times.items()
          if any(v is not None for v in values)}
counts = {c: int(open(os.path.join(work, f"cores-{c}")).read().split()[1]) for c in cores_list}


def version(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "?"


names = {"system": version(["soffice", "--version"]), "newest": version([newest, "--version"]) if newest else ""}
short = {o: names[o].replace("LibreOffice ", "").split(" ")[0] for o in offices}
heading = "## The window"
lines = [heading, "",
         f"Written by `bench/window.sh {rounds}` on {datetime.datetime.now():%Y-%m-%d %H:%M} (load average "
         f"{load_before} before, {load_after} after, on a machine shared with other builds and tests). The real "
         "`mergeloft` under Xvfb with a visible office, driven through its buttons (\"Add All Excel(s) In "
         f"Folder\", then \"Start Importing To Calc\"), on {' and '.join(sizes)} workbooks written by openpyxl (one sheet "
         "\"Data\" x 20 rows x 4 columns); the time runs from the click on \"Start Importing To Calc\" until "
         "\"Done.\" shows, the office having been started in the background when the window opened, as the "
         "program does, and the documents left open in it (255 workbooks fill one document, 400 two). ssconvert "
         "merges the same workbooks to .ods in the same rounds, taking turns at going first. Medians of "
         f"{rounds} round(s); the ratio is the median of the rounds' own ratios.", "",
         "| Workbooks | Cores | Office | window | ssconvert | window / ssconvert | runs failed |",
         "|---:|---|---|---:|---:|---:|---:|"]
for size, c, o in ((size, c, o) for size in sizes for c in cores_list for o in offices):
    label = f"{counts[c]} (processors {cpus}, pinned)" if c == "two" else f"{counts[c]} (whole machine)"
    ss = f"{c}:{size}:ssconvert"
    w = f"{c}:{size}:{o}"
    pairs = [x / y for x, y in zip(times[w], times[ss]) if x is not None]
    shown = f"{median[w]:.1f} s" if w in median else "-"
    ratio = f"{statistics.median(pairs):.2f}" if pairs else "-"
    lines.append(f"| {size} | {label} | {short[o]} | {shown} | {median[ss]:.1f} s | {ratio} | {failed.get(w, 0)} of "
                 f"{len(times[w])} |")
if failed:
    lines += ["", "A failed run ended in the program's error message instead of \"Done.\" (the screens are kept "
              "beside the bench's results); its time is left out of the medians."]
lines += ["", "Every round (seconds): " + "; ".join(
    f"{n} " + ", ".join("failed" if t is None else f"{t:.1f}" for t in v) for n, v in times.items()) + "."]
section = "\n".join(lines) + "\n"
previous = open(report).read() if os.path.exists(report) else ""
if heading in previous:
    start = previous.index(heading)
    following = previous.find("\n## ", start + len(heading))
    previous = previous[:start] + (previous[following + 1:] if following >= 0 else "")
open(report, "w").write(previous.rstrip("\n") + "\n\n" + section)
print(section)
EOF
