#!/usr/bin/env bash
# A private sound server for tests: one null sink, reachable through the
# PulseAudio protocol on a Unix socket under a directory of its own. It needs
# no user session and works as root, so it runs the same on a desktop and on a
# build machine. QUILLET_SOUND_SERVER chooses the server: "pulseaudio" (the
# default) or "pipewire" (PipeWire with WirePlumber and its PulseAudio
# service, as Debian's GNOME session has it).
#
# Sourced, it offers two functions (for harnesses that also start X and D-Bus):
#   quillet_sound_server_start DIR   starts the server with its state in DIR and
#                                    exports PULSE_SERVER, QUILLET_SOUND_SINK,
#                                    QUILLET_SOUND_MONITOR (the sink's monitor
#                                    source) and QUILLET_SOUND_SERVER_KIND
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
  # Every process the start makes, one a line, the server the clients talk to
  # first.
  : >"$dir/server.pid"

  local kind=${QUILLET_SOUND_SERVER:-pulseaudio}
  case "$kind" in
    pulseaudio) _quillet_sound_server_start_pulseaudio "$dir" "$socket" || return 1 ;;
    pipewire) _quillet_sound_server_start_pipewire "$dir" || return 1 ;;
    *)
      echo "sound-server: unknown QUILLET_SOUND_SERVER \"$kind\" (pulseaudio or pipewire)" >&2
      return 1
      ;;
  esac

  # A test that crashes never stops its server: with an owner named, a
  # watcher stops the server once the owner is gone.
  if [[ -n "${QUILLET_SOUND_SERVER_OWNER_PID:-}" ]]; then
    local owner=$QUILLET_SOUND_SERVER_OWNER_PID pids
    pids=$(tr '\n' ' ' <"$dir/server.pid")
    (
      while kill -0 "$owner" 2>/dev/null; do
        sleep 1
      done
      # shellcheck disable=SC2086
      kill -TERM $pids 2>/dev/null
    ) </dev/null >/dev/null 2>&1 &
  fi

  export PULSE_SERVER="unix:$socket"
  export QUILLET_SOUND_SINK="$QUILLET_SOUND_SINK_NAME"
  export QUILLET_SOUND_MONITOR="$QUILLET_SOUND_SINK_NAME.monitor"
  export QUILLET_SOUND_SERVER_DIR="$dir"
  export QUILLET_SOUND_SERVER_KIND="$kind"

  local i first
  first=$(head -1 "$dir/server.pid")
  for ((i = 0; i < 100; i++)); do
    if ! kill -0 "$first" 2>/dev/null; then
      echo "sound-server: $kind exited at start; see $dir/server.log" >&2
      quillet_sound_server_stop "$dir"
      return 1
    fi
    if _quillet_sound_server_ready "$kind"; then
      return 0
    fi
    sleep 0.1
  done
  echo "sound-server: $kind did not answer within 10 s; see $dir/server.log" >&2
  quillet_sound_server_stop "$dir"
  return 1
}

_quillet_sound_server_start_pulseaudio() {  # DIR SOCKET
  local dir=$1 socket=$2
  if ! command -v pulseaudio >/dev/null 2>&1; then
    echo "sound-server: pulseaudio is not installed" >&2
    return 1
  fi
  local config="$dir/server.pa"
  cat >"$config" <<EOF
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=$QUILLET_SOUND_SINK_NAME rate=48000 channels=2
set-default-sink $QUILLET_SOUND_SINK_NAME
EOF
  # The server's own client library would otherwise look for the user's
  # session server; everything it touches stays under DIR.
  XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/runtime/pulse" \
    PULSE_STATE_PATH="$dir/state" PULSE_SERVER= \
    setsid pulseaudio -n -F "$config" --daemonize=no --exit-idle-time=-1 \
      --disallow-exit --use-pid-file=no \
      --log-level=info --log-target="file:$dir/server.log" \
      </dev/null >>"$dir/server.out" 2>&1 &
  echo "$!" >>"$dir/server.pid"
}

# PipeWire, its session manager and its PulseAudio service, each with its
# state under DIR. WirePlumber ends at once without a session bus, so the
# three get a private one (never the caller's, so that nothing of a desktop
# session is touched); the null sink is made through the PulseAudio protocol
# once the service answers (_quillet_sound_server_ready).
_quillet_sound_server_start_pipewire() {  # DIR
  local dir=$1 tool
  for tool in pipewire wireplumber pipewire-pulse dbus-daemon; do
    if ! command -v $tool >/dev/null 2>&1; then
      echo "sound-server: $tool is not installed" >&2
      return 1
    fi
  done
  local bus
  bus=$(dbus-daemon --session --address="unix:dir=$dir" --fork --print-address=1 --print-pid=3 \
    3>"$dir/bus.pid" </dev/null) || {
    echo "sound-server: cannot start a session bus for PipeWire" >&2
    return 1
  }
  local env=(env XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
    XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/home/.local/share" DBUS_SESSION_BUS_ADDRESS="$bus"
    PULSE_SERVER= PIPEWIRE_REMOTE= DISPLAY=)
  "${env[@]}" setsid pipewire </dev/null >>"$dir/server.log" 2>&1 &
  local daemon=$!
  # The session manager needs the server's socket; the service can come at once.
  local i
  for ((i = 0; i < 50; i++)); do
    [[ -S "$dir/runtime/pipewire-0" ]] && break
    sleep 0.05
  done
  "${env[@]}" setsid wireplumber </dev/null >>"$dir/server.log" 2>&1 &
  local manager=$!
  "${env[@]}" setsid pipewire-pulse </dev/null >>"$dir/server.log" 2>&1 &
  # The PulseAudio service comes first: it is the server the clients talk to
  # (and the one a test pauses).
  printf '%s\n' "$!" "$daemon" "$manager" "$(cat "$dir/bus.pid")" >>"$dir/server.pid"
}

# PulseAudio makes its null sink from its configuration. PipeWire's is made
# once its PulseAudio service answers, and the server is ready when that sink
# is the default.
_quillet_sound_server_ready() {  # KIND
  pactl info >/dev/null 2>&1 || return 1
  [[ "$1" == pipewire ]] || return 0
  if ! pactl list short sinks 2>/dev/null | grep -q "[[:space:]]$QUILLET_SOUND_SINK_NAME[[:space:]]"; then
    pactl load-module module-null-sink sink_name="$QUILLET_SOUND_SINK_NAME" rate=48000 channels=2 \
      >/dev/null 2>&1 || return 1
  fi
  pactl set-default-sink "$QUILLET_SOUND_SINK_NAME" >/dev/null 2>&1 || return 1
  pactl info 2>/dev/null | grep -q "^Default Sink: $QUILLET_SOUND_SINK_NAME\$"
}

# True while PID runs. A server that has exited but not yet been reaped (its
# parent is init, which may take a while) counts as gone.
_quillet_sound_server_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ "${stat%% *}" != Z ]]
}

# Stops the server: every process the start recorded, in the reverse order.
# DIR defaults to the one the last start used.
quillet_sound_server_stop() {
  local dir=${1:-${QUILLET_SOUND_SERVER_DIR:-}}
  [[ -n "$dir" && -f "$dir/server.pid" ]] || return 0
  local pids pid i
  mapfile -t pids <"$dir/server.pid"
  rm -f "$dir/server.pid"
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    [[ -n "$pid" ]] || continue
    for ((i = 0; i < 40; i++)); do
      _quillet_sound_server_alive "$pid" || break
      sleep 0.05
    done
    if _quillet_sound_server_alive "$pid"; then
      kill -KILL "$pid" 2>/dev/null
    fi
  done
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
      printf 'export PULSE_SERVER=%q QUILLET_SOUND_SINK=%q QUILLET_SOUND_MONITOR=%q QUILLET_SOUND_SERVER_DIR=%q QUILLET_SOUND_SERVER_KIND=%q\n' \
        "$PULSE_SERVER" "$QUILLET_SOUND_SINK" "$QUILLET_SOUND_MONITOR" "$QUILLET_SOUND_SERVER_DIR" \
        "$QUILLET_SOUND_SERVER_KIND"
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
        export QUILLET_SOUND_SERVER_ERROR="the private ${QUILLET_SOUND_SERVER:-pulseaudio} sound server could not be started (see $dir/server.log)"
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
