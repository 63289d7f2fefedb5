#!/usr/bin/env bash
# The soak's phase of real clicks: a GTK 3 program's push button clicked many
# times on a headless desktop, seen through the Linux watch by Quillet itself
# (which plays the button's sound) and by quillet-watch at once. It passes
# when both saw the clicks and neither one's private memory grew by more than
# LIMIT_KIB after a warm-up of a tenth of the clicks.
#   clicks_soak.sh QUILLET QUILLET_WATCH [CLICKS] [LIMIT_KIB]
set -u
quillet=$1
watch=$2
clicks=${3:-20000}
limit_kib=${4:-256}
here=$(cd "$(dirname "$0")" && pwd)
programs=$here/../watch/programs
# shellcheck source=../support/script-steps.sh
source "$here/../support/script-steps.sh"
in_desktop quillet-clicks --sound -- "$@"
for tool in sox xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done
if ! /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); gi.require_version("Atspi", "2.0")' 2>/dev/null; then
  echo "SKIP: python3-gi with GTK 3 and Atspi is missing"
  exit 0
fi

# The private memory (heap, stacks, anonymous maps) is what a per-click
# holder grows. The shared handle table is left out: every click's control
# takes the next handle, which touches the mapped table page by page, but
# that stops at its fixed size.
rss_kib() { awk '/^RssAnon:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

export QUILLET_HOME=$state/home
mkdir -p "$QUILLET_HOME"
sox -n -r 48000 -c 1 -b 16 "$state/push.wav" synth 0.05 sine 660 vol 0.5
printf '[push]\nSound=%s/push.wav\n' "$state" >"$QUILLET_HOME/quillet.ini"

/usr/bin/python3 "$programs/gtk3_app.py" &
app=$!
sleep 2
# The watch's log names every press it sees: the count shows the clicks
# reached Quillet's own watch.
QUILLET_WATCH_DEBUG=1 "$quillet" >"$state/quillet.log" 2>&1 &
program=$!
"$watch" >"$state/watch.trace" 2>"$state/watch.log" &
watcher=$!
sleep 3
read -r x y < <(/usr/bin/python3 "$programs/atspi_probe.py" "$app" Push 20)
if [[ -z "${x:-}" || "$x" -lt 0 ]]; then
  echo "FAIL: the test program's Push button was not found"
  kill $program $watcher $app
  exit 1
fi
xdotool mousemove "$x" "$y"

warm_up=$((clicks / 10))
xdotool click --repeat "$warm_up" --delay 2 1
sleep 1
quillet_warm=$(rss_kib $program)
watch_warm=$(rss_kib $watcher)
done_clicks=0
while ((done_clicks < clicks)); do
  xdotool click --repeat 1000 --delay 2 1
  done_clicks=$((done_clicks + 1000))
  [[ -n "${VERBOSE:-}" ]] && echo "after $done_clicks: quillet $(rss_kib $program) KiB, quillet-watch $(rss_kib $watcher) KiB"
done
sleep 3
quillet_end=$(rss_kib $program)
watch_end=$(rss_kib $watcher)
kill -TERM $program $watcher
wait $program $watcher 2>/dev/null
kill $app

total=$((warm_up + clicks))
quillet_seen=$(grep -c 'press at' "$state/quillet.log")
watch_seen=$(grep -c '^command' "$state/watch.trace")
echo "clicks: $total; seen by quillet $quillet_seen, by quillet-watch $watch_seen;" \
  "growth after warm-up: quillet $((quillet_end - quillet_warm)) KiB ($quillet_warm to $quillet_end)," \
  "quillet-watch $((watch_end - watch_warm)) KiB ($watch_warm to $watch_end); limit $limit_kib KiB"
status=0
# Clicks this quick can outrun the watch's reading of them, which drops a
# press it is too late for; what counts here is that they went through.
if ((quillet_seen < total / 2 || watch_seen < total / 2)); then
  echo "FAIL: the clicks did not reach the watch"
  status=1
fi
if ((quillet_end - quillet_warm > limit_kib)); then
  echo "FAIL: quillet grew by more than $limit_kib KiB"
  status=1
fi
if ((watch_end - watch_warm > limit_kib)); then
  echo "FAIL: quillet-watch grew by more than $limit_kib KiB"
  status=1
fi
exit $status
