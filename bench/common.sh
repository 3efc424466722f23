# What the benchmark scripts share; sourced by them from the project's root, with $build and $work set.

# Configures the Release build folder $build with the office and builds the given targets.
bench_build() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMERGELOFT_OFFICE=ON >/dev/null
    cmake --build "$build" --target "$@"
}

# Makes $work an absolute folder and waits while another run of the same script holds it: two runs at once
# would share the files and the machine, and measure each other.
bench_lock() {
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    exec 9>"$work/.lock"
    if ! flock -n 9; then
        echo "Another $1 is running on $work; waiting for it"
        flock 9
    fi
}
