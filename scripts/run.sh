#!/usr/bin/env bash
# run.sh [browser args...]: installs what is needed, builds everything and starts the browser.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANTA_BUILD_DIR:-$top/build}"
bash "$top/scripts/build.sh" "$build"
browser="$build/bin/Korvanta"
if [ ! -x "$browser" ]; then
  echo "run: built everything; the browser program is not part of the tree yet ($browser)"
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$browser" "$@"
fi
exec "$browser" "$@"
