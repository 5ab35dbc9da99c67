#!/usr/bin/env bash
# A shift's failures with a screen reader attached: the program with its accessibility
# bridge on, and an AT-SPI client that reads every element each event names and walks the
# whole tree, while the camera goes away and comes back, freezes, and the site server
# freezes during an exit. The program must live through it all, still answer the client,
# and end cleanly. Each round repeats the flows; pooled rows, dialogs and pages come and
# go under the client's questions.
set -euo pipefail
E2E_NAME=e2e-shift
source "$(dirname "$0")/lib.sh"
# Enough rounds that a fault seen once in three shifts of three rounds shows here.
ROUNDS=${SHIFT_ROUNDS:-6}
# What a reused block of memory held shows as garbage at once instead of passing unseen
# (for a build without the sanitizer's own allocator).
export MALLOC_PERTURB_=204

# The site server, and the camera apart from it (a second simulated site with the same
# camera account), so that each can fail on its own.
# Generated visitors, two exits a round: the plate of visitor N is unique in the list.
start_site --relay-port 20080 --rtsp-port 20554 --visitors 40
cp -r "$work/site" "$work/camera"
RTSP_PORT=10554
RELAY_PORT=10080
start_camera() {
  "$BUILD/tools/site-sim/site-sim" --state-dir "$work/camera" --api-port 0 \
    --relay-port $RELAY_PORT --rtsp-port $RTSP_PORT --report-requests >>"$work/camera.out" 2>&1 &
  camera_pid=$!
  pids+=($camera_pid)
  for _ in $(seq 100); do (( $(grep -c '^ready' "$work/camera.out") >= $1 )) && return 0; sleep 0.1; done
  fail "the camera did not start"
}
camera_saw() { grep -c -- "$1" "$work/camera.out" || true; }
start_camera 1
provision
start_screen

# The accessibility bus of this session, and the bridge on whatever the desktop says.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_program
/usr/bin/python3 "$(dirname "$0")/atspi_reader.py" residencial 600 >"$work/reader.out" 2>&1 &
reader=$!
pids+=($reader)
for _ in $(seq 100); do grep -q '^ready' "$work/reader.out" && break; sleep 0.1; done
grep -q '^ready' "$work/reader.out" || { cat "$work/reader.out"; fail "the accessibility client did not start"; }
# And a client that keeps libatspi's own cache of the tree and walks what shows, as Orca
# does: it asks about objects the program may have let go since it last looked.
/usr/bin/python3 "$(dirname "$0")/atspi_reader.py" residencial 900 cached >"$work/cached.out" 2>&1 &
cached=$!
pids+=($cached)
for _ in $(seq 100); do grep -q '^ready' "$work/cached.out" && break; sleep 0.1; done

sign_in
sleep 3

# Exit of the visitor with PLATE, found with the filter, from the keyboard.
exit_of() {
  key F2 ctrl+a
  xdotool type --delay 30 "$1"
  sleep 0.5
  key Tab Tab Tab Tab Return # the clear control, the two pictures, "Reg. salida"
}
clear_filter() { key F2 ctrl+a BackSpace; sleep 0.3; }

plate_of() { printf '%s%s-%04d' "$(printf "\\x$(printf %x $((65 + $1 % 26)))")" A "$1"; }
next=1
for round in $(seq "$ROUNDS"); do
  echo "round $round"
  # The main screen at rest, read over and over.
  sleep 2; alive

  # A picture page, and back.
  open_first_picture; sleep 1; key Escape; sleep 0.5; alive

  # The camera goes away: the views fail and retry, a snapshot fails, an exit goes
  # without its picture.
  kill "$camera_pid"; wait "$camera_pid" 2>/dev/null || true
  sleep 3; alive
  ask_snapshot; sleep 3; alive
  exit_of "$(plate_of $next)"
  wait_for "^exit $((100000 + next)) 0" 1 30
  next=$((next + 1))
  sleep 1; clear_filter; alive

  # It comes back, and plays again.
  clients=$(camera_saw "^rtsp-clients [1-9]")
  start_camera $((round + 1))
  for _ in $(seq 150); do (( $(camera_saw "^rtsp-clients [1-9]") > clients )) && break; sleep 0.1; done
  sleep 2; alive

  # The camera freezes during a snapshot and an exit: both wait for it, then go on.
  kill -STOP "$camera_pid"
  exit_of "$(plate_of $next)"
  sleep 3; kill -CONT "$camera_pid"
  wait_for "^exit $((100000 + next)) " 1 60
  next=$((next + 1))
  sleep 1; clear_filter; alive

  # The filter typed and cleared, rows pooled and shown again.
  for needle in Calle Av Priv zz ""; do key F2 ctrl+a; xdotool type --delay 10 "$needle" 2>/dev/null || true; sleep 0.3; done
  clear_filter; alive
done

# The site server freezes during an exit past the reply limit: the outcome is unknown,
# the booth keeps the exit and says so, and once the server answers the list comes again
# (the booth looks there before it sends anything again).
kill -STOP "$site_pid"
exit_of "$(plate_of $next)"
# Its outcome is told once the reply limit has passed (40 s), however late the machine made
# the request leave: unknown, and kept at the booth.
for _ in $(seq 900); do grep -q "Salida de la visita $((100000 + next)): sin confirmar" "$work/app.log" && break; sleep 0.1; done
grep -q "Salida de la visita $((100000 + next)): sin confirmar" "$work/app.log" || fail "the exit's outcome was never told"
sleep 0.5; alive
import -window root "$ARTIFACTS/e2e-shift-unknown-exit.png"
fetches=$(saw "request GET vst2")
kill -CONT "$site_pid"
# The site reads what it had been sent; the list comes within the first try, 5 s after.
wait_for "^exit $((100000 + next)) " 1 30
key Escape; sleep 0.5
wait_for "request GET vst2" $((fetches + 1)) 30
clear_filter; sleep 2; alive

grep -q '^read .*nodes=[1-9]' "$work/reader.out" || { cat "$work/reader.out"; fail "the client read nothing"; }
kill -0 "$reader" 2>/dev/null || { cat "$work/reader.out"; fail "the accessibility client ended early"; }
kill -0 "$cached" 2>/dev/null || { cat "$work/cached.out"; fail "the caching accessibility client ended early"; }
grep -q '^read .*nodes=[1-9]' "$work/cached.out" || { cat "$work/cached.out"; fail "the caching client read nothing"; }
# What a screen reader tells the guard without being asked: the window by its name, and
# each exit and failed snapshot as an alert.
grep -q '^heard frame: Lumeq Residencial Salida' "$work/reader.out" || { cat "$work/reader.out"; fail "the window is not a named frame"; }
grep -q '^heard alert: Salida registrada' "$work/reader.out" || { cat "$work/reader.out"; fail "no exit was announced"; }
grep -q '^heard alert: No se pudo obtener la imagen de la cámara' "$work/reader.out" || { cat "$work/reader.out"; fail "no failed snapshot was announced"; }
grep '^heard' "$work/reader.out" | sort -u | head -n 20
tail -n 1 "$work/reader.out"
close_program
echo "PASS"
