#!/usr/bin/env bash
# The real program under Xvfb against the simulated site, driven as a guard would with the
# keyboard and the mouse (xdotool): sign in, the list, a picture page, the filter, an exit
# with the camera's picture, F1, a snapshot and back to the video, and the close button.
# It runs in a network namespace of its own, so that the site server's fixed port 10002 is
# free whatever else runs on the machine. The screenshots stay in the build's artifacts.
set -euo pipefail

if [[ -z "${RESIDENCIAL_E2E_INNER:-}" ]]; then
  if ! unshare --net true 2>/dev/null; then
    echo "SKIP: no network namespace here (needs root)"; exit 0
  fi
  exec env RESIDENCIAL_E2E_INNER=1 unshare --net "$BASH" "$0" "$@"
fi
ip link set lo up

BUILD=${RESIDENCIAL_BUILD_DIR:?}
ARTIFACTS="$BUILD/artifacts"
mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  import -window root "$ARTIFACTS/e2e-failure.png" 2>/dev/null || true
  echo "--- site:"; cat "$work/sim.out" || true
  echo "--- program:"; tail -n 40 "$work/app.log" || true
  exit 1
}

# The simulated site, on the program's own port.
"$BUILD/tools/site-sim/site-sim" --state-dir "$work/site" --api-port 10002 --relay-port 0 --rtsp-port 0 \
  --report-exits --report-pictures --report-requests >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/sim.out" || fail "the simulated site did not start"
setting() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/site/site.json" "$1"; }
saw() { grep -c -- "$1" "$work/sim.out" || true; }
wait_for() { # PATTERN COUNT SECONDS
  for _ in $(seq $((10 * $3))); do (( $(saw "$1") >= $2 )) && return 0; sleep 0.1; done
  fail "waited for '$1' x$2"
}

# The installation: keys in the credential store, the site's certificate trusted.
mkdir -p "$work/app"
(cd "$work/app" && printf '%s\n%s\n' "$(setting apiKey)" "$(setting loginKey)" |
  "$BUILD/tools/provision/residencial-salida-provision" --certificate "$work/site/site-cert.pem" >/dev/null 2>&1) ||
  fail "provisioning"

# A virtual screen.
display=""
for n in $(seq 120 199); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n $display ]] || fail "no free display"
Xvfb "$display" -screen 0 1366x860x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

(cd "$work/app" && env -u QT_QPA_PLATFORM "$BUILD/src/residencial-salida" >"$work/app.log" 2>&1; echo $? >"$work/status") &
pids+=($!)
window=$(xdotool search --sync --name "Lumeq Residencial Salida" | head -n 1)
[[ -n $window ]] || fail "no window"
xdotool windowmove "$window" 0 0 windowsize --sync "$window" 1280 800 windowfocus --sync "$window"
sleep 1.5 # the sign-in page and its first frame

click() { xdotool mousemove --sync "$1" "$2" click 1; }
key() { xdotool key --clearmodifiers "$@"; }

# Sign in: the five settings, Enter.
xdotool type --delay 20 "127.0.0.1"; key Tab
xdotool type --delay 20 "$(setting rtspPort)"; key Tab
xdotool type --delay 20 "$(setting cameraUser)"; key Tab
xdotool type --delay 20 "$(setting cameraPassword)"; key Tab Tab
xdotool type --delay 20 "$(setting relayPort)"; key Return
wait_for "request POST LgniC" 1 40
wait_for "request GET vst2" 1 20
sleep 4 # the three players start and the pictures come
import -window root "$ARTIFACTS/e2e-main-screen.png"

# A picture page of the first visitor, and back with Escape.
click 66 200
wait_for "picture vst/C2/4711" 1 10
sleep 1
import -window root "$ARTIFACTS/e2e-picture-page.png"
key Escape
sleep 0.5

# The filter, then the exit of the only visitor left, from the keyboard.
key F2
xdotool type --delay 30 "Ruiz"
sleep 0.5
key Tab Tab Return
wait_for "^exit 4711 [1-9]" 1 20
fetches=$(saw "request GET vst2")
wait_for "request GET vst2" $((fetches)) 5

# F1 fetches the list again.
before=$(saw "request GET vst2")
key F1
wait_for "request GET vst2" $((before + 1)) 10

# A snapshot, then back to the video.
snapshots=$(saw "^snapshot 200")
click 1248 260
wait_for "^snapshot 200" $((snapshots + 1)) 15
sleep 1.5
import -window root "$ARTIFACTS/e2e-snapshot.png"
click 1178 118
sleep 1
import -window root "$ARTIFACTS/e2e-back-to-video.png"

# The close button ends the program with status 0.
click 1255 40
for _ in $(seq 50); do [[ -s $work/status ]] && break; sleep 0.1; done
[[ -s $work/status ]] || fail "the program did not end"
status=$(cat "$work/status")
[[ $status == 0 ]] || fail "the program ended with $status"
if grep -q -- "$(setting cameraPassword)" "$work/app.log"; then fail "the camera password reached the log"; fi
echo "PASS"
