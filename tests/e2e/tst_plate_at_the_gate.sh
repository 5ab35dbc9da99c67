#!/usr/bin/env bash
# A car at the gate: the simulated camera draws a visitor's plate into its video; the
# program reads it and shows whose plate it is over the cameras; Enter on that suggestion,
# reached with the keyboard alone, filters the list by the plate with the keyboard on that
# visitor's "Reg. salida". Read as a screen reader reads it.
set -euo pipefail
E2E_NAME=e2e-plate
source "$(dirname "$0")/lib.sh"

# Visitor 4717, Roberto Sánchez Vidal, drives JKL-4567.
start_site --relay-port 0 --rtsp-port 0 --show-plate 4717
provision
start_screen
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_program
sign_in
grep -q "Lectura de placas: activada" "$work/app.log" || fail "the log does not say that plates are read"

screen() { /usr/bin/python3 "$(dirname "$0")/atspi_texts.py" residencial >"$work/screen.txt" 2>&1 || true; }
# The visitor's plate as listed, read whole.
suggestion=$'^push button\tPlaca JKL-4567: Roberto Sánchez Vidal \\(Calle Los Pinos 3\\)\t'
for _ in $(seq 60); do
  screen
  grep -qP -- "$suggestion" "$work/screen.txt" && break
  sleep 0.5
done
grep -qP -- "$suggestion" "$work/screen.txt" || { cat "$work/screen.txt"; fail "no suggestion for the plate at the gate"; }
grep -q "Placa leída: de un visitante dentro" "$work/app.log" || fail "no log line for the reading"
if grep -q "JKL-4567" "$work/app.log"; then fail "the plate reached the log"; fi
import -window root "$ARTIFACTS/e2e-plate-suggestion.png"

# Tab reaches the suggestion after the two magnifiers; Enter takes it (and replaces what the
# filter held).
past_the_rows
key Tab Tab Tab
screen
grep -qP "^push button\tPlaca JKL-4567[,:] [^\t]*\t[^\t]*\tfocused$" "$work/screen.txt" || { cat "$work/screen.txt"; fail "Tab does not reach the suggestion"; }
key Return
# What the screen reader hears follows the screen within moments: the plate in the filter,
# and the suggestion gone.
for _ in $(seq 20); do
  screen
  grep -qP "^text\t[^\t]*\tJKL-4567\t" "$work/screen.txt" && ! grep -qP -- "$suggestion" "$work/screen.txt" && break
  sleep 0.3
done
grep -qP "^text\t[^\t]*\tJKL-4567\t" "$work/screen.txt" || { cat "$work/screen.txt"; fail "the filter does not hold the plate"; }
grep -qP "\tReg\. salida\t.*\tfocused$" "$work/screen.txt" || { cat "$work/screen.txt"; fail "the keyboard is not on the row's exit"; }
grep -q "Roberto Sánchez Vidal" "$work/screen.txt" || fail "the visitor's row is not in view"
if grep -q "Ana Ruiz Delgado" "$work/screen.txt"; then fail "the filter left other visitors in view"; fi
if grep -qP -- "$suggestion" "$work/screen.txt"; then fail "the suggestion stayed after it was taken"; fi
import -window root "$ARTIFACTS/e2e-plate-filtered.png"

# Enter on the focused "Reg. salida" registers the exit, with the plate read kept.
key Return
wait_for "^exit 4717 [1-9]" 1 40
alive
close_program
echo "PASS"
