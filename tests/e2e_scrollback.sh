#!/usr/bin/env bash
# Nothing of a ballot stays in the terminal's scrollback for the next voter
# to scroll back to: not after the window shrinks or grows, not after the
# lock, not after the program is ended by a signal. Tried where the terminal
# keeps the booth on its one screen (vt100 and linux have no alternate
# screen) and where it has an alternate screen, with E3 from terminfo
# (tmux-256color, linux) and without it (vt100, inside tmux).
source "$(dirname "$0")/e2e_lib.sh" "$1"
export E2E_HISTORY=2000

# expect_clean_history WHEN: the scrollback holds no trace of the booth.
expect_clean_history() {
  local history
  history=$(e2e_history)
  for text in "ПРОТИВ" "Иванов" "Петров" "Тема 1" "ЗА"; do
    [[ $history != *"$text"* ]] || {
      printf '%s\n' "---- scrollback ----" "$history" "----" >&2
      e2e_fail "$1: the scrollback holds \"$text\""
    }
  done
}

# enter_booth_and_mark KEY...: the keys that choose "ГОЛОСОВАНИЕ", then
# waits for the booth with the first candidate marked against.
enter_booth_and_mark() {
  e2e_keys "$@"
  e2e_wait_for "  Тема 1  "
  e2e_keys Enter
  e2e_wait_for " ПРОТИВ "
}

for term in vt100 tmux-256color linux; do
  e2e_cp866_lines 1 Выборы 2 Иванов Петров >"$E2E_WORK/vokar.dat"
  rm -f "$E2E_WORK/vokar.sav"  # each terminal a new election, not the count of the one before
  e2e_start 80 30 TERM=$term
  e2e_wait_for "В Ы Х О Д"
  e2e_load_ballot
  enter_booth_and_mark Down Enter

  # Shrinking pushes the top of the screen into the scrollback.
  e2e_resize 80 26
  sleep 0.3
  e2e_wait_for " ПРОТИВ "
  expect_clean_history "$term, smaller window"
  # Too small: the notice (its clear pushes the booth away).
  e2e_resize 80 20
  e2e_wait_for "Увеличьте окно"
  expect_clean_history "$term, window too small"
  e2e_resize 80 25
  e2e_wait_for " ПРОТИВ "
  expect_clean_history "$term, window large again"

  # Cast: the lock.
  e2e_keys Escape
  e2e_wait_lock
  expect_clean_history "$term, at the lock"
  e2e_unlock 4082

  # Ended by a signal with a ballot on the screen.
  enter_booth_and_mark Enter
  e2e_resize 80 27
  e2e_wait_for " ПРОТИВ "
  kill -s TERM "$(e2e_pid)"
  e2e_wait_exit 143
  e2e_wait_gone " ПРОТИВ "
  expect_clean_history "$term, ended by SIGTERM"
done

# A terminal that is not known to erase its scrollback (vt100 outside tmux's
# knowledge) is never sent the erasing; a ballot on its screen when a signal
# ends the program is overwritten with blanks before the screen is cleared,
# so that the clear pushes no mark into the scrollback.
e2e_cp866_lines 1 Выборы 2 Иванов Петров >"$E2E_WORK/vokar.dat"
rm -f "$E2E_WORK/vokar.sav"
e2e_start 80 25 TERM=vt100 TMUX=
e2e_wait_for "В Ы Х О Д"
e2e_load_ballot
enter_booth_and_mark Down Enter
kill -s TERM "$(e2e_pid)"
e2e_wait_exit 143
e2e_wait_gone " ПРОТИВ "
expect_clean_history "vt100 unknown to erase, ended by SIGTERM"

# A failure (an exception nothing catches) ends the program as a signal
# does there: the page is overwritten before the screen is cleared.
driver=${VOKAR_TERM_DRIVER:?the driver program is not given}
driver=$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")
e2e_start 80 25 TERM=vt100 TMUX= -- "$driver" fail
e2e_wait_for "Сбой после клавиши."
e2e_keys x
e2e_wait_exit 134
e2e_wait_for "a failure on purpose"
e2e_expect_terminal_restored
[[ $(e2e_history) != *"Сбой после клавиши"* ]] || {
  printf '%s\n' "---- scrollback ----" "$(e2e_history)" "----" >&2
  e2e_fail "vt100 unknown to erase, ended by a failure: the page was pushed into the scrollback"
}
