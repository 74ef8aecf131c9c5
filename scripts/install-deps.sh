#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvane need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev
    libcli11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev
    libcpp-httplib-dev
    libboost-dev
    libpcap-dev
    liburing-dev
    prometheus
    tshark
    libjs-chart.js
    chromium chromium-driver python3-selenium
    xvfb
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
