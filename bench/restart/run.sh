#!/usr/bin/env bash
# run.sh [build-dir] [runs]: the restart benchmark with loopback-only network and a display of its own.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$top/build}"
runs="${2:-3}"
exec unshare -n sh -c 'ip link set lo up && exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$1"' \
  "$build/bin/bench_restart" "$runs"
