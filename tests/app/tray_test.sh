#!/usr/bin/env bash
# Quillet's icon in a desktop tray, on a real headless desktop:
#   tray_test.sh QUILLET_BINARY sni      a StatusNotifierItem host on the session
#                                        bus (sni_tray.py): the item registers, its
#                                        D-Bus menu holds the commands, not Move,
#                                        and each command works
#   tray_test.sh QUILLET_BINARY xembed   an XEmbed tray (trayer): the icon is
#                                        embedded in it, and a click opens a menu
#                                        whose second entry is Configure Sounds...
#                                        (with Move first, it would be Hide Icon)
set -u
quillet=$1
kind=${2:?tray_test.sh needs sni or xembed}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
in_desktop quillet-tray --wm -- "$@"
needed=(xdotool xwininfo)
[[ $kind == xembed ]] && needed+=(trayer)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done

export QUILLET_HOME=$state/home
mkdir -p "$QUILLET_HOME" "$state/bin"
# The help viewer Quillet starts is the first it finds on PATH: this one
# only notes what it was asked to show.
export QUILLET_TEST_VIEWER_LOG=$state/viewer.log
printf '#!/bin/sh\necho "$@" >> "%s"\n' "$QUILLET_TEST_VIEWER_LOG" >"$state/bin/xdg-open"
chmod +x "$state/bin/xdg-open"
export PATH=$state/bin:$PATH

if [[ $kind == sni ]]; then
  if ! /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null; then
    echo "SKIP: python3-gi is missing"
    exit 0
  fi
  /usr/bin/python3 "$here/sni_tray.py" "$quillet"
  status=$?
  ((status == 0)) || cat "$QUILLET_HOME/quillet.log"
  exit $status
fi

trayer --edge top --align left --widthtype pixel --width 200 --height 32 --expand false >"$state/trayer.log" 2>&1 &
tray=$!
xdotool search --sync --class trayer >/dev/null
"$quillet" >"$state/quillet.log" 2>&1 &
program=$!

# True when window $1 lies inside a window of the tray (the tray reparents
# the icons it embeds).
inside_tray() {
  local w=$1 root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while [[ -n $w && $w != "$root" && $w != 0x0 ]]; do
    w=$(xwininfo -tree -id "$w" 2>/dev/null | awk '/Parent window id:/ {print $4}')
    [[ -n $w && $w != "$root" ]] && xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"trayer"' && return 0
  done
  return 1
}

# The icon is embedded: a window of Quillet's is inside the tray's.
embedded=
for ((i = 0; i < 100; i++)); do
  for w in $(xdotool search --pid "$program" 2>/dev/null); do
    if inside_tray "$w"; then
      embedded=$w
      break 2
    fi
  done
  sleep 0.1
done
check "the icon is embedded in the XEmbed tray" 0 "$([[ -n $embedded ]]; echo $?)"
if [[ -n $embedded ]]; then
  # A click on the icon opens its menu; the keyboard then goes down two
  # entries and chooses: Configure Sounds..., as Move is not there.
  eval "$(xdotool getwindowgeometry --shell "$embedded")"
  before=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | sort)
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  # The menu is the window of Quillet's that comes.
  for ((i = 0; i < 100; i++)); do
    [[ $(xdotool search --onlyvisible --pid "$program" 2>/dev/null | sort) != "$before" ]] && break
    sleep 0.1
  done
  xdotool key Down Down Return
  dialog=
  for ((i = 0; i < 100; i++)); do
    dialog=$(xdotool search --onlyvisible --name '^Configure Sounds$' 2>/dev/null | head -1)
    [[ -n $dialog ]] && break
    sleep 0.1
  done
  check "a click on the tray icon opens its menu, and its second entry is Configure Sounds..." 0 \
    "$([[ -n $dialog ]]; echo $?)"
fi

kill -TERM $program 2>/dev/null
wait $program
check "Quillet ends cleanly at SIGTERM" 0 $?
kill $tray 2>/dev/null
wait $tray 2>/dev/null
((failures == 0)) || cat "$state/quillet.log"
exit $((failures > 0))
