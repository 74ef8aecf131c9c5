#!/usr/bin/env bash
# Installs what is missing, builds Orvane and runs every test: in a plain build,
# under AddressSanitizer and UndefinedBehaviorSanitizer, under ThreadSanitizer,
# and each fuzz target for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# Warnings are errors in every build here, though a user's build does not stop
# on one. The sanitizer builds keep line tables only (-g1): a report still names
# file and line, and the full debug information of every type and variable
# would add about a seventh to their compile time, and CI is debugged from its
# reports, not in a debugger. Neither builds the window: its Qt tests run in
# the plain build, and under AddressSanitizer they made a quarter of that
# build's compile time, which CI cannot spare; the engine, model and network
# code that the window drives run under both sanitizers in their own tests.
release=(-DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON)
asan=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVANE_SANITIZE=address -DORVANE_GUI=OFF
      -DORVANE_WERROR=ON)
tsan=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
      -DORVANE_SANITIZE=thread -DORVANE_GUI=OFF -DORVANE_WERROR=ON)

build_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir"
}

# Each build after the plain one is made in the background, at the lowest
# priority, while the suite before it runs: the tests mostly wait on sockets
# and clocks, not on a core, and at nice 19 the compiler yields to them at
# once. The AddressSanitizer build is made while the plain tests run, the
# ThreadSanitizer build and the fuzz targets while the AddressSanitizer tests
# run; the ThreadSanitizer suite, whose timing checks have the least room to
# spare, runs alone.
background_build() {
    renice -n 19 -p "$BASHPID" > /dev/null
    for what in "$@"; do
        echo "=== building $what"
        case $what in
            build-asan) build_suite build-asan "${asan[@]}" ;;
            build-tsan) build_suite build-tsan "${tsan[@]}" ;;
            fuzz) bash scripts/fuzz.sh build ;;
        esac
    done
}

# wait_build PID: the background build's outcome; its log when it failed.
wait_build() {
    local status=0
    wait "$1" || status=$?
    grep '^=== building' "$log"
    if [ "$status" -ne 0 ]; then
        tail -n 200 "$log"
        echo "a background build failed"
        exit "$status"
    fi
}

# test_suite DIR LABELS_LEFT_OUT
test_suite() {
    echo "=== tests in $1"
    # Two at a time: most end-to-end tests wait on sockets and clocks, not on a core.
    # Soaks (label soak) run for minutes: outside this run.
    ctest --test-dir "$1" --output-on-failure --timeout 300 -j2 -LE "$2"
}

log=$(mktemp)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -f "$log"' EXIT

echo "=== building build"
build_suite build "${release[@]}"
background_build build-asan > "$log" 2>&1 &
builds=$!
# The browser test drives the web page's script in Chromium, the Prometheus
# test an outside server, and the capture tests dumpcap: in the plain build
# only, as the code they reach runs under the sanitizers in other tests.
test_suite build '^soak$'
wait_build "$builds"
background_build build-tsan fuzz > "$log" 2>&1 &
builds=$!
test_suite build-asan '^(soak|external)$'
wait_build "$builds"
test_suite build-tsan '^(soak|external)$'
bash scripts/fuzz.sh run "${ORVANE_FUZZ_SECONDS:-10}"
