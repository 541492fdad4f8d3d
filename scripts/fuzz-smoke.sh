#!/bin/sh
# Runs each fuzz target of a build folder over its seed corpus (fuzz/corpus/<name>; the
# action target also the scenarios' screen files) and then RUNS generated inputs, for
# half a minute at most once the seeds have run (a smoke test), JOBS targets at a time;
# a failing target prints the end of its log and fails the whole run (after the others
# finish).
# Usage: fuzz-smoke.sh BUILD_DIR RUNS JOBS
set -e
build=$1 runs=$2 jobs=$3
one() {
  f=$1 n=$(basename "$1" _fuzz)
  mkdir -p "$build/work/$n"
  seeds="fuzz/corpus/$n"
  [ "$n" != orvelactions ] || seeds="$seeds tests/scenarios/actions"
  # $seeds is split on purpose: one or two folders.
  if "$f" -runs="$runs" -max_len=16384 -max_total_time=30 -timeout=10 "$build/work/$n" $seeds \
       > "$build/work/$n.log" 2>&1; then
    echo "fuzz $n: $(tail -n 1 "$build/work/$n.log")"
  else
    echo "fuzz $n FAILED:"; tail -n 40 "$build/work/$n.log"; return 1
  fi
}
if [ "$#" -eq 4 ]; then one "$4"; exit; fi
found=$(for f in "$build"/fuzz/*_fuzz; do [ -x "$f" ] && echo "$f"; done)
[ -n "$found" ] || { echo "no fuzz targets in $build/fuzz"; exit 1; }
echo "$found" | xargs -P "$jobs" -n 1 sh "$0" "$build" "$runs" "$jobs"
