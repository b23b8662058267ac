#!/usr/bin/env bash
# Signals in a real terminal, through tmux (a private server, 80x25, no
# status line, C.UTF-8):
# - Ctrl+C, Ctrl+Z and Ctrl+\ in every screen (main menu, data-entry
#   sub-menu, a question, booth, lock, report sub-menu) neither stop, suspend
#   nor kill the program, which then goes on and ends with status 0;
# - SIGTERM and SIGHUP end it with the terminal restored: out of the
#   alternate screen, echo, canonical input and signal keys back on;
# - a terminal that goes away ends it.
set -euo pipefail

vokar=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/vokar-e2e.XXXXXX")
export LC_ALL=C.UTF-8
cat > "$work/tmux.conf" <<'EOF'
set -g status off
set -s escape-time 0
set -g default-shell /bin/sh
EOF
tm() { tmux -S "$work/tmux.sock" -f "$work/tmux.conf" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  if [ -s "$work/pid" ]; then kill -9 "$(cat "$work/pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

case_name=""
fail() {
  echo "FAIL ($case_name): $*" >&2
  tm capture-pane -p -t vokar >&2 2>/dev/null || true
  exit 1
}

# Polls a condition every tenth of a second, for at most ten seconds.
until_true() {
  local what=$1
  shift
  for _ in $(seq 1 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "$what"
}
screen_has() { tm capture-pane -p -t vokar | grep -qF -- "$1"; }
wait_for() { until_true "the screen never showed: $1" screen_has "$1"; }
keys() { tm send-keys -t vokar "$@"; }

pid() { cat "$work/pid"; }
running() { kill -0 "$(pid)" 2>/dev/null; }
ended() { ! running; }
# Running and not stopped (a suspended process is in state T).
alive() { running && [ "$(cut -d' ' -f3 "/proc/$(pid)/stat")" != T ]; }
pane() { tm display -p -t vokar "$1"; }
# The pane's terminal as a shell expects it: no alternate screen, echo,
# line editing and the signal keys on.
mode_on() { stty -F "$(pane '#{pane_tty}')" -a | tr ' ;' '\n\n' | grep -qx -- "$1"; }
restored() { [ "$(pane '#{alternate_on}')" = 0 ] && mode_on icanon && mode_on echo && mode_on isig; }
in_program_mode() { [ "$(pane '#{alternate_on}')" = 1 ] && mode_on -icanon && mode_on -echo && mode_on -isig; }

# Starts the program in a new pane; the pane lives on after it, so that its
# terminal can be looked at. A second argument is run before the program,
# in the shell that becomes it.
start() {
  case_name=$1
  local before=${2:-:}
  rm -f "$work/pid" "$work/status"
  tm new-session -d -s vokar -x 80 -y 25 -c "$work" \
    "sh -c 'echo \$\$ > pid; $before; exec env TERM=xterm-256color VOKAR_PRINTER=\"|cat >/dev/null\" \"\$0\"' '$vokar';
     echo \$? > status; sleep 600"
  wait_for "В Ы Х О Д"
  until_true "no pid" test -s "$work/pid"
}
stop_server() { tm kill-server 2>/dev/null || true; }

# The three signal keys, then a check that the program is still there.
signal_keys() {
  keys C-c C-z 'C-\'
  sleep 0.3
  alive || fail "the program stopped or ended after the signal keys in $1"
  [ ! -e "$work/status" ] || fail "the program ended after the signal keys in $1"
}

# ---- the signal keys in every screen --------------------------------------------

signal_keys_everywhere() {
start "signal keys"
signal_keys "the main menu"
keys Enter
wait_for "╔═ ВВОД ═╗"
signal_keys "the data-entry sub-menu"
keys Enter
wait_for "Введите количество тем голосования:"
signal_keys "a question"
keys 1 Enter
wait_for "Название 1-й темы голосования:"
keys 'Тема' Enter 1 Enter
wait_for "Список 1 КАНДИДАТ 1-й : ФИО:"
keys 'Иванов' Enter
wait_for "В Ы Х О Д"
keys Down Enter
wait_for "Иванов"
signal_keys "the booth"
screen_has "   ЗА   " || fail "the booth left its ballot page"
keys Enter
wait_for "ПРОТИВ"
keys Escape
wait_for "О К О Н Ч Е Н О"
signal_keys "the lock"
# Typed into the hidden field, they make a wrong code: the lock stays.
keys Enter
sleep 0.3
screen_has "О К О Н Ч Е Н О" || fail "the lock opened without the code"
keys 4082 Enter
wait_for "В Ы Х О Д"
keys Down Enter
wait_for "╔═ ВЫВОД ═╗"
signal_keys "the report sub-menu"
keys Down Enter
wait_for "Результаты записаны"
grep -qF "$(printf 'участие 1 человек' | iconv -f UTF-8 -t CP866)" "$work/vokar.rep" ||
  fail "vokar.rep does not count the voter"
keys Down Enter  # В Ы Х О Д
until_true "the exit item did not end the program" test -s "$work/status"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
restored || fail "the exit item left the terminal in the program's modes"
}

# ---- signals that end the program -------------------------------------------------

# Told to end: the terminal comes back as it was before the program.
ended_by() {
  local sig=$1
  start "SIG$sig"
  in_program_mode || fail "the terminal is not in the program's modes to begin with"
  kill -"$sig" "$(pid)"
  until_true "the program outlived SIG$sig" ended
  until_true "SIG$sig left the terminal in the program's modes" restored
}

# The terminal goes away: the program must end, not spin on a dead terminal,
# also when it was started with the hang-up signal ignored (as nohup does).
hung_up() {
  start "hang-up${1:+ with SIGHUP ignored}" "${1:-:}"
  local program
  program=$(pid)
  stop_server
  for _ in $(seq 1 100); do
    kill -0 "$program" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$program"
  fail "the program outlived its terminal"
}

# Each case in a subshell of its own, so that every case is tried and
# reported; any failure fails the test.
failed=0
run_case() {
  if ( "$@" ); then echo "ok: $*"; else echo "FAILED: $*"; failed=1; fi
  stop_server
}
run_case signal_keys_everywhere
run_case ended_by TERM
run_case ended_by HUP
run_case hung_up
run_case hung_up 'trap "" HUP'
[ "$failed" = 0 ] && echo PASS
exit "$failed"
