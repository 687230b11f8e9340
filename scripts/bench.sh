#!/usr/bin/env bash
# bench.sh [NAME...]: installs what is needed, builds everything and runs every benchmark of bench/
# (or the named ones) one after the other, then prints one table of their RESULT lines.
#
# Each benchmark runs as build/bin/bench_<name> with its default arguments, without network but
# loopback (when the user may make a network namespace), with a home, an X server and a session bus
# of its own. Logging is left as the programs ship it. The output of each run is kept in
# build/bench-logs/<name>.log. Missed targets do not fail the script; a benchmark that fails to run
# does.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANTA_BUILD_DIR:-$top/build}"
bash "$top/scripts/build.sh" "$build"

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for dir in "$top"/bench/*/; do
    [ -f "$dir/CMakeLists.txt" ] && names+=("$(basename "$dir")")
  done
fi

# The page engine refuses to start its sandbox as root; users of the browser are never root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
# The shipped programs set no logging rules and ask for no echo; a caller's settings must not change
# what is measured.
unset QT_LOGGING_RULES QT_LOGGING_CONF KORVANTA_LOG_STDOUT
logging="Qt's default: every level from debug up is written to the day log (no logging rules set)"
# Where Qt looks for a rules file besides the user's own folder (the benchmarks' homes are empty).
for conf in "$(qmake -query QT_INSTALL_DATA 2>/dev/null || echo /usr/share/qt5)/qtlogging.ini" \
            /etc/xdg/QtProject/qtlogging.ini; do
  if [ -f "$conf" ]; then logging="rules of $conf"; fi
done

network="loopback only"
# scripts/with-test-home.sh gives each benchmark a network of its own (loopback only) where it can.
if ! unshare -n true 2>/dev/null; then
  network="NOT isolated (no network namespace for this user): baselines that need one are skipped"
fi

logs="$build/bench-logs"
mkdir -p "$logs"
results=()
failed=()
for name in "${names[@]}"; do
  program="$build/bin/bench_$name"
  if [ ! -x "$program" ]; then
    echo "== $name: not built ($program)"
    failed+=("$name (not built)")
    continue
  fi
  echo "== $name"
  start=$(date +%s)
  set +e
  # Human-readable lines on the terminal as they come; everything in the log.
  bash "$top/scripts/with-test-home.sh" "$build/bench-home/$name" \
    dbus-run-session -- "$program" 2>"$logs/$name.err" | tee "$logs/$name.log"
  rc=${PIPESTATUS[0]}
  set -e
  echo "   ($name: exit code $rc, $(( $(date +%s) - start )) s)"
  [ "$rc" -eq 0 ] || failed+=("$name (exit code $rc, see $logs/$name.err)")
  found=0
  while IFS= read -r line; do
    results+=("$line")
    found=1
  done < <(grep '^RESULT ' "$logs/$name.log" || true)
  [ "$found" -eq 1 ] || results+=("RESULT $name - - - - (no RESULT lines)")
done

echo
echo "Benchmarks of $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo "this tree"), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "network: $network; logging: $logging"
fmt='%-30s %14s %14s %7s %8s %s\n'
# shellcheck disable=SC2059
printf "$fmt" benchmark ours baseline ratio target result
met=0 missed=0
for line in "${results[@]}"; do
  read -r _ name ours base ratio target verdict <<<"$line"
  # shellcheck disable=SC2059
  printf "$fmt" "$name" "${ours#ours=}" "${base#base=}" "${ratio#ratio=}" "${target#target=}" "$verdict"
  case "$verdict" in
    met) met=$((met + 1)) ;;
    missed) missed=$((missed + 1)) ;;
  esac
done
echo "$met met, $missed missed"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed to run: %s\n' "${failed[@]}"
  exit 1
fi
