#!/usr/bin/env bash
# The message watch is a module of its own, libquillet-watch.so, loaded once
# the icon is shown. Without it, or with a broken one, Quillet says so in one
# line and runs on, its icon up, without the watch's libraries and without
# the X connection kept for the watch; with it, they are loaded (which shows
# that the checks of the process's maps and connections see them).
#   watch_module_test.sh QUILLET_BINARY
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
in_desktop quillet-watch-module -- "$@"

export QUILLET_HOME=$state/home
program_dir=$(dirname "$(readlink -f "$quillet")")
# Only the watch links these (the X server's client ids and input, the
# accessibility bus, Wayland's window lists).
watch_libraries='libatspi\.so|libxcb-xinput\.so|libxcb-res\.so|libXi\.so|libwayland-client\.so'

# How many connections process PID has to the X server of DISPLAY: its
# sockets whose peer is one of the server's (ss pairs each with its peer).
x_connections() {  # x_connections PID
  ss -xpn | python3 -c '
import re, sys
pid, display = sys.argv[1], re.sub(r"\.\d+$", "", sys.argv[2]).lstrip(":")
server_peers, mine = set(), set()
for line in sys.stdin:
    f = line.split()
    if len(f) < 8:
        continue
    if f[4].endswith("/tmp/.X11-unix/X" + display):
        server_peers.add(f[7])
    if "pid=" + pid + "," in line:
        mine.add(f[5])
print(len(mine & server_peers))' "$1" "$DISPLAY"
}

icon_shown() {  # polls up to five seconds for the icon's window
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Quillet": ("quillet"' && { echo yes; return; }
    sleep 0.1
  done
  echo no
}

# A program folder of its own, with the watch's module as CASE says:
# absent, garbage, a library without the entry point, or the real one.
make_folder() {  # make_folder CASE DIR
  mkdir -p "$2"
  local file
  for file in quillet libquillet-desktop.so libquillet-sound.so libqllink.so quillet5.hlp; do
    [[ -e "$program_dir/$file" ]] && cp "$program_dir/$file" "$2/"
  done
  case $1 in
    absent) ;;
    garbage) printf 'not a library\n' >"$2/libquillet-watch.so" ;;
    no-entry) cp "$program_dir/libquillet-sound.so" "$2/libquillet-watch.so" ;;
    real) cp "$program_dir/libquillet-watch.so" "$2/" ;;
  esac
}

# CASE  NOTICE LINES  WATCH LIBRARIES LOADED  X CONNECTIONS  WHAT THE NOTICE NAMES
# Without the module only the toolkit's own connection stays: the one kept
# for the watch would have the X server hold every window's events unread.
cases=(
  "absent   1 0 =1 cannot load libquillet-watch.so"
  "garbage  1 0 =1 libquillet-watch.so"
  "no-entry 1 0 =1 libquillet-watch.so has no entry point quillet_watch_sources"
  "real     0 1 >1 -"
)
for row in "${cases[@]}"; do
  read -r name want_notices want_loaded want_x want_text <<<"$row"
  folder=$state/$name
  make_folder "$name" "$folder"
  "$folder/quillet" >"$state/$name.log" 2>&1 &
  pid=$!
  check "$name: the icon shows" yes "$(icon_shown)"
  # Long enough for the module's load on the turn after the icon.
  sleep 2
  check "$name: Quillet runs on" 0 "$(kill -0 $pid 2>/dev/null; echo $?)"
  notices=$(grep -c '^quillet: no program or button sounds: ' "$state/$name.log")
  check "$name: notices of no program or button sounds" "$want_notices" "$notices"
  if [[ "$want_text" != - ]]; then
    notice=$(grep '^quillet: no program or button sounds: ' "$state/$name.log")
    check "$name: the notice names the module ($want_text)" yes \
      "$([[ "$notice" == *"$want_text"* ]] && echo yes || echo "no: $notice")"
  fi
  loaded=$(grep -Ec "$watch_libraries" "/proc/$pid/maps" 2>/dev/null)
  check "$name: the watch's libraries loaded" "$want_loaded" "$([[ ${loaded:-0} -gt 0 ]] && echo 1 || echo 0)"
  x=$(x_connections $pid)
  if [[ $want_x == =* ]]; then
    check "$name: X connections" "${want_x#=}" "$x"
  else
    check "$name: X connections more than ${want_x#>}" yes "$([[ $x -gt ${want_x#>} ]] && echo yes || echo "no: $x")"
  fi
  kill -TERM $pid
  wait $pid
  check "$name: SIGTERM ends it cleanly" 0 $?
done

if ((failures > 0)); then
  echo "$failures check(s) failed; logs:"
  for log in "$state"/*.log; do echo "== $log"; cat "$log"; done
  exit 1
fi
echo "all checks passed"
