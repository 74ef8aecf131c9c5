#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan on) and runs each for
# the given number of seconds (default 60) from its corpus in tests/fuzz/corpus.
# Any crash, sanitizer report or failed check ends the run non-zero.
#   fuzz.sh [SECONDS]      builds, then runs
#   fuzz.sh build          builds only
#   fuzz.sh run [SECONDS]  runs what was built
set -euo pipefail
cd "$(dirname "$0")/.."
step=all
if [ "${1:-}" = build ] || [ "${1:-}" = run ]; then
    step=$1
    shift
fi
seconds=${1:-60}

targets=(CommandIntakeFuzz DocumentFileFuzz ScenarioFileFuzz ReplayCsvFuzz StationFileFuzz CommandJsonFuzz
    CaptureFuzz)
if [ "$step" != run ]; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVANE_GUI=OFF -DORVANE_TESTS=OFF -DORVANE_FUZZ=ON -DORVANE_SANITIZE=address \
        -DORVANE_WERROR=ON
    # Only the targets and the libraries they use: the programs are built and
    # tested by the other suites.
    cmake --build build-fuzz --target "${targets[@]}"
fi
if [ "$step" = build ]; then
    exit 0
fi

run() {
    local target=$1 corpus=$2
    local work
    work=$(mktemp -d)
    echo "== $target for ${seconds}s"
    local status=0
    ./build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work" "tests/fuzz/corpus/$corpus" > "$work/log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$work/log"
        echo "$target failed with status $status"
    else
        grep -E '^(Done|stat::number_of_executed_units)' "$work/log"
    fi
    rm -rf "$work"
    return "$status"
}

run CommandIntakeFuzz command_intake
run DocumentFileFuzz document_file
run ScenarioFileFuzz scenario_file
run ReplayCsvFuzz replay_csv
run StationFileFuzz station_file
run CommandJsonFuzz command_json
run CaptureFuzz capture
