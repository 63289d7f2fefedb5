#!/usr/bin/env bash
# Quillet's program sounds on a headless Wayland desktop (no X server): a
# GTK 3 and a Qt 6 program started and ended give their start and end
# sounds, in order, each once. On sway they are heard from the accessibility
# registry. On KWin (QUILLET_TEST_COMPOSITOR=kwin), where the harness lets
# Quillet read KWin's window list as its desktop file does when installed,
# weston-terminal, which has no accessibility support, gives its two sounds
# as well, heard from its window. The null
# sink's monitor is recorded and told apart as in sounds_e2e_test.sh: each
# sound is a tone sweeping up over its length (start 300-600 Hz, end
# 900-1200 Hz).
#   wayland_sounds_test.sh QUILLET_BINARY STATE_DIR GTK3_PROGRAM QT_PROGRAM
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recorded_sounds.sh"
if [[ -z "${QUILLET_WAYLAND:-}" ]]; then
  compositor=${QUILLET_TEST_COMPOSITOR:-sway}
  exec bash "$here/../support/wayland-session.sh" run "$2" "$compositor" --sound --trust "$quillet" -- bash "$0" "$@"
fi
gtk3=$3
qt=${4:-}
[[ -n "$qt" ]] || { echo "SKIP: no Qt test program was built"; exit 0; }
programs=("/usr/bin/python3 $gtk3" "$qt")
sections=("$(basename "$gtk3").exe" "$(basename "$qt").exe")
if [[ $QUILLET_WAYLAND == kwin ]]; then
  command -v weston-terminal >/dev/null || { echo "SKIP: weston-terminal is missing"; exit 0; }
  programs+=(weston-terminal)
  sections+=(weston-terminal.exe)
fi
state=$QUILLET_WAYLAND_DIR
make_tones "$state" start:1.5:300-600 end:0.6:900-1200
# A script is named by the script, a program by its executable.
for section in "${sections[@]}"; do
  printf '[%s]\nWave=%s/start.wav\nEndWave=%s/end.wav\n' "$section" "$state/sounds" "$state/sounds"
done >"$QUILLET_HOME/quillet.ini"

start_recording "$state"

QUILLET_SOUND_DEBUG=1 "$quillet" >"$state/quillet.log" 2>&1 &
program=$!
sleep 2
for run in "${programs[@]}"; do
  GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland $run >/dev/null 2>&1 &
  pid=$!
  sleep 3  # the start sound is 1.5 s long
  kill $pid
  wait $pid
  sleep 1.5
done
kill $recorder
kill -TERM $program
wait $program

check_heard "$state" "$(for _ in "${programs[@]}"; do printf 'start end '; done)" $((2 * ${#programs[@]})) \
  start:300:600 end:900:1200
echo "ok: the start and end sounds of ${sections[*]} played in order, each handed to the server once"
