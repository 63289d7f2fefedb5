#!/usr/bin/env bash
# A private headless Wayland desktop for tests: its own runtime folder and
# home, a session bus, the accessibility bus with IsEnabled set before any
# program starts, then a compositor (sway, or mutter), optionally with
# Xwayland. Compositors refuse to run as root (sway) and a user's session is
# no root's, so when started by root everything, the command included, runs
# as the unprivileged user "nobody"; DIR is handed to that user first, and
# what the command reads (the build) must be readable by everyone.
#
# Usage:
#   wayland-session.sh run DIR COMPOSITOR [--xwayland] [--sound] [--trust PROGRAM]... -- CMD...
#       starts the desktop with its state in DIR, runs CMD in it, stops it and
#       exits with CMD's status. COMPOSITOR is sway, mutter or kwin. On kwin,
#       each --trust PROGRAM gets a desktop file naming it with KWin's window
#       list in X-KDE-Wayland-Interfaces before KWin starts, which is how KWin
#       lets a program read that list (elsewhere --trust does nothing). When this
#       compositor cannot run here, it prints one line starting "SKIP:" with
#       the reason and exits 0 without running CMD (ctest counts it skipped).
#       CMD gets WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
#       HOME and the other per-user folders, QUILLET_WAYLAND=COMPOSITOR, and
#       with --xwayland the Xwayland DISPLAY (else DISPLAY is unset); --sound
#       adds the private sound server of sound-server.sh and its exports.
# Everything it starts is ended by the PIDs it recorded.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=end-pid.sh
source "$here/end-pid.sh"
self="$here/$(basename "${BASH_SOURCE[0]}")"
usage="usage: $0 run DIR sway|mutter|kwin [--xwayland] [--sound] [--trust PROGRAM]... -- COMMAND [ARGS...]"
# The unprivileged user tests run as when started by root.
user_id=65534

skip() {
  echo "SKIP: $*"
  exit 0
}

record() { echo "$1 $2" >>"$QUILLET_WAYLAND_DIR/pids"; }

stop_all() {
  local name pid
  if declare -F quillet_sound_server_stop >/dev/null && [[ -f "$QUILLET_WAYLAND_DIR/sound/server.pid" ]]; then
    quillet_sound_server_stop "$QUILLET_WAYLAND_DIR/sound"
  fi
  [[ -f "$QUILLET_WAYLAND_DIR/pids" ]] || return 0
  while read -r name pid; do quillet_end_pid "$pid"; done < <(tac "$QUILLET_WAYLAND_DIR/pids")
  rm -f "$QUILLET_WAYLAND_DIR/pids"
}

# Waits up to about ten seconds for a test to pass: wait_for TEST...
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

start_buses() {
  local d
  for d in runtime config cache data home bus; do
    mkdir -p "$QUILLET_WAYLAND_DIR/$d" && chmod 0700 "$QUILLET_WAYLAND_DIR/$d" || return 1
  done
  export XDG_RUNTIME_DIR="$QUILLET_WAYLAND_DIR/runtime" XDG_CONFIG_HOME="$QUILLET_WAYLAND_DIR/config"
  export XDG_CACHE_HOME="$QUILLET_WAYLAND_DIR/cache" XDG_DATA_HOME="$QUILLET_WAYLAND_DIR/data"
  export HOME="$QUILLET_WAYLAND_DIR/home" GSETTINGS_BACKEND=memory
  unset SESSION_MANAGER DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS SWAYSOCK XAUTHORITY

  local out
  out=$(dbus-daemon --session --address="unix:dir=$QUILLET_WAYLAND_DIR/bus" --fork --print-address=1 --print-pid=1 \
          </dev/null 2>>"$QUILLET_WAYLAND_DIR/dbus.log") || return 1
  record dbus "$(sed -n 2p <<<"$out")"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")

  # Asking for its address starts the accessibility bus; IsEnabled is set
  # before anything else starts, as Qt programs look at it only once.
  wait_for dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>>"$QUILLET_WAYLAND_DIR/a11y.log" || return 1
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>>"$QUILLET_WAYLAND_DIR/a11y.log"
  local launcher
  launcher=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
               org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null | awk '/uint32/ {print $2}')
  [[ -n "$launcher" ]] && record a11y "$launcher"
  return 0
}

socket_up() { [[ -S "$XDG_RUNTIME_DIR/$1" ]]; }
first_wayland_socket() {
  local s
  s=$(ls "$XDG_RUNTIME_DIR" 2>/dev/null | grep -m1 '^wayland-[0-9]*$') || return 1
  [[ -S "$XDG_RUNTIME_DIR/$s" ]] && echo "$s"
}

start_sway() {  # XWAYLAND(0|1)
  command -v sway >/dev/null 2>&1 || skip "sway is not installed"
  local config="$QUILLET_WAYLAND_DIR/sway.config"
  printf 'output HEADLESS-1 resolution 1280x1024\ndefault_border none\nxwayland %s\n' \
    "$([[ $1 == 1 ]] && echo force || echo disable)" >"$config"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$config" </dev/null >>"$QUILLET_WAYLAND_DIR/compositor.log" 2>&1 &
  local pid=$!
  record sway "$pid"
  local name=""
  wait_for eval 'name=$(first_wayland_socket)' || true
  kill -0 "$pid" 2>/dev/null && [[ -n "$name" ]] ||
    skip "sway does not run headless here: $(tail -1 "$QUILLET_WAYLAND_DIR/compositor.log")"
  export WAYLAND_DISPLAY=$name
  export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -1)
  if [[ $1 == 1 ]]; then
    command -v Xwayland >/dev/null 2>&1 || skip "Xwayland is not installed"
    # sway hands its Xwayland display to the programs it starts.
    local file="$QUILLET_WAYLAND_DIR/xdisplay"
    wait_for swaymsg -q exec "echo \$DISPLAY > $file" || skip "sway takes no commands here"
    wait_for test -s "$file" || skip "sway started no Xwayland"
    export DISPLAY=$(cat "$file")
    [[ -n "$DISPLAY" ]] || skip "sway started no Xwayland"
    wait_for xdpyinfo >/dev/null 2>&1 || skip "sway's Xwayland on $DISPLAY does not answer"
  fi
}

start_mutter() {  # XWAYLAND(0|1)
  command -v mutter >/dev/null 2>&1 || skip "mutter is not installed"
  [[ $1 == 1 ]] && skip "this harness runs mutter without Xwayland"
  mutter --wayland --headless --no-x11 --virtual-monitor 1280x1024 --wayland-display=wl-quillet \
    </dev/null >>"$QUILLET_WAYLAND_DIR/compositor.log" 2>&1 &
  local pid=$!
  record mutter "$pid"
  wait_for socket_up wl-quillet && kill -0 "$pid" 2>/dev/null ||
    skip "mutter does not run headless here: $(tail -1 "$QUILLET_WAYLAND_DIR/compositor.log")"
  export WAYLAND_DISPLAY=wl-quillet
}

# The kwin_wayland to run. Debian's carries a file capability (to raise its
# own limits), and a sandbox that forbids gaining capabilities refuses to
# exec it at all; a copy without the capability then runs as well. The copy
# keeps the name, as KWin's own Qt platform plugin looks for it.
kwin_program() {
  local packaged
  packaged=$(command -v kwin_wayland) || return 1
  if "$packaged" --version >/dev/null 2>&1; then
    echo "$packaged"
    return 0
  fi
  mkdir -p "$QUILLET_WAYLAND_DIR/kwin" && cp "$packaged" "$QUILLET_WAYLAND_DIR/kwin/kwin_wayland" || return 1
  "$QUILLET_WAYLAND_DIR/kwin/kwin_wayland" --version >/dev/null 2>&1 || return 1
  echo "$QUILLET_WAYLAND_DIR/kwin/kwin_wayland"
}

# KWin offers its window list (org_kde_plasma_window_management) only to a
# program that a desktop file names by its real path and that lists the
# interface; it reads the desktop files through the KDE service cache, which
# must be rebuilt before KWin starts.
trust_programs() {
  local applications="$XDG_DATA_HOME/applications" program path n=0
  mkdir -p "$applications" || return 1
  for program in "${trusted[@]}"; do
    path=$(readlink -f "$(command -v "$program" || echo "$program")") || return 1
    n=$((n + 1))
    printf '[Desktop Entry]\nType=Application\nName=Trusted %s\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n' \
      "$(basename "$path")" "$path" >"$applications/quillet-trusted-$n.desktop" || return 1
  done
  kbuildsycoca5 >>"$QUILLET_WAYLAND_DIR/sycoca.log" 2>&1
}

start_kwin() {  # XWAYLAND(0|1)
  command -v kwin_wayland >/dev/null 2>&1 || skip "kwin_wayland is not installed"
  command -v kbuildsycoca5 >/dev/null 2>&1 || skip "kbuildsycoca5 is not installed"
  local kwin
  kwin=$(kwin_program) || skip "kwin_wayland cannot be started here, nor a copy of it without its file capability"
  trust_programs || skip "KWin's service cache could not be built (see $QUILLET_WAYLAND_DIR/sycoca.log)"
  local args=(--virtual --width 1280 --height 1024 --socket wl-quillet --no-lockscreen --no-global-shortcuts)
  local file="$QUILLET_WAYLAND_DIR/xdisplay"
  if [[ $1 == 1 ]]; then
    command -v Xwayland >/dev/null 2>&1 || skip "Xwayland is not installed"
    # KWin hands its Xwayland display to the programs it starts.
    printf '#!/bin/sh\necho "$DISPLAY" > %s\n' "$file" >"$QUILLET_WAYLAND_DIR/tell-display" &&
      chmod +x "$QUILLET_WAYLAND_DIR/tell-display" || return 1
    args+=(--xwayland "$QUILLET_WAYLAND_DIR/tell-display")
  fi
  env -u QT_QPA_PLATFORM "$kwin" "${args[@]}" </dev/null >>"$QUILLET_WAYLAND_DIR/compositor.log" 2>&1 &
  local pid=$!
  record kwin "$pid"
  wait_for socket_up wl-quillet && kill -0 "$pid" 2>/dev/null ||
    skip "KWin does not run headless here: $(tail -1 "$QUILLET_WAYLAND_DIR/compositor.log")"
  export WAYLAND_DISPLAY=wl-quillet
  if [[ $1 == 1 ]]; then
    wait_for test -s "$file" || skip "KWin started no Xwayland"
    export DISPLAY=$(cat "$file")
    [[ -n "$DISPLAY" ]] || skip "KWin started no Xwayland"
    wait_for xdpyinfo >/dev/null 2>&1 || skip "KWin's Xwayland on $DISPLAY does not answer"
  fi
}

[[ "${1:-}" == run && $# -ge 4 ]] || { echo "$usage" >&2; exit 2; }
dir=$2
compositor=$3
shift 3
xwayland=0 sound=0 trusted=()
while (($#)) && [[ "$1" != "--" ]]; do
  case "$1" in
    --xwayland) xwayland=1 ;;
    --sound) sound=1 ;;
    --trust)
      (($# >= 2)) || { echo "$usage" >&2; exit 2; }
      trusted+=("$2")
      shift
      ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
[[ "${1:-}" == "--" ]] && shift
(($#)) || { echo "$usage" >&2; exit 2; }
case "$compositor" in sway | mutter | kwin) ;; *) echo "$usage" >&2; exit 2 ;; esac

mkdir -p "$dir" || exit 1
dir=$(cd "$dir" && pwd)
if [[ $(id -u) -eq 0 ]]; then
  command -v setpriv >/dev/null 2>&1 || skip "setpriv is missing, and the compositor cannot run as root"
  # A run before this one may have left its state; the user gets a clean one.
  rm -rf "${dir:?}"/* 2>/dev/null
  chown "$user_id:$user_id" "$dir" || exit 1
  opts=()
  ((xwayland)) && opts+=(--xwayland)
  ((sound)) && opts+=(--sound)
  for program in "${trusted[@]}"; do opts+=(--trust "$program"); done
  # The command and what it reads come from the build, which must be open to
  # that user: a failure here is the checkout's, not the compositor's.
  if ! setpriv --reuid=$user_id --regid=$user_id --clear-groups test -x "$(command -v "$1" || echo "$1")"; then
    echo "wayland-session: the unprivileged user $user_id cannot run $1; the checkout and build must be readable by every user" >&2
    exit 1
  fi
  exec setpriv --reuid=$user_id --regid=$user_id --clear-groups --inh-caps=-all \
    env -u SUDO_USER "$self" run "$dir" "$compositor" "${opts[@]}" -- "$@"
fi

export QUILLET_WAYLAND_DIR="$dir" QUILLET_WAYLAND="$compositor"
: >"$dir/pids"
trap stop_all EXIT
trap 'exit 143' TERM INT
start_buses || skip "no session or accessibility bus could be started (see $dir/dbus.log, $dir/a11y.log)"
case "$compositor" in
  sway) start_sway "$xwayland" ;;
  mutter) start_mutter "$xwayland" ;;
  kwin) start_kwin "$xwayland" ;;
esac
if ((sound)); then
  # shellcheck source=sound-server.sh
  source "$here/sound-server.sh"
  quillet_sound_server_start "$dir/sound" || skip "the sound server does not run as this user here"
fi
"$@"
