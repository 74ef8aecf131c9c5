#!/usr/bin/env bash
# Installs what is missing, builds Orvane and starts it with its defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target orvane
exec ./build/app/orvane "$@"
