#!/usr/bin/env bash
# Quillet's button sounds on a headless Wayland desktop (sway, no X server),
# for native programs pressed from a virtual keyboard: a GTK 3 push button
# by Space, its check box by Tab and Space, and a Qt 6 push button by Space
# give the push, check and push sounds, in order, each once. The null sink's
# monitor is recorded and told apart as in sounds_e2e_test.sh: each sound is
# a tone sweeping up over its length (push 300-600 Hz, check 900-1200 Hz).
#   wayland_button_sounds_test.sh QUILLET_BINARY STATE_DIR INPUT_CLIENT GTK3_PROGRAM QT_PROGRAM
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/recorded_sounds.sh"
if [[ -z "${QUILLET_WAYLAND:-}" ]]; then
  exec bash "$here/../support/wayland-session.sh" run "$2" sway --sound -- bash "$0" "$@"
fi
input=$3
gtk3=$4
qt=${5:-}
[[ -x "$input" ]] || { echo "SKIP: the virtual input client was not built (it needs libxkbcommon-dev)"; exit 0; }
[[ -n "$qt" ]] || { echo "SKIP: no Qt test program was built"; exit 0; }
state=$QUILLET_WAYLAND_DIR
make_tones "$state" push:0.6:300-600 check:0.6:900-1200
# Sections are named by the caption in lower case, without its first "&".
printf '[push]\nSound=%s\n[check]\nSound=%s\n[push me]\nSound=%s\n' \
  "$state/sounds/push.wav" "$state/sounds/check.wav" "$state/sounds/push.wav" >"$QUILLET_HOME/quillet.ini"

# The virtual keyboard is there before every program, as a real one is.
mkfifo "$state/input.fifo"
"$input" 1280 1024 <"$state/input.fifo" >"$state/input.log" 2>&1 &
input_pid=$!
exec 3>"$state/input.fifo"
for ((i = 0; i < 100; i++)); do
  grep -q '^ready' "$state/input.log" && break
  kill -0 $input_pid 2>/dev/null || break
  sleep 0.05
done
grep -q '^ready' "$state/input.log" || { echo "SKIP: the compositor takes no virtual input: $(cat "$state/input.log")"; exit 0; }
key() {  # CODE: pressed and let go, once the compositor has had it
  local before
  before=$(grep -c '^ok' "$state/input.log")
  echo "key $1" >&3
  for ((i = 0; i < 100; i++)); do
    (($(grep -c '^ok' "$state/input.log") > before)) && return 0
    sleep 0.05
  done
  echo "FAIL: the input client did not take key $1"
  exit 1
}
SPACE=57 TAB=15

start_recording "$state"

QUILLET_SOUND_DEBUG=1 "$quillet" >"$state/quillet.log" 2>&1 &
program=$!
sleep 2
GDK_BACKEND=wayland /usr/bin/python3 "$gtk3" >/dev/null 2>&1 &
app=$!
sleep 3  # shown, focused on its push button, and read by the watch
key $SPACE
sleep 1.5
key $TAB
sleep 0.4
key $SPACE
sleep 1.5
kill $app
wait $app
QT_QPA_PLATFORM=wayland "$qt" >/dev/null 2>&1 &
app=$!
sleep 3
key $SPACE
sleep 1.5
kill $app
wait $app
kill $recorder
kill -TERM $program
wait $program
exec 3>&-
wait $input_pid

check_heard "$state" "push check push " 3 push:300:600 check:900:1200
echo "ok: a GTK 3 push button and check box and a Qt 6 push button pressed from the keyboard played their sounds in order, each once"
