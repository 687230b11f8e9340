#!/usr/bin/env bash
# with-test-home.sh [--wm] DIR PROGRAM [ARGS...]: runs PROGRAM with a fresh private home in DIR and an
# X server of its own (Xvfb, 1920x1080x24), so that windows of tests running side by side never take
# each other's focus. --wm also starts a window manager (openbox) on that display and waits until it
# manages the screen.
#
# PROGRAM replaces this script (exec), so ctest's time-out kill reaches the test itself. The servers
# are ended by the kernel when it ends, however it ends (parent-death signal): a shell trap would not
# run when ctest kills with SIGKILL.
set -eu
# Everything here, the X server included, gets a network of its own (loopback only) where the kernel
# allows it: the fixed ports of the programs under test (the assistant's 56001) and the free ports
# tests pick never meet those of other runs on the same machine.
if [ -z "${KORVANTA_TEST_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  export KORVANTA_TEST_NETNS=1
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$0" "$@"
fi
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
home="$1"; shift
rm -rf "$home"
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/runtime"
chmod 700 "$home" "$home/runtime"
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/runtime"
cd "$home"

fail() { echo "with-test-home: $*" >&2; exit 1; }

# A cookie only this test knows: other local users cannot reach the display. The server takes every
# cookie of its file whatever display it names; the display number is known only once it runs.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
: >"$home/runtime/xserver.auth"
: >"$home/runtime/Xauthority"
xauth -q -f "$home/runtime/xserver.auth" add :0 . "$cookie"
# The display number: in a network of its own the server sees no other server's socket, so runs
# take numbers from 100 up under a lock of their own, held (descriptor 9, inherited by the servers and
# the program) until all of them end. The server's socket file and keymap file are named by it.
number=100
while :; do
  if [ ! -e "/tmp/.X$number-lock" ]; then
    exec 9>"/tmp/.korvanta-display-$number.lock"
    if flock -n 9; then break; fi
    exec 9>&-
  fi
  number=$((number + 1))
  [ "$number" -lt 1100 ] || fail "no free display number"
done
# -displayfd writes the number once the server accepts clients.
mkfifo "$home/runtime/xready"
setpriv --pdeathsig TERM Xvfb ":$number" -displayfd 3 -auth "$home/runtime/xserver.auth" -screen 0 1920x1080x24 \
  -nolisten tcp -noreset 3>"$home/runtime/xready" >"$home/xvfb.log" 2>&1 </dev/null &
ready=""
read -r -t 60 ready <"$home/runtime/xready" || true
rm -f "$home/runtime/xready"
[ "$ready" = "$number" ] || fail "Xvfb did not start (see $home/xvfb.log)"
export DISPLAY=":$number" XAUTHORITY="$home/runtime/Xauthority"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
unset WAYLAND_DISPLAY

if [ "$wm" -eq 1 ]; then
  # openbox runs the startup command once it manages the screen.
  mkfifo "$home/runtime/wmready"
  setpriv --pdeathsig TERM openbox --sm-disable --startup "sh -c 'echo up >\"$home/runtime/wmready\"'" \
    >"$home/openbox.log" 2>&1 </dev/null &
  up=""
  read -r -t 60 up <"$home/runtime/wmready" || true
  rm -f "$home/runtime/wmready"
  [ "$up" = "up" ] || fail "openbox did not start (see $home/openbox.log)"
fi

exec "$@"
