#!/usr/bin/env bash
# Rush hour with the site away, then back: 20 exits pressed while its API first refuses every
# connection and then is frozen (SIGSTOP), one of them registered by the site whose answer is
# lost. Each is registered exactly once, and the journal keeps its picture. Then 5 exits
# waiting when the program is killed (SIGKILL): started again and signed in, they all go,
# once each.
set -euo pipefail
E2E_NAME=outage
source "$(dirname "$0")/lib.sh"

# Visitor 100000+i has the plate of i: "BA-0001" for 1. The first exit's answer is lost.
plate() { python3 -c 'import sys; i=int(sys.argv[1]); print("%s%s-%04d" % (chr(65+i%26), chr(65+(i//26)%26), i))' "$1"; }
lost=100001
start_site --relay-port 0 --rtsp-port 0 --visitors 60 --lose-answer-of $lost
# The gate camera apart from the site, with the same user and password: only the site's
# server is frozen, the camera still gives its pictures. Its video comes from a process of
# its own, there for the sign-in (which plays it) and gone after: three decoders on a
# shared machine would only slow the test beside this one.
camera_process() { # NAME: a simulated site used for its camera, ready; its pid in $camera_pid
  mkdir -p "$work/$1"
  cp "$work/site/site.json" "$work/$1/site.json"
  "$BUILD/tools/site-sim/site-sim" --state-dir "$work/$1" --api-port 0 --relay-port 0 --rtsp-port 0 >"$work/$1.out" 2>&1 &
  camera_pid=$!
  pids+=($camera_pid)
  for _ in $(seq 100); do grep -q '^ready' "$work/$1.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '^ready' "$work/$1.out" || fail "the $1 did not start"
}
port_of() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/$1/site.json" "$2"; }
camera_process camera
RELAY_PORT=$(port_of camera relayPort)
# The video for a sign-in, then gone.
video_for_sign_in() {
  camera_process video
  RTSP_PORT=$(port_of video rtspPort)
  sign_in
  kill "$camera_pid"
}
provision
start_screen
start_program
video_for_sign_in
sleep 2

audits() { grep -c "Salida de la visita $1: " "$work/app.log" || true; }
# The exit of visitor 100000+I from the keyboard: the plate in the filter, the row's button;
# done once its audit line is written.
press_exit() {
  local id=$((100000 + $1)) before
  before=$(audits $id)
  key F2 ctrl+a
  xdotool type --delay 10 "$(plate "$1")"
  sleep 0.4
  key Tab Tab Tab Tab Return # the clear control, the two pictures, "Reg. salida"
  for _ in $(seq 600); do (( $(audits $id) > before )) && return 0; sleep 0.1; done
  fail "no audit line for the exit of $id"
}
stop_api() { local n; n=$(saw "^stopped"); kill -USR1 "$site_pid"; wait_for "^stopped" $((n + 1)) 5; }
start_api() { local n; n=$(saw "^started"); kill -USR2 "$site_pid"; wait_for "^started" $((n + 1)) 5; }
# Every exit of these ids registered exactly once, none sent to the site once registered,
# each with the bytes of the picture the program kept when it was pressed.
check_once() {
  local id
  for id in "$@"; do
    (( $(grep -c "^exit $id " "$work/sim.out" || true) == 1 )) || fail "the exit of $id was registered $(grep -c "^exit $id " "$work/sim.out" || true) times"
    (( $(grep -c "^exit-not-found $id\$" "$work/sim.out" || true) == 0 )) || fail "the exit of $id was sent after it was registered"
  done
}
wait_registered() { # SECONDS ID...
  local seconds=$1; shift
  for _ in $(seq $((10 * seconds))); do
    local missing=0 id
    for id in "$@"; do grep -q "^exit $id " "$work/sim.out" || { missing=1; break; }; done
    (( missing == 0 )) && return 0
    sleep 0.1
  done
  fail "not every exit was registered in ${seconds} s"
}

# The first exit: the site registers it and its answer never comes.
press_exit 1
grep -q "Salida de la visita $lost: sin confirmar" "$work/app.log" || fail "the lost answer was not told unknown"

# The outage. First the site refuses every connection.
stop_api
ids=($lost)
for i in $(seq 2 15); do press_exit "$i"; ids+=($((100000 + i))); done
sleep 0.5
import -window root "$ARTIFACTS/outage-pending.png"
# Then it listens again, frozen: connections that never get an answer.
start_api
kill -STOP "$site_pid"
for i in $(seq 16 20); do press_exit "$i"; ids+=($((100000 + i))); done
(( $(grep -c "no enviada\|sin confirmar" "$work/app.log") >= 20 )) || fail "not every exit of the outage was left waiting"

# The site is back: every exit goes, once.
kill -CONT "$site_pid"
wait_registered 150 "${ids[@]}"
check_once "${ids[@]}"
grep -q "Salida de la visita $lost: registrada, vista en la lista" "$work/app.log" || fail "the exit whose answer was lost was not found in the list"
(( $(grep -c "^exit $lost " "$work/sim.out") == 1 )) || fail "the lost answer's exit was sent twice"
# The journal holds each as registered, with the picture of its press: the one the site got.
python3 - "$work/app/salidas.sqlite" "$work/sim.out" "${ids[@]}" <<'EOF' || fail "the journal does not hold the 20 exits as the site got them"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
sent = {}
for line in open(sys.argv[2]):
    words = line.split()
    if len(words) == 3 and words[0] == "exit":
        sent[int(words[1])] = int(words[2])
for visitor in map(int, sys.argv[3:]):
    rows = db.execute("SELECT state, length(picture) FROM exits WHERE visitor_id = ?", (visitor,)).fetchall()
    assert len(rows) == 1 and rows[0][0] in (1, 2), (visitor, rows)
    assert rows[0][1] and rows[0][1] == sent[visitor], (visitor, rows, sent.get(visitor))
EOF
sleep 1
import -window root "$ARTIFACTS/outage-after.png"

# Five exits waiting, and the program killed.
stop_api
kept=()
for i in $(seq 21 25); do press_exit "$i"; kept+=($((100000 + i))); done
kill -KILL "$(cat "$work/app.pid")"
for _ in $(seq 50); do [[ -s $work/status ]] && break; sleep 0.1; done
start_api
for id in "${kept[@]}"; do ! grep -q "^exit $id " "$work/sim.out" || fail "$id was registered before the restart"; done
rm -f "$work/status"
start_program
video_for_sign_in
wait_registered 60 "${kept[@]}"
check_once "${kept[@]}" "${ids[@]}"

close_program
echo "PASS"
