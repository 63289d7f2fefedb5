#!/usr/bin/env bash
# Builds and runs every benchmark and prints each figure as a ratio against
# the baseline it was measured beside in the same run, with its target.
#   bench/run-all.sh [BUILD_DIR]
# Not part of the test run: timings on a shared machine are for reading, not
# for passing or failing a build.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
cmake -S "$top" -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j "$(nproc)" >/dev/null || exit 2
bin=$build/bin
run() {  # run TITLE COMMAND...: prints the command's ratio lines
  echo "== $1"
  shift
  if [[ -x "$1" || "$1" == bash ]]; then "$@" 2>&1 | grep -iE 'target|ratio|x the|met|missed' ; else echo "(not built)"; fi
}
run "settings store: a value read against a bare read" "$bin/profile_bench"
run "engine: report to playback request against a bare read" "$bin/engine_bench"
run "dialog: loading the lists against a line-by-line read" "$bin/config_load_bench"
run "instance hand-off (probes)" "$bin/handoff_bench" "$bin/quillet-handoff-probe" "$bin/quillet-handoff-probe-qt"
run "instance hand-off (the real program)" bash "$top/bench/handoff/real_program.sh" "$bin/quillet"
run "sound player" "$bin/quillet_sound_bench"
for watch_bench in "$bin"/watch_bench*; do
  [[ -x "$watch_bench" ]] && run "message watch ($(basename "$watch_bench"))" "$watch_bench"
done
if [[ -x "$bin/click_bench" ]]; then
  run "button click to its report (click_bench)" "$top/tests/support/desktop-session.sh" run \
    "$build/bench-click-desktop" --wm -- "$bin/click_bench"
fi
