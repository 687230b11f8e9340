#!/usr/bin/env bash
# fuzz.sh [name|all] [seconds]: builds the fuzz harnesses of tests/fuzz with clang, libFuzzer and the
# address and undefined-behaviour sanitizers (in build-fuzz/) and runs each for the given time
# (default 600 s), starting from its seed corpus. New inputs gather in build-fuzz/corpus/<name>,
# anything found in build-fuzz/artifacts/<name>/. Ends with one summary line a harness; the exit
# status is not 0 when a harness found something. JOBS (default 6) bounds the build; FUZZ_WORKERS
# (default 1) the fuzzing processes of one harness.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANTA_FUZZ_BUILD_DIR:-$top/build-fuzz}"
which="${1:-all}"
seconds="${2:-600}"
harnesses=(pagebridge ipcframe settings pushmessage ftpcommand bookmarkhtml)
if [ "$which" != all ]; then harnesses=("$which"); fi

bash "$top/scripts/install-deps.sh" || exit 1
if [ ! -f "$build/build.ninja" ]; then
  # Line tables only: enough for the sanitizers' stacks, a fraction of the disk of full debug info.
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-gline-tables-only \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVANTA_FUZZ=ON >/dev/null || exit 1
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j"${JOBS:-6}" --target "${targets[@]}" || exit 1

# Leaks are not what these runs look for (Qt keeps some memory for the process's life).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
home="$build/fuzz-home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"

cd "$build" || exit 1
summary=()
status=0
for h in "${harnesses[@]}"; do
  corpus="$build/corpus/$h"
  artifacts="$build/artifacts/$h"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz-$h.log"
  echo "fuzz.sh: $h for ${seconds}s (log $log)"
  # Parallel workers write fuzz-<n>.log into the folder they run in: one folder a harness.
  work="$build/work/$h"
  rm -rf "$work" && mkdir -p "$work"
  parallel=()
  workers="${FUZZ_WORKERS:-1}"
  if [ "$workers" -gt 1 ]; then parallel=(-workers="$workers" -jobs="$workers"); fi
  (cd "$work" && "$build/fuzz/fuzz_$h" "$corpus" "$top/tests/fuzz/corpus/$h" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=65536 "${parallel[@]}" \
    -artifact_prefix="$artifacts/" -print_final_stats=1) >"$log" 2>&1
  rc=$?
  if [ "$workers" -gt 1 ]; then cat "$work"/fuzz-*.log >>"$log" 2>/dev/null; fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s+=$2} END {print s+0}')"
  found="$(find "$artifacts" -type f | wc -l)"
  inputs="$(find "$corpus" -type f | wc -l)"
  result=ok
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then result="FOUND (exit $rc, $found artifacts)"; status=1; fi
  summary+=("$(printf '%-13s %6ss %12s runs %6s corpus inputs  %s' "$h" "$seconds" "$runs" "$inputs" "$result")")
done
echo
echo "fuzz.sh summary"
printf '%s\n' "${summary[@]}"
exit $status
