# What the benchmark scripts share; sourced by them from the project's root, with $build and $work set.

# MERGELOFT_BENCH_CPUS=0,1 runs the whole bench (the programs, the offices they start and the peer) on
# those processors only: a larger machine then measures what a smaller one would, and two benches on
# separate processors do not measure each other. A script that sets bench_cores_itself=1 before sourcing
# this file instead runs each measurement on the cores of bench_pin (see bench_cores below), on those
# processors and on the whole machine in turns.
if [ -z "${bench_cores_itself:-}" ] && [ -n "${MERGELOFT_BENCH_CPUS:-}" ] &&
    [ "${MERGELOFT_BENCH_PINNED:-}" != "$MERGELOFT_BENCH_CPUS" ]; then
    export MERGELOFT_BENCH_PINNED=$MERGELOFT_BENCH_CPUS
    exec taskset -c "$MERGELOFT_BENCH_CPUS" "bench/$(basename "$0")" "$@"
fi

# The Python that has the writers' modules: Debian's, which python3-openpyxl and python3-xlsxwriter
# install into, before another one first on the PATH.
bench_python=python3
[ -x /usr/bin/python3 ] && bench_python=/usr/bin/python3

# bench_cores: the core settings a measuring script goes through, MERGELOFT_BENCH_CORES="two all" by
# default: "two" is the processors of MERGELOFT_BENCH_CPUS (0,1 unless set), "all" the whole machine.
bench_cores() { echo "${MERGELOFT_BENCH_CORES:-two all}"; }

# bench_pin <two|all>: sets the array pin to the command prefix that runs a measurement on those cores,
# and pin_count to how many processors that is.
bench_pin() {
    if [ "$1" = two ]; then
        pin=(taskset -c "${MERGELOFT_BENCH_CPUS:-0,1}")
        pin_count=$("${pin[@]}" nproc)
    else
        pin=()
        pin_count=$(nproc)
    fi
}

# make_inputs <folder> <generator arguments...>: writes the workbooks with bench/make-writer-workbooks.py
# unless the folder already holds those of the same arguments.
make_inputs() {
    local folder=$1 stamp
    shift
    stamp="$*"
    [ "$(cat "$folder/.made" 2>/dev/null)" = "$stamp" ] && return
    echo "Writing $folder ($stamp)"
    rm -rf "$folder"
    "$bench_python" bench/make-writer-workbooks.py "$1" "$folder" "${@:2}"
    echo "$stamp" >"$folder/.made"
}

# Configures the Release build folder $build with the office and builds the given targets
# (MERGELOFT_BENCH_NO_BUILD=1: uses the build folder as it is).
bench_build() {
    [ -z "${MERGELOFT_BENCH_NO_BUILD:-}" ] || return 0
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMERGELOFT_OFFICE=ON >/dev/null
    cmake --build "$build" --target "$@"
}

# Makes $work an absolute folder and waits while another run of the same script holds it: two runs at once
# would share the files and the machine, and measure each other.
bench_lock() {
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    # Writing a report again from the results measures nothing.
    [ -z "${MERGELOFT_BENCH_REPORT_ONLY:-}" ] || return 0
    exec 9>"$work/.lock"
    if ! flock -n 9; then
        echo "Another $1 is running on $work; waiting for it"
        flock 9
    fi
}

# need_ssconvert: installs Gnumeric's ssconvert, the peer the benches compare with, when it is missing.
need_ssconvert() {
    command -v ssconvert >/dev/null && return
    echo "Installing gnumeric for ssconvert"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends gnumeric
}

# sample_office_memory <file> <profile>: writes to the file, again and again until killed, the peak resident
# memory in kB (the highest VmHWM) of the offices running on the profile or on those of its pool (-2, -3...).
sample_office_memory() {
    local peak=0 pid hwm
    while :; do
        for pid in $(pgrep -f "soffice.bin.*UserInstallation=file://$2(-[0-9]+)? " 2>/dev/null); do
            hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
        done
        echo "$peak" >"$1"
        sleep 0.2
    done
}

# timed_run <name> <output> <profile> <memory-file> <command...>: runs the command on the office profile
# while sampling the office's memory; sets run_seconds and run_peak (kB). Ends the script, showing the log,
# when the command fails or writes no output.
timed_run() {
    local name=$1 output=$2 profile=$3 memory=$4 status=0 start end sampler
    shift 4
    rm -f "$output"
    sample_office_memory "$memory" "$profile" &
    sampler=$!
    start=$(date +%s.%N)
    MERGELOFT_OFFICE_PROFILE=$profile "$@" >"$work/last.log" 2>&1 || status=$?
    end=$(date +%s.%N)
    kill "$sampler" 2>/dev/null
    wait "$sampler" 2>/dev/null || true
    if [ "$status" -ne 0 ] || [ ! -s "$output" ]; then
        echo "$name failed (status $status):"
        tail -5 "$work/last.log"
        exit 1
    fi
    run_seconds=$(echo "$start $end" | awk '{printf "%.2f", $2 - $1}')
    # The sampler may be stopped between emptying its file and writing it.
    run_peak=$(cat "$memory" 2>/dev/null || true)
    run_peak=${run_peak:-0}
}

# bench_rounds <rounds>: the numbers of the rounds to run; none with MERGELOFT_BENCH_REPORT_ONLY=1, which
# writes the report again from the results of the last run in $work.
bench_rounds() {
    [ -n "${MERGELOFT_BENCH_REPORT_ONLY:-}" ] || seq 1 "$1"
}

# bench_results <file>: empties the results file for a new run, keeps it for a report of the last one.
bench_results() {
    [ -n "${MERGELOFT_BENCH_REPORT_ONLY:-}" ] || : >"$1"
}

# bench_load <before|after>: the machine's load average now, noted in $work for a later report; the noted
# one with MERGELOFT_BENCH_REPORT_ONLY=1.
bench_load() {
    [ -n "${MERGELOFT_BENCH_REPORT_ONLY:-}" ] || cut -d' ' -f1-3 /proc/loadavg >"$work/load-$1"
    cat "$work/load-$1" 2>/dev/null || echo "?"
}
