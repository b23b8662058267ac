#!/usr/bin/env bash
# The report on a real terminal, in tmux: to the file, to a printer file
# named by VOKAR_PRINTER, and to a printer command that fails; then the exit
# item, with status 0.
set -euo pipefail

vokar=$(realpath "$1")
work=$(mktemp -d)
session="vokar-report-$$"
export LC_ALL=C.UTF-8
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  tmux capture-pane -p -t "$session" >&2 2>/dev/null || true
  exit 1
}

# Waits until the screen shows the text.
wait_for() {
  for _ in $(seq 1 100); do
    if tmux capture-pane -p -t "$session" | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed: $1"
}

keys() { tmux send-keys -t "$session" "$@"; }

# Runs the program with the printer setting given; its status goes to status.
start() {
  rm -f "$work/status"
  tmux new-session -d -s "$session" -x 80 -y 25 -c "$work" \
    "VOKAR_PRINTER='$1' TERM=xterm-256color '$vokar'; echo \$? > '$work/status'; sleep 30"
  wait_for "О Т Ч Е Т"
}

wait_status() {
  for _ in $(seq 1 100); do
    [ -s "$work/status" ] && return 0
    sleep 0.1
  done
  fail "the program did not end"
}

# A report to the file, then to a printer file, then the exit item.
start "$work/printout"
keys Down Down Enter
wait_for "╔═ ВЫВОД ═╗"
keys Down Enter
wait_for "Результаты записаны"
keys Enter
wait_for "╔═ ВЫВОД ═╗"
keys Up Enter
wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
keys Space
wait_for "О Т Ч Е Т"
# The printout is there as soon as the report ends, before the program does.
for _ in $(seq 1 50); do [ -s "$work/printout" ] && break; sleep 0.1; done
[ -s "$work/printout" ] || fail "nothing printed while the program runs"
keys Down Enter
wait_status
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"

printf -- '-%.0s' $(seq 100) > "$work/expected.rep"
printf '\r\n\r\n' >> "$work/expected.rep"
cmp "$work/expected.rep" "$work/vokar.rep" || fail "vokar.rep: $(od -c "$work/vokar.rep" | head)"
printf -- '-%.0s' $(seq 101) > "$work/expected.prn"
printf '\n\n' >> "$work/expected.prn"
cmp "$work/expected.prn" "$work/printout" || fail "printout: $(od -c "$work/printout" | head)"
tmux kill-session -t "$session"

# A printer command that fails: the message in place of the prompt, a key,
# and the menu again.
start "|exit 3"
keys Down Down Enter
wait_for "╔═ ВЫВОД ═╗"
keys Up Enter
wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
keys Space
wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН."
keys Space
wait_for "О Т Ч Е Т"
keys Down Enter
wait_status
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status") after a failed printer"
echo PASS
