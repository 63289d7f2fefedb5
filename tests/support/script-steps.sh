# The steps the tests' shell scripts share, sourced by each after it has set
# -u: its checks counted in $failures, a program's end awaited, and the
# script run again on a private headless desktop of its own.

_quillet_steps_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

failures=0
ok() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then ok "$1"; else fail "$1: expected [$2], got [$3]"; fi
}

# wait_exit PID: waits up to five seconds for the program to end and returns
# its status; then kills it and returns 99.
wait_exit() {
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }; sleep 0.1; done
  kill -KILL "$1"; wait "$1"; return 99
}

# in_desktop PREFIX [--wm] [--sound] -- ARGS...: the first step of a desktop
# test, called with the script's own arguments as ARGS.
# Outside a desktop it makes a state folder /tmp/PREFIX-XXXXXX (or takes the
# one QUILLET_TEST_STATE names), runs the script again with ARGS on a private
# headless desktop (desktop-session.sh run STATE/desktop with the options),
# and exits with the script's status. The desktop's processes write into the
# folder until they have stopped, so this outer run removes it after that,
# unless KEEP is set.
# Inside the desktop it sets $state to that folder, and where the desktop
# could not be brought up (with --sound, or has no sound server) says SKIP
# with the reason and exits 0.
in_desktop() {
  local prefix=$1 options=() sound=0
  shift
  while (($#)) && [[ "$1" != -- ]]; do
    [[ "$1" == --sound ]] && sound=1
    options+=("$1")
    shift
  done
  shift
  if [[ "${QUILLET_IN_DESKTOP:-}" != 1 ]]; then
    local status
    state=${QUILLET_TEST_STATE:-$(mktemp -d "/tmp/$prefix-XXXXXX")}
    QUILLET_IN_DESKTOP=1 QUILLET_TEST_STATE=$state \
      bash "$_quillet_steps_here/desktop-session.sh" run "$state/desktop" "${options[@]}" -- bash "$0" "$@"
    status=$?
    [[ -n "${KEEP:-}" ]] || rm -rf "$state"
    exit $status
  fi
  state=$QUILLET_TEST_STATE
  if ((sound)) && [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" ]]; then
    echo "SKIP: no headless desktop with a sound server: ${QUILLET_DESKTOP_ERROR:-unknown}"
    exit 0
  fi
  if [[ -z "${DISPLAY:-}" ]]; then
    echo "SKIP: no headless desktop: ${QUILLET_DESKTOP_ERROR:-unknown}"
    exit 0
  fi
}
