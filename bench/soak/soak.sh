#!/usr/bin/env bash
# Soak run, by hand (not part of CI): 139 PMUs at 60 frames per second over TCP
# for SECONDS (default 600) against a strict checking client; prints the
# frame counts and the simulator's resident memory at start and end.
#   bash bench/soak/soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
port=${ORVANE_SOAK_PORT:-47120}

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BENCH=ON -DORVANE_TESTS=OFF >/dev/null
cmake --build build-bench --target orvane orvane-soak-client >/dev/null

./build-bench/app/orvane --headless --pmus 139 --rate 60 --port "$port" --no-udp > /tmp/orvane-soak.log 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q "Simulator started" /tmp/orvane-soak.log && break
    sleep 0.1
done
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status"; }

./build-bench/bench/soak/orvane-soak-client "$port" 10 > /dev/null || true  # warm-up connection
rss_start=$(rss)
status=0
./build-bench/bench/soak/orvane-soak-client "$port" "$seconds" || status=$?
rss_end=$(rss)
echo "rss_start_kib $rss_start"
echo "rss_end_kib $rss_end"
kill -TERM $pid
wait $pid || true
exit $status
