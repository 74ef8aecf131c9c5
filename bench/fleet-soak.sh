#!/usr/bin/env bash
# The fleet's long runs, outside CI (some minutes): 1000 streams of 1 PMU at
# 60 frames/s for 60 s and 100 streams of 139 PMUs at 30 frames/s for 60 s,
# every frame of every stream checked; then the benchmark of 1, 100, 1000 and
# 5000 streams. Figures go into docs/scale.md.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON \
    -DORVANE_TESTS=OFF -DORVANE_GUI=OFF
cmake --build build-bench --target fleet_soak fleet_bench
ulimit -n "$(ulimit -Hn)"
./build-bench/bench/fleet_soak 1000 1 60 60
./build-bench/bench/fleet_soak 100 139 30 60
./build-bench/bench/fleet_bench 10 1 60 1 100 1000 5000
./build-bench/bench/fleet_bench --stagger 10 1 60 1 100 200 500 1000 2000
./build-bench/bench/fleet_bench --stagger --rt-priority 50 10 1 60 100 500 1000
