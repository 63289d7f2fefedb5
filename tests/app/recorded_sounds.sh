# The steps the Wayland sound tests share, sourced by each: the tones made,
# the null sink's monitor recorded while the test runs, and at the end the
# sounds heard in the recording (told apart by sound_runs.py) held against
# those expected and against the count of sounds Quillet handed the server.

# make_tones STATE NAME:SECONDS:LOW-HIGH...: skips the test, saying so, when
# sox or parec is missing; else sets QUILLET_HOME to STATE/quillet-home and
# writes each tone, sweeping from LOW to HIGH Hz over SECONDS, to
# STATE/sounds/NAME.wav.
make_tones() {
  local state=$1 tone name seconds sweep
  shift
  for tool in sox parec; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
  done
  export QUILLET_HOME=$state/quillet-home
  mkdir -p "$QUILLET_HOME" "$state/sounds"
  for tone in "$@"; do
    IFS=: read -r name seconds sweep <<<"$tone"
    sox -n -r 48000 -c 1 -b 16 "$state/sounds/$name.wav" synth "$seconds" sine "$sweep" vol 0.5
  done
}

# start_recording STATE: records into STATE/rec.raw; $recorder is its process.
start_recording() {
  parec --device="$QUILLET_SOUND_MONITOR" --format=s16le --rate=48000 --channels=1 --latency-msec=5 --raw \
    "$1/rec.raw" &
  recorder=$!
  sleep 2.5  # the null sink first hands over pre-rendered silence
}

# check_heard STATE EXPECTED COUNT SOUND:LOW:HIGH...: the recording holds the
# sounds EXPECTED (names, each followed by a space), in order, none heard
# again in part, and STATE/quillet.log says COUNT sounds were handed to the
# server. Prints what was heard; exits 1, saying why, when it is not so.
check_heard() {
  local state=$1 expected=$2 count=$3
  shift 3
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/sound_runs.py" "$state/rec.raw" "$@" >"$state/runs"
  echo "heard (ms, sound, start or piece, first and last Hz, length):"
  sed 's/^/  /' "$state/runs"
  local heard pieces streams
  heard=$(awk '$3 == "start" {printf "%s ", $2}' "$state/runs")
  pieces=$(awk '$3 == "piece"' "$state/runs")
  # The sounds the player handed the server, to tell a sound the program never
  # asked for from one the recording lost.
  streams=$(grep -c "^quillet-sound: started " "$state/quillet.log")
  if [[ "$heard" != "$expected" ]]; then
    echo "FAIL: expected the sounds [$expected], heard [$heard]; the server was handed $streams sounds"
    cat "$state/quillet.log"
    exit 1
  elif ((streams != count)); then
    echo "FAIL: the server was handed $streams sounds, not the $count heard"
    exit 1
  elif [[ -n "$pieces" ]]; then
    echo "FAIL: the recording holds stretches of a sound heard again:"
    echo "$pieces"
    exit 1
  fi
}
