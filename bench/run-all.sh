#!/usr/bin/env bash
# Builds and runs every benchmark and prints each figure as a ratio against
# the baseline it was measured beside in the same run, with its target.
#   bench/run-all.sh [BUILD_DIR]
# The desktop benchmarks each run on a private headless desktop of their own
# (tests/support/desktop-session.sh), with a window manager where the figure
# is about managed windows and with the private sound server where a sound is
# recorded. Not part of the test run: timings on a shared machine are for
# reading, not for passing or failing a build.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
cmake -S "$top" -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j "${BENCH_JOBS:-4}" >/dev/null || exit 2
bin=$build/bin
session=$top/tests/support/desktop-session.sh
wayland_session=$top/tests/support/wayland-session.sh
limit=${BENCH_TIMEOUT:-900}  # seconds for any one benchmark

# The lines that carry a figure against its target, without the colours and
# the table headers of Google Benchmark.
ratios() { sed 's/\x1b\[[0-9;]*m//g' | grep -iE 'target|ratio|budget' | grep -v '^Benchmark '; }

# run TITLE COMMAND...: runs COMMAND and prints its ratio lines.
run() {
  echo "== $1"
  shift
  if [[ -x "$1" || "$1" == bash ]]; then
    timeout "$limit" "$@" 2>&1 | ratios
  else
    echo "(not built)"
  fi
}

# run_desktop TITLE SESSION_OPTIONS... -- COMMAND...: the same on a private desktop.
run_desktop() {
  local title=$1 options=()
  shift
  while [[ $# -gt 0 && "$1" != -- ]]; do options+=("$1"); shift; done
  shift
  echo "== $title"
  if [[ ! -x "$1" ]]; then echo "(not built)"; return; fi
  local state
  state=$(mktemp -d /tmp/quillet-bench-desktop-XXXXXX)
  timeout "$limit" bash "$session" run "$state" "${options[@]}" -- "$@" 2>&1 | ratios
  rm -rf "$state"
}

# run_wayland TITLE COMPOSITOR SESSION_OPTIONS... -- COMMAND...: the same on a
# private headless Wayland desktop; every line is printed, as the Wayland
# benchmark's figures have no target to pick them by.
run_wayland() {
  local title=$1 compositor=$2 options=()
  shift 2
  while [[ $# -gt 0 && "$1" != -- ]]; do options+=("$1"); shift; done
  shift
  echo "== $title"
  if [[ ! -x "$1" ]]; then echo "(not built)"; return; fi
  local state
  state=$(mktemp -d /tmp/quillet-bench-wayland-XXXXXX)
  timeout "$limit" bash "$wayland_session" run "$state" "$compositor" "${options[@]}" -- "$@" 2>&1
  rm -rf "$state"
}

run "settings store: a value read against a bare read" "$bin/profile_bench"
run "settings store: ways to ask whether the file is unchanged, against a bare read" "$bin/proof_bench"
run "engine: report to playback request against a bare read" "$bin/engine_bench"
run "quillet-replay: 20,000 reports against as many bare reads" "$bin/replay_bench" "$bin/quillet-replay"
run "dialog: loading the lists against a line-by-line read" "$bin/config_load_bench"
run "instance hand-off (probes)" "$bin/handoff_bench" "$bin/quillet-handoff-probe" "$bin/quillet-handoff-probe-qt"
run "instance hand-off: the handle table" "$bin/handle_table_bench"
run "instance hand-off (the real program)" bash "$top/bench/handoff/real_program.sh" "$bin/quillet"
run "sound player" "$bin/quillet_sound_bench"
run "sound player: a 60 s file against a 1 s one" "$bin/quillet_long_file_bench"
run_desktop "message watch against a bare X listener" -- "$bin/watch_bench"
run_desktop "message watch against a bare X listener, with a window manager" --wm -- "$bin/watch_bench"
run_desktop "program sounds end to end and a storm, against a bare X listener" --sound -- \
  "$bin/program_sound_bench" "$bin/quillet" 15 "$bin/quillet-empty-qt"
run_desktop "program sounds end to end and a storm, with a window manager" --wm --sound -- \
  "$bin/program_sound_bench" "$bin/quillet" 15 "$bin/quillet-empty-qt"
run_desktop "first start to icon against an empty Qt 6 program; idle" --sound -- \
  "$bin/startup_bench" "$bin/quillet" "$bin/quillet-empty-qt"
run_desktop "button click to its report" --wm -- "$bin/click_bench"
run_desktop "button click to the first sample of its sound, against a bare XInput 2 listener" --wm --sound -- \
  "$bin/click_sound_bench" "$bin/quillet"
run_wayland "Wayland sources on sway: program exec to its start report, against the X11 watch under Xwayland" \
  sway --xwayland -- "$bin/wayland_sources_bench"
# KWin offers its window list only to a program a desktop file names.
run_wayland "Wayland sources on KWin: program exec to its start report, against the X11 watch under Xwayland" \
  kwin --xwayland --trust "$bin/wayland_sources_bench" -- "$bin/wayland_sources_bench"
