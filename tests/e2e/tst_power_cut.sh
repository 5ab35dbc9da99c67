#!/usr/bin/env bash
# A night with a power cut: the booth's PC is back before the site server. The real program,
# started while the site's API refuses every connection, signs in on the camera alone and
# opens the main screen on the list an earlier run kept; an exit pressed waits at the booth,
# a car not on the list is kept without being sent. The server back, the program signs in by
# itself within 15 s and sends the waiting exit once. Then, offline again, the program is
# killed and started again: the same list, the same waiting exit, sent once when the server
# is back. Read as a screen reader reads it.
set -euo pipefail
E2E_NAME=power-cut
source "$(dirname "$0")/lib.sh"

start_site --relay-port 0 --rtsp-port 0
provision
start_screen
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# What a screen reader finds now; the program may take a moment to be on the bus after a start.
screen() {
  for _ in $(seq 20); do
    /usr/bin/python3 "$(dirname "$0")/atspi_texts.py" residencial >"$work/screen.txt" 2>&1 && return 0
    sleep 0.5
  done
}
logged() { grep -c -- "$1" "$work/app.log" || true; }
wait_logged() { # PATTERN COUNT SECONDS
  for _ in $(seq $((10 * $3))); do (( $(logged "$1") >= $2 )) && return 0; sleep 0.1; done
  fail "waited for '$1' x$2 in the program's log"
}
stop_api() { local n; n=$(saw "^stopped"); kill -USR1 "$site_pid"; wait_for "^stopped" $((n + 1)) 5; }
start_api() { local n; n=$(saw "^started"); kill -USR2 "$site_pid"; wait_for "^started" $((n + 1)) 5; }
# The five settings and Enter, with no server to see the sign-in: done once the main screen
# is up on the kept list.
sign_in_offline() {
  local before
  before=$(logged "Lista guardada en la caseta: ")
  xdotool type --delay 20 "127.0.0.1"; key Tab
  xdotool type --delay 20 "$(setting rtspPort)"; key Tab
  xdotool type --delay 20 "$(setting cameraUser)"; key Tab
  xdotool type --delay 20 "$(setting cameraPassword)"; key Tab Tab
  xdotool type --delay 20 "$(setting relayPort)"; key Return
  wait_logged "Lista guardada en la caseta: " $((before + 1)) 40
  sleep 1
}
press_exit() { # PLATE: the only visitor with it, from the keyboard
  key F2 ctrl+a
  xdotool type --delay 10 "$1"
  sleep 0.4
  key Tab Tab Tab Tab Return # the clear control, the two pictures, "Reg. salida"
}

# An earlier run, with the server there: its list is kept.
start_program
sign_in
sleep 2
close_program
rm -f "$work/status"

# The cut: the server away, the program started again.
stop_api
start_program
sign_in_offline
screen
grep -qP "^label\tSin conexión con el servidor: lista de las [0-9:]+ [AP]M\. Las salidas se guardan en la caseta y se envían solas\." "$work/screen.txt" ||
  { cat "$work/screen.txt"; fail "the header does not say the booth works without its server"; }
grep -q "Ana Ruiz Delgado" "$work/screen.txt" || { cat "$work/screen.txt"; fail "the kept list is not shown"; }
(( $(saw "request POST LgniC") == 1 )) || fail "the sign-in reached the server"

# An exit meanwhile: it waits, its row says so.
press_exit "ABC-123"
wait_logged "Salida de la visita 4711: no enviada" 1 30
sleep 0.5
screen
grep -q "Salida pendiente de envío" "$work/screen.txt" || { cat "$work/screen.txt"; fail "the waiting exit's row is not marked"; }
# A car not on the list.
key Escape F5
sleep 0.5
xdotool type --delay 20 "RWW-222-B"; key Tab
xdotool type --delay 20 "Camioneta blanca"; key Return
wait_logged "Salida sin lista: guardada en la bitácora" 1 30
sleep 0.5
import -window root "$ARTIFACTS/offline-waiting.png"

# The server back: signed in by itself within 15 s, the waiting exit sent once.
start_api
wait_logged "Conectado con el servidor del sitio" 1 15
wait_for "^exit 4711 [1-9]" 1 15
sleep 1
screen
grep -qP "^label\tLista actualizada " "$work/screen.txt" || { cat "$work/screen.txt"; fail "the header does not show the list's time again"; }
(( $(grep -c "^exit 4711 " "$work/sim.out") == 1 )) || fail "the waiting exit was registered more than once"
import -window root "$ARTIFACTS/offline-back.png"

# Offline again; an exit waits; the program killed and started again, still offline.
sleep 1 # the list taken since the return is kept
stop_api
press_exit "XYZ987"
wait_logged "Salida de la visita 4712: no enviada" 1 30
kill -KILL "$(cat "$work/app.pid")"
for _ in $(seq 50); do [[ -s $work/status ]] && break; sleep 0.1; done
rm -f "$work/status"
start_program
sign_in_offline
wait_logged "1 salida(s) pendiente(s) de envío en la bitácora" 1 10
screen
grep -q "Sin conexión con el servidor: lista de las" "$work/screen.txt" || { cat "$work/screen.txt"; fail "the restarted program is not on the kept list"; }
if grep -q "Ana Ruiz Delgado" "$work/screen.txt"; then fail "the kept list is not the one taken last"; fi
start_api
wait_for "^exit 4712 [1-9]" 1 20
(( $(grep -c "^exit 4712 " "$work/sim.out") == 1 )) || fail "the exit kept across the restart was registered more than once"
# Nothing else reached the site: no exit sent twice, none for the car not on the list.
if grep -q "^exit-not-found" "$work/sim.out"; then fail "an exit was sent that the site did not have"; fi
(( $(grep -c "^exit " "$work/sim.out") == 2 )) || fail "the site registered other exits than the two"

close_program
echo "PASS"
