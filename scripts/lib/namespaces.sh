# Sourced by the test scripts: the browser and installation tests run in
# private mount and pid namespaces, so that they leave the machine's own
# console, its Apache and its connections alone.

# Fails with a clear message when this machine cannot make them (a
# container without the rights to, for instance). The tests are never
# skipped for that.
require_private_namespaces() {
  if ! unshare --mount --pid --fork --mount-proc true 2>/dev/null; then
    cat >&2 <<'MSG'
ERROR: the browser and installation tests need private namespaces, and
"unshare --mount --pid --fork --mount-proc" failed here. Run the tests as
root on a machine (or in a container started with the rights, for example
"--privileged" or CAP_SYS_ADMIN) where unshare may make mount and pid
namespaces.
MSG
    return 1
  fi
}
