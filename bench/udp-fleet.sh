#!/usr/bin/env bash
# A fleet read from outside by UDP, outside CI (a minute or more): starts
#   orvane-headless --streams N --no-tcp --spontaneous --udp 127.0.0.1:P --port B --rate R [--threads T]
# and udp_fleet_reader on ports P .. P+N-1 for S seconds (from the first data
# frame), then prints the reader's figures, the program's CPU time per frame
# received over the same window (utime + stime from /proc/PID/stat), its peak
# resident memory (VmHWM) and the machine's timer floor, measured idle before
# the run and again while the fleet runs.
#
#   bench/udp-fleet.sh STREAMS RATE SECONDS [THREADS]
#
# READER_PORT (P, default 10000) and FLEET_PORT (B, default 20000) move the
# two port ranges; BUILD (default build-bench) names the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 3 ]; then
    echo "usage: bench/udp-fleet.sh STREAMS RATE SECONDS [THREADS]" >&2
    exit 2
fi
streams=$1 rate=$2 seconds=$3 threads=${4:-}
readerPort=${READER_PORT:-10000}
fleetPort=${FLEET_PORT:-20000}
build=${BUILD:-build-bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON \
    -DORVANE_TESTS=OFF -DORVANE_GUI=OFF >/dev/null
cmake --build "$build" --target orvane-headless udp_fleet_reader timer_floor >/dev/null
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
fleetPid=
readerPid=
cleanup() {
    [ -n "$fleetPid" ] && kill "$fleetPid" 2>/dev/null || true
    [ -n "$readerPid" ] && kill "$readerPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of a process, in clock ticks.
cpuTicks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Busy ticks of the whole machine, all cores: what the fleet and the reader did
# not use of it was other work competing with them.
machineTicks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9 }' /proc/stat; }
# Of which softirq: loopback delivery that the kernel may not charge to the
# sending process.
softirqTicks() { awk '/^cpu / { print $8 }' /proc/stat; }
udpCounter() { awk -v name="$1" '/^Udp:/ { if (!h) { for (i = 1; i <= NF; i++) col[$i] = i; h = 1 } else print $col[name] }' /proc/net/snmp; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo -n "idle floor: "
"$build/bench/timer_floor" 100 10

rcvbufBefore=$(udpCounter RcvbufErrors)
"$build/bench/udp_fleet_reader" --port "$readerPort" --streams "$streams" --seconds "$seconds" \
    --ready "$work/ready" >"$work/reader" 2>&1 &
readerPid=$!
until grep -q '^bound' "$work/reader"; do
    kill -0 "$readerPid" 2>/dev/null || { cat "$work/reader"; exit 1; }
    sleep 0.1
done

args=(--streams "$streams" --no-tcp --spontaneous --udp "127.0.0.1:$readerPort"
      --port "$fleetPort" --rate "$rate" --stats-interval 10)
[ -n "$threads" ] && args+=(--threads "$threads")
echo "command: orvane-headless ${args[*]}"
"$build/app/orvane-headless" "${args[@]}" </dev/null >"$work/fleet" 2>&1 &
fleetPid=$!

for _ in $(seq 1200); do
    [ -e "$work/ready" ] && break
    kill -0 "$fleetPid" 2>/dev/null || { cat "$work/fleet"; exit 1; }
    sleep 0.1
done
[ -e "$work/ready" ] || { echo "no data frame within 120 s" >&2; exit 1; }
ticksBefore=$(cpuTicks "$fleetPid")
machineBefore=$(machineTicks)
softirqBefore=$(softirqTicks)

wallBefore=$(date +%s.%N)
"$build/bench/timer_floor" 100 "$((seconds < 10 ? seconds : 10))" >"$work/floor" &
floorPid=$!

wait "$readerPid"
readerPid=
ticksAfter=$(cpuTicks "$fleetPid")
machineAfter=$(machineTicks)
softirqAfter=$(softirqTicks)
wallAfter=$(date +%s.%N)
wait "$floorPid"
echo "floor while the fleet runs: $(cat "$work/floor")"
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$fleetPid/status")
kill "$fleetPid"
wait "$fleetPid" || true
fleetPid=
rcvbufAfter=$(udpCounter RcvbufErrors)

cat "$work/reader"
frames=$(sed -n 's/.* frames=\([0-9]*\) .*/\1/p' "$work/reader")
awk -v cores="$(nproc)" -v t="$((ticksAfter - ticksBefore))" -v hz="$(getconf CLK_TCK)" -v f="$frames" \
    -v w0="$wallBefore" -v w1="$wallAfter" -v hwm="$hwm" -v m="$((machineAfter - machineBefore))" \
    -v q="$((softirqAfter - softirqBefore))" \
    -v r="$(sed -n 's/.*reader_cpu_s=\([0-9.]*\).*/\1/p' "$work/reader")" 'BEGIN {
        cpu = t / hz; s = w1 - w0
        printf("fleet cpu_s=%.2f (%.1f%% of one core) cpu_per_frame_us=%.2f vmhwm_mib=%.1f\n",
               cpu, 100 * cpu / s, (f > 0 ? 1e6 * cpu / f : 0), hwm / 1024)
        printf("machine busy %.2f cores of %d: fleet %.2f, reader %.2f, everything else %.2f; softirq within these %.2f\n",
               m / hz / s, cores, cpu / s, r / s, (m / hz - cpu - r) / s, q / hz / s) }'
echo "kernel UDP receive-buffer drops during the run: $((rcvbufAfter - rcvbufBefore))"
echo "fleet's last stats line: $(grep 'late=' "$work/fleet" | tail -1)"
grep -v 'late=' "$work/fleet" | head -5
