#!/usr/bin/env bash
# with-test-home.sh DIR PROGRAM [ARGS...]: runs PROGRAM with a fresh private home in DIR.
set -eu
home="$1"; shift
rm -rf "$home"
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/runtime"
chmod 700 "$home" "$home/runtime"
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
cd "$home"
exec "$@"
