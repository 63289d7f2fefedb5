#!/usr/bin/env bash
# The end-to-end tests' recording check on a made-up recording: a whole
# sweep, one cut off by the next sound, a stretch from the middle of a sweep
# heard again, another sound, and that sound again with 6 ms of it lost to
# silence (a server that missed a moment of playback). It must name the first
# three as starts, the middle stretch as a piece, the other sound by its own
# sweep, and the one with the moment lost as one start.
set -u
here=$(cd "$(dirname "$0")" && pwd)
command -v sox >/dev/null || { echo "SKIP: sox is missing"; exit 0; }
dir=$(mktemp -d /tmp/quillet-runs-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
sox -n -r 48000 -c 1 -b 16 start.wav synth 0.6 sine 300-600 vol 0.5
sox -n -r 48000 -c 1 -b 16 end.wav synth 0.6 sine 900-1200 vol 0.5
sox -n -r 48000 -c 1 -b 16 gap.wav trim 0 0.5
sox start.wav cut.wav trim 0 0.3
sox start.wav piece.wav trim 0.3 0.2
sox -n -r 48000 -c 1 -b 16 lost.wav trim 0 0.006
sox end.wav end_head.wav trim 0 0.25
sox end.wav end_tail.wav trim 0.256
sox end_head.wav lost.wav end_tail.wav dropout.wav
sox gap.wav start.wav gap.wav cut.wav start.wav gap.wav piece.wav gap.wav end.wav gap.wav dropout.wav gap.wav \
  -t raw -e signed -b 16 rec.raw
got=$(/usr/bin/python3 "$here/sound_runs.py" rec.raw start:300:600 end:900:1200 | awk '{printf "%s/%s ", $2, $3}')
expected="start/start start/start start/start start/piece end/start end/start "
if [[ "$got" == "$expected" ]]; then
  echo "ok: $got"
else
  echo "FAIL: expected [$expected], got [$got]"
  exit 1
fi
