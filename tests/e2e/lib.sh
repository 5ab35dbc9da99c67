# Shared by the end-to-end tests: sourced, never run. The real program under Xvfb against
# the simulated site, in a network namespace of its own so that the site server's fixed
# port 10002 is free whatever else runs on the machine. Screenshots stay in the build's
# artifacts.

if [[ -z "${RESIDENCIAL_E2E_INNER:-}" ]]; then
  if ! unshare --net true 2>/dev/null; then
    # CTest reports the status as skipped (SKIP_RETURN_CODE), not as passed.
    echo "SKIP: no network namespace here (needs root)"; exit 77
  fi
  exec env RESIDENCIAL_E2E_INNER=1 unshare --net "$BASH" "$0" "$@"
fi
ip link set lo up
# A credential store of its own: the camera password's entry is named by host and user,
# and tests running beside this one write their own password under the same name.
if [[ -z "${RESIDENCIAL_E2E_KEYRING:-}" ]]; then
  exec env -u RESIDENCIAL_KEYRING_INNER RESIDENCIAL_E2E_KEYRING=1 \
    bash "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/with-keyring" "$BASH" "$0" "$@"
fi

BUILD=${RESIDENCIAL_BUILD_DIR:?}
# The program may come from another build of the same sources (the sanitizer build).
PROGRAM=${RESIDENCIAL_E2E_PROGRAM:-$BUILD/src/residencial-salida}
ARTIFACTS="$BUILD/artifacts"
mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
pids=()
cleanup() {
  # Only this test's own: the number of one that ended long ago may be another test's
  # process now (process numbers come round again within minutes on a busy machine).
  for pid in "${pids[@]}"; do
    [[ $(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ') == "$$" ]] || continue
    kill -CONT "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
E2E_NAME=${E2E_NAME:-e2e}
fail() {
  echo "FAIL: $*"
  # A screen that stopped answering is told apart from a program that did not show.
  if [[ -n ${screen_pid:-} ]]; then
    if ! kill -0 "$screen_pid" 2>/dev/null; then echo "--- the virtual screen $DISPLAY has ended"
    elif ! xdpyinfo >/dev/null 2>&1; then echo "--- the virtual screen $DISPLAY runs and does not answer"; fi
  fi
  import -window root "$ARTIFACTS/$E2E_NAME-failure.png" 2>/dev/null || true
  echo "--- site:"; tail -n 40 "$work/sim.out" || true
  echo "--- program:"; tail -n 60 "$work/app.log" || true
  exit 1
}

# The simulated site, on the program's own port. Extra options go to site-sim.
start_site() {
  "$BUILD/tools/site-sim/site-sim" --state-dir "$work/site" --api-port 10002 \
    --report-exits --report-pictures --report-requests "$@" >"$work/sim.out" 2>"$work/sim.err" &
  site_pid=$!
  pids+=($site_pid)
  for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '^ready' "$work/sim.out" || fail "the simulated site did not start"
}
setting() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/site/site.json" "$1"; }
saw() { grep -c -- "$1" "$work/sim.out" || true; }
wait_for() { # PATTERN COUNT SECONDS
  for _ in $(seq $((10 * $3))); do (( $(saw "$1") >= $2 )) && return 0; sleep 0.1; done
  fail "waited for '$1' x$2"
}

# The installation: keys in the credential store, the site's certificate trusted.
provision() {
  mkdir -p "$work/app"
  (cd "$work/app" && printf '%s\n%s\n' "$(setting apiKey)" "$(setting loginKey)" |
    "$BUILD/tools/provision/residencial-salida-provision" --certificate "$work/site/site-cert.pem" >/dev/null 2>&1) ||
    fail "provisioning"
}

# A virtual screen of this test alone. Tests beside this one look for a free display at the
# same moment: each number is claimed with a lock first (held until this test ends), or two
# tests could start their servers on one number and share one screen and one keyboard.
start_screen() {
  local display="" n
  for n in $(seq 120 199); do
    exec {screen_lock}>"/tmp/.residencial-e2e-X$n.lock"
    if flock -n "$screen_lock" && [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
      display=":$n"; break
    fi
    exec {screen_lock}>&-
  done
  [[ -n $display ]] || fail "no free display"
  Xvfb "$display" -screen 0 1366x860x24 -nolisten tcp >/dev/null 2>&1 &
  local server=$!
  screen_pid=$server
  pids+=($server)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  # Answered by this test's own server, not by one that took the number meanwhile.
  kill -0 "$server" 2>/dev/null || fail "the virtual screen $display did not start"
}

# The program, in a window of 1280×800 at the top left, focused. Its status lands in
# $work/status when it ends.
start_program() {
  # Its own pid in $work/app.pid: tests beside this one run the same program.
  (cd "$work/app" || exit 1
   env -u QT_QPA_PLATFORM "$PROGRAM" >"$work/app.log" 2>&1 &
   echo $! >"$work/app.pid"
   wait $!
   echo $? >"$work/status") &
  pids+=($!)
  window=$(timeout 60 xdotool search --sync --name "Lumeq Residencial Salida" | head -n 1 || true)
  [[ -n $window ]] || fail "no window"
  xdotool windowmove "$window" 0 0 windowsize --sync "$window" 1280 800 windowfocus --sync "$window"
  sleep 1.5 # the sign-in page and its first frame
}

key() { xdotool key --clearmodifiers "$@"; }
# Controls are reached as a guard without a mouse reaches them: F2 puts the keyboard in the
# filter; from there Tab goes to its clear control, then into the rows (each row: face,
# vehicle, "Reg. salida"), and past the rows to the two magnifiers and the close button.
# A filter that matches nobody leaves no rows to walk through.
open_first_picture() { key F2 ctrl+a BackSpace; sleep 0.3; key Tab Tab Return; }
past_the_rows() { key F2 ctrl+a; xdotool type --delay 10 "zzqq"; sleep 0.3; key Tab; }
ask_snapshot() { past_the_rows; key Tab Return; }
# The snapshot has the keyboard once it shows; its close button is next.
close_snapshot() { key Tab Return; }
alive() { [[ ! -s $work/status ]] || fail "the program ended with $(cat "$work/status")"; }

# Sign in: the five settings, Enter; done once the list has come. The camera is the site's
# own unless RTSP_PORT and RELAY_PORT name another.
sign_in() {
  local logins fetches
  logins=$(saw "request POST LgniC")
  fetches=$(saw "request GET vst2")
  xdotool type --delay 20 "127.0.0.1"; key Tab
  xdotool type --delay 20 "${RTSP_PORT:-$(setting rtspPort)}"; key Tab
  xdotool type --delay 20 "$(setting cameraUser)"; key Tab
  xdotool type --delay 20 "$(setting cameraPassword)"; key Tab Tab
  xdotool type --delay 20 "${RELAY_PORT:-$(setting relayPort)}"; key Return
  # Counted from before: a program started again signs in again.
  wait_for "request POST LgniC" $((logins + 1)) 40
  wait_for "request GET vst2" $((fetches + 1)) 20
}

# The close button ends the program with status 0, and no secret reached its log.
close_program() {
  past_the_rows
  key Tab Tab Tab Return # the two magnifiers, then the close button
  for _ in $(seq 50); do [[ -s $work/status ]] && break; sleep 0.1; done
  [[ -s $work/status ]] || fail "the program did not end"
  local status
  status=$(cat "$work/status")
  [[ $status == 0 ]] || fail "the program ended with $status"
  # The whole session's log: the audit lines are there, no secret is.
  for secret in cameraPassword apiKey loginKey; do
    if grep -qF -- "$(setting $secret)" "$work/app.log"; then fail "$secret reached the log"; fi
  done
  grep -q "Directorio de trabajo: " "$work/app.log" || fail "the log does not say where the program runs"
}
