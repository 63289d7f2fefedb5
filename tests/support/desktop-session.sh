#!/usr/bin/env bash
# A private headless desktop for tests: an X server (Xvfb) on a free display,
# a session bus of its own, the accessibility bus with IsEnabled set, and
# optionally a window manager (openbox) and the private sound server of
# sound-server.sh. Everything it writes stays under one state directory, and
# it ends only the processes it started, by the PIDs it recorded.
#
# Sourced, it offers two functions:
#   quillet_desktop_start DIR [--wm] [--sound]
#       starts the desktop with its state in DIR and exports DISPLAY,
#       DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, XDG_CONFIG_HOME,
#       XDG_CACHE_HOME, XDG_DATA_HOME, HOME, GSETTINGS_BACKEND=memory,
#       QUILLET_DESKTOP_DIR, and QUILLET_DESKTOP_WM=openbox when --wm was given
#       (the sound server's exports too with --sound)
#   quillet_desktop_stop [DIR]
#       stops what the start recorded (DIR defaults to the last start's)
#
# Run as a program:
#   desktop-session.sh start DIR [--wm] [--sound]   starts it and prints the exports
#   desktop-session.sh stop DIR                     stops it
#   desktop-session.sh run DIR [--wm] [--sound] -- CMD...
#       starts it, runs CMD, stops it, and exits with CMD's status. When the
#       desktop cannot be brought up CMD still runs, with DISPLAY unset and
#       QUILLET_DESKTOP_ERROR saying why, so that tests can skip with a reason.

_quillet_desktop_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=end-pid.sh
source "$_quillet_desktop_here/end-pid.sh"
# A prefix that ties a server to this script's life; set by "run".
_quillet_desktop_tied=()

_quillet_desktop_record() {  # NAME PID
  echo "$1 $2" >>"$QUILLET_DESKTOP_DIR/pids"
}

_quillet_desktop_fail() {
  echo "desktop-session: $*" >&2
  quillet_desktop_stop
  return 1
}

quillet_desktop_start() {
  local dir=${1:?quillet_desktop_start needs a state directory}
  shift
  local want_wm=0 want_sound=0 arg
  for arg in "$@"; do
    case "$arg" in
      --wm) want_wm=1 ;;
      --sound) want_sound=1 ;;
      *) echo "desktop-session: unknown option $arg" >&2; return 2 ;;
    esac
  done

  local tool
  for tool in Xvfb xdpyinfo dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null 2>&1 || { echo "desktop-session: $tool is not installed" >&2; return 1; }
  done
  if ((want_wm)) && ! command -v openbox >/dev/null 2>&1; then
    echo "desktop-session: openbox is not installed" >&2
    return 1
  fi

  mkdir -p "$dir" || return 1
  dir=$(cd "$dir" && pwd) || return 1
  export QUILLET_DESKTOP_DIR="$dir"
  : >"$dir/pids"

  # Hermetic per-user folders: nothing read from or written to the real user's
  # settings (the bus launcher would otherwise keep IsEnabled in dconf).
  local d
  for d in runtime config cache data home bus; do
    mkdir -p "$dir/$d" || return 1
    chmod 0700 "$dir/$d" || return 1
  done
  export XDG_RUNTIME_DIR="$dir/runtime"
  export XDG_CONFIG_HOME="$dir/config"
  export XDG_CACHE_HOME="$dir/cache"
  export XDG_DATA_HOME="$dir/data"
  export HOME="$dir/home"
  export GSETTINGS_BACKEND=memory
  unset SESSION_MANAGER
  # Toolkits must not find a real session's display or buses.
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

  # X server. Xvfb picks a free display itself (-displayfd) and says which
  # once it takes connections, so runs started side by side never share one.
  local pid i n="" up=0
  : >"$dir/display"
  "${_quillet_desktop_tied[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$dir/display" </dev/null >>"$dir/xvfb.log" 2>&1 &
  pid=$!
  for ((i = 0; i < 200; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    n=$(tr -dc '0-9' <"$dir/display")
    if [[ -n "$n" ]] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then up=1; break; fi
    sleep 0.05
  done
  if ((up)); then
    _quillet_desktop_record xvfb "$pid"
  else
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  ((up)) || { _quillet_desktop_fail "Xvfb did not start; see $dir/xvfb.log"; return 1; }
  export DISPLAY=":$n"

  # Session bus.
  local out
  out=$(dbus-daemon --session --address="unix:dir=$dir/bus" --fork \
          --print-address=1 --print-pid=1 </dev/null 2>>"$dir/dbus.log") \
    || { _quillet_desktop_fail "the session bus did not start; see $dir/dbus.log"; return 1; }
  local address bus_pid
  address=$(sed -n 1p <<<"$out")
  bus_pid=$(sed -n 2p <<<"$out")
  [[ -n "$address" && -n "$bus_pid" ]] || { _quillet_desktop_fail "the session bus printed no address"; return 1; }
  _quillet_desktop_record dbus "$bus_pid"
  export DBUS_SESSION_BUS_ADDRESS="$address"

  # Accessibility bus: asking for its address activates the launcher, which
  # then starts the bus and the registry itself.
  local have_a11y=0
  for ((i = 0; i < 50; i++)); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
         org.a11y.Bus.GetAddress >/dev/null 2>>"$dir/a11y.log"; then
      have_a11y=1
      break
    fi
    sleep 0.1
  done
  if ((have_a11y)); then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
      variant:boolean:true >/dev/null 2>>"$dir/a11y.log"
    local launcher
    launcher=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
                 org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null \
               | awk '/uint32/ {print $2}')
    [[ -n "$launcher" ]] && _quillet_desktop_record a11y "$launcher"
    export QUILLET_DESKTOP_A11Y=1
  else
    # Program sounds still work without it; tests of buttons skip.
    echo "desktop-session: no accessibility bus; see $dir/a11y.log" >&2
    export QUILLET_DESKTOP_A11Y=0
  fi

  if ((want_wm)); then
    "${_quillet_desktop_tied[@]}" openbox --sm-disable </dev/null >>"$dir/openbox.log" 2>&1 &
    pid=$!
    _quillet_desktop_record openbox "$pid"
    # The window manager is ready once it has claimed the screen's WM selection
    # and published its supporting window.
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || { _quillet_desktop_fail "openbox exited; see $dir/openbox.log"; return 1; }
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.05
    done
    export QUILLET_DESKTOP_WM=openbox
  else
    unset QUILLET_DESKTOP_WM
  fi

  if ((want_sound)); then
    if [[ -f "$_quillet_desktop_here/sound-server.sh" ]]; then
      # shellcheck source=sound-server.sh
      source "$_quillet_desktop_here/sound-server.sh"
      quillet_sound_server_start "$dir/sound" || { _quillet_desktop_fail "the sound server did not start"; return 1; }
    else
      _quillet_desktop_fail "sound-server.sh is missing"
      return 1
    fi
  fi
  return 0
}

quillet_desktop_stop() {
  local dir=${1:-${QUILLET_DESKTOP_DIR:-}}
  [[ -n "$dir" ]] || return 0
  if declare -F quillet_sound_server_stop >/dev/null && [[ -f "$dir/sound/server.pid" ]]; then
    quillet_sound_server_stop "$dir/sound"
  fi
  [[ -f "$dir/pids" ]] || return 0
  # The reverse order of the start: the window manager and the accessibility
  # bus before the session bus, the X server last.
  local name pid
  while read -r name pid; do
    quillet_end_pid "$pid"
  done < <(tac "$dir/pids")
  rm -f "$dir/pids"
  return 0
}

_quillet_desktop_print_exports() {
  local v
  for v in DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME \
           XDG_DATA_HOME HOME GSETTINGS_BACKEND QUILLET_DESKTOP_DIR QUILLET_DESKTOP_A11Y \
           QUILLET_DESKTOP_WM PULSE_SERVER QUILLET_SOUND_SINK QUILLET_SOUND_MONITOR \
           QUILLET_SOUND_SERVER_DIR; do
    [[ -n "${!v:-}" ]] && printf 'export %s=%q\n' "$v" "${!v}"
  done
}

# Standalone use: only when executed, not when sourced.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -u
  usage="usage: $0 start DIR [--wm] [--sound] | stop DIR | run DIR [--wm] [--sound] -- COMMAND [ARGS...]"
  cmd=${1:-}
  dir=${2:-}
  if [[ -z "$cmd" || -z "$dir" ]]; then
    echo "$usage" >&2
    exit 2
  fi
  shift 2
  opts=()
  while (($#)) && [[ "$1" != "--" ]]; do
    opts+=("$1")
    shift
  done
  [[ "${1:-}" == "--" ]] && shift
  case "$cmd" in
    start)
      quillet_desktop_start "$dir" "${opts[@]}" || exit 1
      _quillet_desktop_print_exports
      ;;
    stop)
      quillet_desktop_stop "$(cd "$dir" 2>/dev/null && pwd || echo "$dir")"
      ;;
    run)
      # The X server and the window manager end with this script even when it
      # is killed outright (a test runner's time-out), so no display stays
      # taken for the runs after it.
      if setpriv --pdeathsig TERM true 2>/dev/null; then
        _quillet_desktop_tied=(setpriv --pdeathsig TERM)
      fi
      if (($# == 0)); then
        echo "$usage" >&2
        exit 2
      fi
      if ! quillet_desktop_start "$dir" "${opts[@]}"; then
        unset DISPLAY
        export QUILLET_DESKTOP_ERROR="the headless desktop could not be started (see the logs in $dir)"
        "$@"
        exit $?
      fi
      trap quillet_desktop_stop EXIT
      trap 'exit 143' TERM INT
      "$@"
      status=$?
      quillet_desktop_stop
      trap - EXIT
      exit $status
      ;;
    *)
      echo "$usage" >&2
      exit 2
      ;;
  esac
fi
