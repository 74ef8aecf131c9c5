#!/usr/bin/env bash
# Installs what is missing, builds Orvane and runs every test: in a plain build,
# under AddressSanitizer and UndefinedBehaviorSanitizer, the engine's tests
# under ThreadSanitizer, and each fuzz target for a short fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# run_suite DIR LABELS_LEFT_OUT CMAKE_ARGS...
run_suite() {
    local dir=$1 leftOut=$2; shift 2
    echo "=== tests in $dir"
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir"
    # Two at a time: most end-to-end tests wait on sockets and clocks, not on a core.
    # Soaks (label soak) run for minutes: outside this run.
    ctest --test-dir "$dir" --output-on-failure --timeout 300 -j2 -LE "$leftOut"
}

# Warnings are errors in every build here, though a user's build does not stop
# on one. The sanitizer builds keep line tables only (-g1): a report still names
# file and line, and the full debug information of every type and variable
# would add about a seventh to their compile time, and CI is debugged from its
# reports, not in a debugger.
# The browser test drives the web page's script in Chromium, in the plain build
# only: the server it talks to runs under the sanitizers in the HTTP tests.
run_suite build '^soak$' -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON
run_suite build-asan '^(soak|browser)$' -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DORVANE_SANITIZE=address \
    -DORVANE_WERROR=ON
run_suite build-tsan '^(soak|browser)$' -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DORVANE_SANITIZE=thread -DORVANE_GUI=OFF -DORVANE_WERROR=ON
bash scripts/fuzz.sh "${ORVANE_FUZZ_SECONDS:-20}"
