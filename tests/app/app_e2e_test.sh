#!/usr/bin/env bash
# Quillet on a real headless desktop: the first start shows the icon, a second
# start hands off and ends, the icon hidden at the last close stays hidden
# until a second start wakes it, and closing (SIGTERM, as at the session's
# end) writes "Hide".
#   app_e2e_test.sh QUILLET_BINARY
set -u
quillet=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
in_desktop quillet-e2e -- "$@"

export QUILLET_HOME=$state/home

# The map state of the icon window ("IsViewable", "IsUnMapped"), polled until
# it is WANT or five seconds pass.
icon_state() {
  local want=$1 got="" id
  for _ in $(seq 50); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Quillet": \("quillet"/ {print $1; exit}')
    got=IsUnMapped
    [[ -n "$id" ]] && got=$(xwininfo -id "$id" 2>/dev/null | awk '/Map State:/ {print $3}')
    [[ "$got" == "$want" ]] && break
    sleep 0.1
  done
  echo "$got"
}

# 1. First start: the icon shows; a second start ends at once with status 0.
"$quillet" >"$state/first.log" 2>&1 &
first=$!
check "first start shows the icon" IsViewable "$(icon_state IsViewable)"
"$quillet" >"$state/second.log" 2>&1
check "a second start ends with status 0" 0 $?
check "the first copy still runs" 0 "$(kill -0 $first 2>/dev/null; echo $?)"
kill -TERM $first
wait_exit $first
check "SIGTERM ends the program cleanly" 0 $?
check "closing with the icon shown writes Hide=0" $'[Quillet]\nHide=0' "$(cat "$QUILLET_HOME/win.ini" 2>/dev/null)"

# 2. Hidden at the last close: it starts hidden; a second start shows it.
printf '[Quillet]\nHide=-1\n' >"$QUILLET_HOME/win.ini"
"$quillet" >"$state/third.log" 2>&1 &
third=$!
sleep 1
check "Hide=-1 starts with the icon hidden" IsUnMapped "$(icon_state IsUnMapped)"
kill -TERM $third
wait_exit $third
check "closing while hidden writes Hide=-1" $'[Quillet]\nHide=-1' "$(cat "$QUILLET_HOME/win.ini")"

"$quillet" >"$state/fourth.log" 2>&1 &
fourth=$!
sleep 1
"$quillet" >/dev/null 2>&1
check "a second start shows the hidden icon" IsViewable "$(icon_state IsViewable)"
kill -TERM $fourth
wait_exit $fourth
check "closing after the wake-up writes Hide=0" $'[Quillet]\nHide=0' "$(cat "$QUILLET_HOME/win.ini")"

# 3. Copies started at the same moment: exactly one stays.
pids=()
for i in 1 2 3 4 5 6; do "$quillet" >"$state/race$i.log" 2>&1 & pids+=($!); done
sleep 2
running=0
for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
check "of six copies started at once, one stays" 1 $running
for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait_exit "$pid" >/dev/null; done

# 4. Without a desktop session it says so in one line and writes nothing.
rm -f "$QUILLET_HOME/win.ini"
out=$(env -u DISPLAY XDG_RUNTIME_DIR="$state/other-runtime" "$quillet" 2>&1)
check "no desktop: one clear line" "1" "$(printf '%s\n' "$out" | grep -c 'no desktop session')"
check "no desktop: nothing written" "" "$(ls "$QUILLET_HOME")"

# 5. A WAYLAND_DISPLAY or a DISPLAY on which nothing answers gives one line
# and status 1, not the toolkit's abort.
out=$(env -u DISPLAY WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR="$state/other-runtime" timeout 20 "$quillet" 2>&1)
status=$?
check "dead Wayland display: status 1" 1 $status
check "dead Wayland display: one line" "1 1" "$(printf '%s\n' "$out" | wc -l) $(printf '%s\n' "$out" | grep -c 'no Wayland compositor answers on WAYLAND_DISPLAY=wayland-0')"
# Other desktops run beside this one, so the dead display is one with no
# server socket at the moment of asking.
dead=900
while [[ -e /tmp/.X11-unix/X$dead || -e /tmp/.X$dead-lock ]]; do dead=$((dead + 1)); done
out=$(DISPLAY=:$dead XDG_RUNTIME_DIR="$state/other-runtime" timeout 20 "$quillet" 2>&1)
status=$?
check "dead display: status 1" 1 $status
check "dead display: one line" "1 1" "$(printf '%s\n' "$out" | wc -l) $(printf '%s\n' "$out" | grep -c "no X server answers on DISPLAY=:$dead")"
check "dead display: nothing written" "" "$(ls "$QUILLET_HOME")"
# A live server asked for a screen it does not have.
out=$(DISPLAY=${DISPLAY%.*}.7 XDG_RUNTIME_DIR="$state/other-runtime" timeout 20 "$quillet" 2>&1)
status=$?
check "missing screen: status 1" 1 $status
check "missing screen: one line" "1 1" "$(printf '%s\n' "$out" | wc -l) $(printf '%s\n' "$out" | grep -c 'has no screen 7')"
check "missing screen: nothing written" "" "$(ls "$QUILLET_HOME")"

# 6. No sound server: said once on standard error while the program runs on
# and keeps trying.
PULSE_SERVER=unix:$state/no-such-server "$quillet" 2>"$state/no-sound.err" &
nosound=$!
check "no sound server: the icon shows" IsViewable "$(icon_state IsViewable)"
sleep 3
check "no sound server: still running" 0 "$(kill -0 $nosound 2>/dev/null; echo $?)"
kill -TERM $nosound
wait_exit $nosound >/dev/null
check "no sound server: said once" 1 "$(grep -c 'no sound server answers' "$state/no-sound.err")"

for log in "$state"/*.log; do
  if grep -qiE 'error|fatal|abort' "$log"; then echo "--- $log"; cat "$log"; fi
done
echo "$failures failed"
exit $((failures > 0))
