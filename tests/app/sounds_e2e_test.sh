#!/usr/bin/env bash
# Quillet plays what quillet.ini says on a real headless desktop with a real
# sound server: xterm's start and end sounds, and the sound of zenity's "Yes"
# button pressed with Return. The null sink's monitor is recorded and the
# tones are told apart by frequency (start 440 Hz, end 880 Hz, yes 1320 Hz).
#   sounds_e2e_test.sh QUILLET_BINARY
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
state=${QUILLET_SOUNDS_STATE:-$(mktemp -d /tmp/quillet-sounds-XXXXXX)}
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$state"' EXIT

if [[ "${QUILLET_IN_DESKTOP:-}" != 1 ]]; then
  QUILLET_IN_DESKTOP=1 exec bash "$here/../support/desktop-session.sh" run "$state/desktop" --sound -- bash "$0" "$@"
fi
if [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" ]]; then
  echo "SKIP: no headless desktop with a sound server: ${QUILLET_DESKTOP_ERROR:-unknown}"
  exit 0
fi
for tool in sox parec xterm zenity xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done

export QUILLET_HOME=$state/home
mkdir -p "$QUILLET_HOME" "$state/sounds"
sox -n -r 48000 -c 1 -b 16 "$state/sounds/Start.wav" synth 0.6 sine 440 vol 0.5
sox -n -r 48000 -c 1 -b 16 "$state/sounds/end.wav" synth 0.6 sine 880 vol 0.5
sox -n -r 48000 -c 1 -b 16 "$state/sounds/yes.wav" synth 0.6 sine 1320 vol 0.5
# Written as the dialog would: lower-case names and paths, found again
# without regard to case.
lower_sounds=$(echo "$state/sounds" | tr 'A-Z' 'a-z')
{
  printf '[xterm.exe]\nWave=%s/start.wav\nEndWave=%s\\end.wav\n' "$lower_sounds" "$lower_sounds"
  printf '[yes]\nSound=%s/yes.wav\n' "$lower_sounds"
} >"$QUILLET_HOME/quillet.ini"

sink=$(pactl info | awk -F': ' '/Default Sink/ {print $2}')
parec --device="$sink.monitor" --format=s16le --rate=48000 --channels=1 --latency-msec=5 --raw "$state/rec.raw" &
recorder=$!
sleep 2.5  # the null sink first hands over pre-rendered silence

"$quillet" >"$state/quillet.log" 2>&1 &
program=$!
sleep 2
xterm -e sleep 2 >/dev/null 2>&1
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

# The tones heard, in order: one entry per run of 50 ms windows with sound,
# named by their rough frequency.
heard=$(
  total=$(( $(stat -c %s "$state/rec.raw") / 2 ))
  for ((at = 0; at + 2400 <= total; at += 2400)); do
    sox -t raw -r 48000 -e signed -b 16 -c 1 "$state/rec.raw" -n trim "${at}s" 2400s stat 2>&1 |
      awk '/RMS +amplitude/ {rms = $3} /Rough +frequency/ {f = $3} END {
        if (rms < 0.05) print "-"; else if (f < 660) print "440"; else if (f < 1100) print "880"; else print "1320" }'
  done | uniq | grep -v '^-$' | tr '\n' ' '
)
echo "heard: $heard"
status=0
# The sound server may hand a stretch of audio to its monitor twice when it
# rewinds for a new stream, so what counts is that the three tones were heard
# in this order, whatever else was recorded around them.
if ! [[ "$heard" =~ 440\ (.*\ )?880\ (.*\ )?1320 ]]; then
  echo "FAIL: expected the start, end and yes tones in that order"
  cat "$state/quillet.log"
  status=1
else
  echo "ok: xterm's start and end sounds and the Yes button's sound played in order"
fi
exit $status
