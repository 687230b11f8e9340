#!/usr/bin/env bash
# test.sh [ctest args...]: installs what is needed, builds everything and runs every test. Each test
# brings its own X server (scripts/with-test-home.sh), so no display is needed here; one that is set
# is not used by the tests.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANTA_BUILD_DIR:-$top/build}"
bash "$top/scripts/build.sh" "$build"

# The page engine refuses to start its sandbox as root; users of the browser are never root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"

cd "$build"
exec ctest --output-on-failure -j"$(nproc)" "$@"
