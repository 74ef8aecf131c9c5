#!/usr/bin/env bash
# Installs what is missing, builds Orvane and starts it with its defaults: the
# window when a display is there, else the headless program (README, "Headless
# mode"). Arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target orvane
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/app/orvane "$@"
fi
exec ./build/app/orvane --headless "$@"
