#!/usr/bin/env bash
# A private PulseAudio sound server for tests: one null sink, reachable through
# a Unix socket under a directory of its own. It needs no user session and
# works as root, so it runs the same on a desktop and on a build machine.
#
# Sourced, it offers two functions (for harnesses that also start X and D-Bus):
#   quillet_sound_server_start DIR   starts the server with its state in DIR and
#                                    exports PULSE_SERVER, QUILLET_SOUND_SINK and
#                                    QUILLET_SOUND_MONITOR (the sink's monitor source)
#   quillet_sound_server_stop        stops the server started by the call above
#
# Run as a program:
#   sound-server.sh start DIR        starts it in the background and prints the
#                                    exports to stdout (eval them in a shell)
#   sound-server.sh stop DIR         stops the server whose state is in DIR
#   sound-server.sh run DIR -- CMD…  starts it, runs CMD with the exports set,
#                                    stops it, and exits with CMD's status
#
# With QUILLET_SOUND_SERVER_OWNER_PID set, the server is also stopped within a
# second of that process ending, however it ends.

QUILLET_SOUND_SINK_NAME=${QUILLET_SOUND_SINK_NAME:-quillet_null}

# Starts the server and waits until it answers. Returns non-zero, with the
# reason on stderr, when it could not be started within about ten seconds.
quillet_sound_server_start() {
  local dir=${1:?quillet_sound_server_start needs a state directory}
  mkdir -p "$dir" || return 1
  dir=$(cd "$dir" && pwd) || return 1
  local runtime="$dir/runtime" home="$dir/home"
  mkdir -p "$runtime/pulse" "$home" || return 1
  # PulseAudio refuses a runtime directory that others can enter.
  chmod 0700 "$runtime" "$runtime/pulse" "$home" || return 1

  local socket="$runtime/pulse/native"
  local config="$dir/server.pa"
  cat >"$config" <<EOF
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=$QUILLET_SOUND_SINK_NAME rate=48000 channels=2
set-default-sink $QUILLET_SOUND_SINK_NAME
EOF

  if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "sound-server: pulseaudio is not installed" >&2
    return 1
  fi

  # The server's own client library would otherwise look for the user's
  # session server; everything it touches stays under DIR.
  XDG_RUNTIME_DIR="$runtime" HOME="$home" PULSE_RUNTIME_PATH="$runtime/pulse" \
    PULSE_STATE_PATH="$dir/state" PULSE_SERVER= \
    setsid pulseaudio -n -F "$config" --daemonize=no --exit-idle-time=-1 \
      --disallow-exit --use-pid-file=no \
      --log-level=info --log-target="file:$dir/server.log" \
      </dev/null >>"$dir/server.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/server.pid"

  # A test that crashes never stops its server: with an owner named, a
  # watcher stops the server once the owner is gone.
  if [[ -n "${QUILLET_SOUND_SERVER_OWNER_PID:-}" ]]; then
    local owner=$QUILLET_SOUND_SERVER_OWNER_PID
    (
      while kill -0 "$owner" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do
        sleep 1
      done
      kill -TERM "$pid" 2>/dev/null
    ) </dev/null >/dev/null 2>&1 &
  fi

  export PULSE_SERVER="unix:$socket"
  export QUILLET_SOUND_SINK="$QUILLET_SOUND_SINK_NAME"
  export QUILLET_SOUND_MONITOR="$QUILLET_SOUND_SINK_NAME.monitor"
  export QUILLET_SOUND_SERVER_DIR="$dir"

  local i
  for ((i = 0; i < 100; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "sound-server: pulseaudio exited at start; see $dir/server.log" >&2
      return 1
    fi
    if pactl info >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "sound-server: pulseaudio did not answer within 10 s; see $dir/server.log" >&2
  quillet_sound_server_stop
  return 1
}

# True while PID runs. A server that has exited but not yet been reaped (its
# parent is init, which may take a while) counts as gone.
_quillet_sound_server_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ "${stat%% *}" != Z ]]
}

# Stops the server; DIR defaults to the one the last start used.
quillet_sound_server_stop() {
  local dir=${1:-${QUILLET_SOUND_SERVER_DIR:-}}
  [[ -n "$dir" && -f "$dir/server.pid" ]] || return 0
  local pid
  pid=$(<"$dir/server.pid")
  rm -f "$dir/server.pid"
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    local i
    for ((i = 0; i < 40; i++)); do
      _quillet_sound_server_alive "$pid" || break
      sleep 0.05
    done
    if _quillet_sound_server_alive "$pid"; then
      kill -KILL "$pid" 2>/dev/null
    fi
  fi
  return 0
}

# Standalone use: only when executed, not when sourced.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -u
  cmd=${1:-}
  dir=${2:-}
  if [[ -z "$cmd" || -z "$dir" ]]; then
    echo "usage: $0 start DIR | stop DIR | run DIR -- COMMAND [ARGS...]" >&2
    exit 2
  fi
  case "$cmd" in
    start)
      quillet_sound_server_start "$dir" || exit 1
      printf 'export PULSE_SERVER=%q QUILLET_SOUND_SINK=%q QUILLET_SOUND_MONITOR=%q QUILLET_SOUND_SERVER_DIR=%q\n' \
        "$PULSE_SERVER" "$QUILLET_SOUND_SINK" "$QUILLET_SOUND_MONITOR" "$QUILLET_SOUND_SERVER_DIR"
      ;;
    stop)
      quillet_sound_server_stop "$(cd "$dir" 2>/dev/null && pwd || echo "$dir")"
      ;;
    run)
      shift 2
      [[ "${1:-}" == "--" ]] && shift
      if (($# == 0)); then
        echo "usage: $0 run DIR -- COMMAND [ARGS...]" >&2
        exit 2
      fi
      if ! quillet_sound_server_start "$dir"; then
        # The command still runs: it is told there is no server and can skip.
        unset PULSE_SERVER
        export QUILLET_SOUND_SERVER_ERROR="the private sound server could not be started (see $dir/server.log)"
        "$@"
        exit $?
      fi
      trap quillet_sound_server_stop EXIT
      "$@"
      status=$?
      quillet_sound_server_stop
      trap - EXIT
      exit $status
      ;;
    *)
      echo "usage: $0 start DIR | stop DIR | run DIR -- COMMAND [ARGS...]" >&2
      exit 2
      ;;
  esac
fi
