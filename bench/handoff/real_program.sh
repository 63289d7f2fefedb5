#!/usr/bin/env bash
# The real program's hand-off: a second `quillet`, exec to exit, against
# /bin/true and against a first start (exec until its icon is on the screen),
# interleaved in one run on a private headless desktop.
#   bench/handoff/real_program.sh BUILD/bin/quillet [ROUNDS]
# Targets: a second start within 20 ms, and within 0.2 x a first start.
set -u
quillet=$(readlink -f "$1")
rounds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
if [[ "${QUILLET_IN_DESKTOP:-}" != 1 ]]; then
  state=$(mktemp -d /tmp/quillet-handoff-XXXXXX)
  QUILLET_IN_DESKTOP=1 bash "$here/../../tests/support/desktop-session.sh" run "$state" -- bash "$0" "$@"
  rc=$?; rm -rf "$state"; exit $rc
fi
[[ -n "${DISPLAY:-}" ]] || { echo "no headless desktop: ${QUILLET_DESKTOP_ERROR:-}"; exit 1; }
export QUILLET_HOME=$(mktemp -d)

ms() {  # ms START END: milliseconds between two EPOCHREALTIME readings
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) * 1000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

true_times=() second_times=() first_times=()
for ((i = 0; i < rounds; i++)); do
  # A first start, until its icon window exists (xwininfo polls as fast as it can).
  t0=$EPOCHREALTIME
  "$quillet" >/dev/null 2>&1 &
  first=$!
  until xwininfo -name Quillet >/dev/null 2>&1; do :; done
  t1=$EPOCHREALTIME
  first_times+=("$(ms "$t0" "$t1")")

  t0=$EPOCHREALTIME; /bin/true; t1=$EPOCHREALTIME
  true_times+=("$(ms "$t0" "$t1")")
  t0=$EPOCHREALTIME; "$quillet" >/dev/null 2>&1; t1=$EPOCHREALTIME
  second_times+=("$(ms "$t0" "$t1")")

  kill -TERM $first; wait $first 2>/dev/null
done

t=$(printf '%s\n' "${true_times[@]}" | median)
s=$(printf '%s\n' "${second_times[@]}" | median)
f=$(printf '%s\n' "${first_times[@]}" | median)
echo "medians over $rounds rounds: /bin/true $t ms, second start $s ms, first start $f ms"
awk -v s="$s" -v f="$f" -v t="$t" 'BEGIN {
  printf "second start: %.1f ms (target <= 20 ms) %s\n", s, (s <= 20) ? "met" : "MISSED"
  printf "second start / first start: %.2fx (target <= 0.2x) %s\n", s / f, (s / f <= 0.2) ? "met" : "MISSED"
  printf "second start / bin/true: %.1fx\n", s / t
}'
