#!/usr/bin/env bash
# The real program under Xvfb against the simulated site, driven as a guard would with the
# keyboard (xdotool): sign in, the list, a picture page, the filter, an exit
# with the camera's picture, F1, a snapshot and back to the video, and the close button.
set -euo pipefail
E2E_NAME=e2e
source "$(dirname "$0")/lib.sh"

start_site --relay-port 0 --rtsp-port 0
provision
start_screen
start_program
sign_in
sleep 4 # the three players start and the pictures come
import -window root "$ARTIFACTS/e2e-main-screen.png"

# A picture page of the first visitor, and back with Escape.
open_first_picture
wait_for "picture vst/C2/4711" 1 10
sleep 1
import -window root "$ARTIFACTS/e2e-picture-page.png"
key Escape
sleep 0.5

# The filter, then the exit of the only visitor left, from the keyboard.
key F2
xdotool type --delay 30 "Ruiz"
sleep 0.5
# The clear control, the two pictures, then "Reg. salida".
key Tab Tab Tab Tab Return
wait_for "^exit 4711 [1-9]" 1 40
for _ in $(seq 50); do grep -q "Salida de la visita 4711: registrada, imagen de [1-9][0-9]* bytes" "$work/app.log" && break; sleep 0.1; done
grep -q "Salida de la visita 4711: registrada, imagen de [1-9][0-9]* bytes" "$work/app.log" || fail "no audit line for the exit"
fetches=$(saw "request GET vst2")
wait_for "request GET vst2" $((fetches)) 5

# F1 fetches the list again.
before=$(saw "request GET vst2")
key F1
wait_for "request GET vst2" $((before + 1)) 10

# A snapshot, then back to the video.
snapshots=$(saw "^snapshot 200")
ask_snapshot
wait_for "^snapshot 200" $((snapshots + 1)) 15
sleep 1.5
import -window root "$ARTIFACTS/e2e-snapshot.png"
close_snapshot
sleep 1
import -window root "$ARTIFACTS/e2e-back-to-video.png"

close_program
echo "PASS"
