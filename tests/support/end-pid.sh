# How the session scripts end a process they started, sourced by each.

# quillet_end_pid PID: SIGTERM, two and a half seconds to end, then SIGKILL;
# nothing for an empty PID or a process already gone.
quillet_end_pid() {
  local pid=$1 i
  [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
  return 0
}
