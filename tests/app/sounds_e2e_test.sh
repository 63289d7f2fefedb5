#!/usr/bin/env bash
# Quillet plays what quillet.ini says on a real headless desktop with a real
# sound server: xterm's start and end sounds; two copies of xterm started 3 s
# apart, the first closed while the second's start sound plays (its end sound
# cuts that off) and the second 1.5 s later, each with its own start and end
# sound; and the sound of zenity's "Yes" button pressed with Return. The null
# sink's monitor is recorded, and each sound is a tone sweeping up over its
# length (start 300-600 Hz over 1.5 s, end 900-1200 Hz, yes 1500-1800 Hz), so a
# sound that starts is told from a stretch of one heard again: only a new
# sound begins at the bottom of its sweep. The player's own account
# (QUILLET_SOUND_DEBUG) counts the sounds it handed the server, so a sound the
# program did not ask for is told from one the recording lost.
#   sounds_e2e_test.sh QUILLET_BINARY
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
in_desktop quillet-sounds --sound -- "$@"
for tool in sox parec xterm zenity xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done

export QUILLET_HOME=$state/home
mkdir -p "$QUILLET_HOME" "$state/sounds"
sox -n -r 48000 -c 1 -b 16 "$state/sounds/Start.wav" synth 1.5 sine 300-600 vol 0.5
sox -n -r 48000 -c 1 -b 16 "$state/sounds/end.wav" synth 0.6 sine 900-1200 vol 0.5
sox -n -r 48000 -c 1 -b 16 "$state/sounds/yes.wav" synth 0.6 sine 1500-1800 vol 0.5
# Written as the dialog would: lower-case names and paths, found again
# without regard to case.
lower_sounds=$(echo "$state/sounds" | tr 'A-Z' 'a-z')
{
  printf '[xterm.exe]\nWave=%s/start.wav\nEndWave=%s\\end.wav\n' "$lower_sounds" "$lower_sounds"
  printf '[yes]\nSound=%s/yes.wav\n' "$lower_sounds"
} >"$QUILLET_HOME/quillet.ini"

sink=$(pactl info | awk -F': ' '/Default Sink/ {print $2}')
# A small latency is what makes the recording true: with parec's default the
# null sink renders far ahead, and when a new sound's stream comes the monitor
# loses or shifts stretches around it (two copies of xterm, all four sounds
# handed to the server, recorded as one start and one clipped end).
parec --device="$sink.monitor" --format=s16le --rate=48000 --channels=1 --latency-msec=5 --raw "$state/rec.raw" &
recorder=$!
sleep 2.5  # the null sink first hands over pre-rendered silence

QUILLET_SOUND_DEBUG=1 "$quillet" >"$state/quillet.log" 2>&1 &
program=$!
sleep 2
xterm -e sleep 2 >/dev/null 2>&1
sleep 1.5
# Two copies of one program, 3 s apart: well past the repeat filter's beat,
# so each start plays. The first is closed about 1 s into the second's start sound:
# more than a beat later, so its end sound plays, and cuts the start sound off.
xterm -e sleep 60 >/dev/null 2>&1 &
first=$!
xdotool search --sync --pid $first >/dev/null
sleep 3
xterm -e sleep 60 >/dev/null 2>&1 &
second=$!
# xdotool looks twice a second, so it finds the window up to half a second
# after it is shown; the sleep makes it at least half a second in all.
xdotool search --sync --pid $second >/dev/null
sleep 0.5
kill $first
wait $first
sleep 1.5
kill $second
wait $second
sleep 1.5
zenity --question --text "Go on?" >/dev/null 2>&1 &
dialog=$!
window=$(xdotool search --sync --onlyvisible --name Question | head -1)
# Without a window manager nothing gives the new dialog the keyboard: do
# what one would.
xdotool windowfocus --sync "$window"
sleep 1.5  # the focus and the dialog's buttons reach the watch
xdotool key --clearmodifiers Return
wait $dialog
sleep 1.5
kill $recorder
kill -TERM $program
wait $program

# The sounds heard, in order: each stretch of sound named by its sweep, and
# whether it begins at the bottom of the sweep (a new sound) or part-way (a
# stretch of a sound heard again).
/usr/bin/python3 "$here/sound_runs.py" "$state/rec.raw" start:300:600 end:900:1200 yes:1500:1800 >"$state/runs"
echo "heard (ms, sound, start or piece, first and last Hz, length):"
sed 's/^/  /' "$state/runs"
heard=$(awk '$3 == "start" {printf "%s ", $2}' "$state/runs")
pieces=$(awk '$3 == "piece"' "$state/runs")
status=0
expected="start end start start end end yes "
# The sounds the player handed the server, to tell a sound the program never
# asked for from one the recording lost.
streams=$(grep -c "^quillet-sound: started " "$state/quillet.log")
if [[ "$heard" != "$expected" ]]; then
  echo "FAIL: expected the new sounds [$expected], heard [$heard]; the server was handed $streams sounds"
  cat "$state/quillet.log"
  status=1
elif ((streams != 7)); then
  echo "FAIL: the server was handed $streams sounds, not the 7 heard"
  status=1
elif [[ -n "$pieces" ]]; then
  echo "FAIL: the recording holds stretches of a sound heard again:"
  echo "$pieces"
  status=1
else
  echo "ok: xterm's start and end sounds, both copies' start and end sounds (the first end cutting off the second start), and the Yes button's sound played in order, each handed to the server once, and nothing was heard twice"
fi
exit $status
