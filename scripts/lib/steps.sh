# Sourced by the console's scripts: one line per step, and commands whose
# output is shown only when they fail.

# Prints what is being done.
step() { printf '==> %s\n' "$*"; }

# Runs a command with its output kept aside. When it fails, prints the
# command and the end of its output on standard error and returns its status.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status)); then
    printf 'FAILED (status %d): %s\n' "$status" "$*" >&2
    tail -n 60 "$log" >&2
  fi
  rm -f "$log"
  return "$status"
}
