#!/usr/bin/env bash
# test.sh [ctest args...]: installs what is needed, builds everything and runs every test
# (under Xvfb when there is no display).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANTA_BUILD_DIR:-$top/build}"
bash "$top/scripts/build.sh" "$build"

# The page engine refuses to start its sandbox as root; users of the browser are never root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"

cd "$build"
run=(ctest --output-on-failure -j"$(nproc)" "$@")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
else
  exec "${run[@]}"
fi
