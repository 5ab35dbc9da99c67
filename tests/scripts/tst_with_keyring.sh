#!/usr/bin/env bash
# Two private keyrings side by side, as the tests beside a running demo: ending one leaves
# the other running, and each one's daemon ends with it.
set -euo pipefail
# Started from inside a private keyring (the test run), each call makes its own.
unset RESIDENCIAL_KEYRING_INNER
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
beside=""
cleanup() {
  [[ -n $beside ]] && kill "$beside" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The pid of the daemon that serves the Secret Service on the calling command's bus.
daemon_pid='dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "/uint32/ {print \$2}"'

"$root/scripts/with-keyring" bash -c "$daemon_pid > '$work/beside.pid'
  for _ in \$(seq 600); do [[ -e '$work/stop' ]] && break; sleep 0.1; done" &
beside=$!
for _ in $(seq 100); do [[ -s $work/beside.pid ]] && break; sleep 0.1; done
pid=$(cat "$work/beside.pid")
[[ -n $pid ]] && kill -0 "$pid" || { echo "FAIL: the first keyring did not start"; exit 1; }

"$root/scripts/with-keyring" bash -c "$daemon_pid > '$work/own.pid'"
own=$(cat "$work/own.pid")
sleep 0.3
kill -0 "$pid" 2>/dev/null || { echo "FAIL: ending one keyring stopped the other (pid $pid)"; exit 1; }
if kill -0 "$own" 2>/dev/null; then echo "FAIL: the ended keyring's daemon (pid $own) is still running"; exit 1; fi

touch "$work/stop"
wait "$beside" 2>/dev/null || true
beside=""
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "FAIL: the first keyring's daemon outlived it"; exit 1; fi
echo "PASS"
