#!/usr/bin/env bash
# Takes docs/web-page.png: the web page in headless Chromium with a PDC taking
# stream 1's frames and a few seconds of its live plot, by the browser test's
# own machinery. Needs a build in build/ (scripts/run.sh or the README's steps).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target orvane-headless
# Debian's python3-selenium belongs to Debian's interpreter.
/usr/bin/python3 tests/web/browser_test.py build/app/orvane-headless --screenshot docs/web-page.png
