#!/usr/bin/env bash
# Quillet on a headless Wayland desktop (sway, no X server): it starts on
# Qt's Wayland platform and shows its icon as a small window of its own; a
# second start hands off and ends; Hide=-1 starts it hidden and a second
# start shows it; SIGTERM writes Hide. With a mouse (VIRTUAL_POINTER, the
# tests' own client of sway's virtual input), a click on the icon window
# opens the menu, whose commands open the dialog and the About box and end
# Quillet (wayland_icon_menu.py); and where a StatusNotifierItem host is on
# the session bus the icon goes to that tray, whose menu does the same
# (sni_tray.py, as on X11). With --xwayland, on sway with Xwayland, so that
# DISPLAY is set too: the icon window is a Wayland client's all the same.
#   wayland_app_test.sh QUILLET_BINARY STATE_DIR VIRTUAL_POINTER [--xwayland]
set -u
quillet=$1
pointer=${3:-}
xwayland=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
if [[ -z "${QUILLET_WAYLAND:-}" ]]; then
  exec bash "$here/../support/wayland-session.sh" run "$2" sway $xwayland -- bash "$0" "$@"
fi
export QUILLET_HOME=$QUILLET_WAYLAND_DIR/quillet-home
mkdir -p "$QUILLET_HOME"

# The number of windows of process PID in the compositor's tree, polled until
# it is WANT or five seconds pass.
windows_of() {  # PID WANT
  local got=""
  for _ in $(seq 50); do
    got=$(swaymsg -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, sys
pid = int(sys.argv[1])
def count(node):
    return (node.get("pid") == pid) + sum(count(c) for c in node.get("nodes", []) + node.get("floating_nodes", []))
print(count(json.load(sys.stdin)))' "$1")
    [[ "$got" == "$2" ]] && break
    sleep 0.1
  done
  echo "$got"
}

# How the compositor holds each window of process PID: xdg_shell for a
# Wayland client, xwayland for an X11 one.
shells_of() {  # PID
  swaymsg -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, sys
pid = int(sys.argv[1])
def shells(node):
    own = [node.get("shell")] if node.get("pid") == pid else []
    return own + sum((shells(c) for c in node.get("nodes", []) + node.get("floating_nodes", [])), [])
print(" ".join(shells(json.load(sys.stdin))))' "$1"
}

if [[ $xwayland == --xwayland ]]; then
  [[ -n "${DISPLAY:-}" ]] || { echo "FAIL: the session has no Xwayland display"; exit 1; }
  "$quillet" >"$QUILLET_WAYLAND_DIR/first.log" 2>&1 &
  first=$!
  check "with DISPLAY set too, the icon shows as a window" 1 "$(windows_of $first 1)"
  check "that window is a Wayland client's, not Xwayland's" xdg_shell "$(shells_of $first)"
  kill -TERM $first
  wait_exit $first
  check "SIGTERM ends the program cleanly" 0 $?
  echo "$failures failed"
  exit $((failures > 0))
fi
[[ -z "${DISPLAY:-}" ]] || echo "note: DISPLAY is set ($DISPLAY); this test means a session without X11"
"$quillet" >"$QUILLET_WAYLAND_DIR/first.log" 2>&1 &
first=$!
check "first start shows the icon as a window" 1 "$(windows_of $first 1)"
"$quillet" >"$QUILLET_WAYLAND_DIR/second.log" 2>&1
check "a second start ends with status 0" 0 $?
check "the first copy still runs, with one window" 1 "$(windows_of $first 1)"
kill -TERM $first
wait_exit $first
check "SIGTERM ends the program cleanly" 0 $?
check "closing with the icon shown writes Hide=0" $'[Quillet]\nHide=0' "$(cat "$QUILLET_HOME/win.ini" 2>/dev/null)"

printf '[Quillet]\nHide=-1\n' >"$QUILLET_HOME/win.ini"
"$quillet" >"$QUILLET_WAYLAND_DIR/third.log" 2>&1 &
third=$!
sleep 1
check "Hide=-1 starts with no window" 0 "$(windows_of $third 0)"
"$quillet" >/dev/null 2>&1
check "a second start shows the hidden icon" 1 "$(windows_of $third 1)"
kill -TERM $third
wait_exit $third
check "closing after the wake-up writes Hide=0" $'[Quillet]\nHide=0' "$(cat "$QUILLET_HOME/win.ini")"

# The mouse on the icon window, then the tray; each script prints its own
# ok and FAIL lines and ends with status 1 on a failure.
if [[ ! -x "$pointer" ]]; then
  echo "FAIL: no virtual pointer program was given (${pointer:-none}); it is built with the tests"
  failures=$((failures + 1))
else
  /usr/bin/python3 "$here/wayland_icon_menu.py" "$quillet" "$pointer" || failures=$((failures + 1))
  # The help viewer Quillet starts is the first it finds on PATH: this one
  # only notes what it was asked to show.
  mkdir -p "$QUILLET_WAYLAND_DIR/bin"
  export QUILLET_TEST_VIEWER_LOG=$QUILLET_WAYLAND_DIR/viewer.log
  printf '#!/bin/sh\necho "$@" >> "%s"\n' "$QUILLET_TEST_VIEWER_LOG" >"$QUILLET_WAYLAND_DIR/bin/xdg-open"
  chmod +x "$QUILLET_WAYLAND_DIR/bin/xdg-open"
  PATH=$QUILLET_WAYLAND_DIR/bin:$PATH /usr/bin/python3 "$here/sni_tray.py" "$quillet" "$pointer" ||
    { failures=$((failures + 1)); cat "$QUILLET_HOME/quillet.log"; }
fi

for log in "$QUILLET_WAYLAND_DIR"/{first,second,third}.log "$QUILLET_HOME/icon-menu.log"; do
  if grep -qiE 'fatal|abort|qt.qpa' "$log"; then echo "--- $log"; cat "$log"; failures=$((failures + 1)); fi
done
echo "$failures failed"
exit $((failures > 0))
