#!/usr/bin/env bash
# Bytes that are no keys of the program, in a real terminal:
# - a terminal left in mouse modes and bracketed paste by an earlier program
#   has them switched off while the program runs and after it; and mouse
#   reports that still come (X10, SGR, urxvt) act as no key: not in the main
#   menu ('P' would move the highlight), not in the booth ('Q' would page
#   on), not in a typed name;
# - Alt+Esc (Esc Esc) neither casts the ballot nor types an Esc into the
#   lock's hidden field;
# - over ssh, an arrow whose bytes a slow link splits by 200 ms is still
#   the arrow, not Esc casting the ballot.
source "$(dirname "$0")/e2e_lib.sh" "$1"

selected="fg=11 bg=5"
# A click at column 48, row 5: X10, SGR press and release, urxvt.
x10_click="1b 5b 4d 20 50 26"
x10_click_q="1b 5b 4d 20 51 26"
sgr_click="1b 5b 3c 30 3b 34 38 3b 35 4d 1b 5b 3c 30 3b 34 38 3b 35 6d"
urxvt_click="1b 5b 33 32 3b 34 38 3b 35 4d"

expect_modes_off() {
  local flag
  for flag in mouse_any_flag mouse_all_flag mouse_button_flag mouse_standard_flag mouse_sgr_flag; do
    [[ $(e2e_pane "#{$flag}") == 0 ]] || e2e_fail "$1: $flag is still on"
  done
}

e2e_cp866_lines 3 Первая Вторая Третья 2 Иванов Петров 1 Сидоров 1 Орлов >"$E2E_WORK/vokar.dat"
e2e_start 80 25 TERM=tmux-256color -- \
  sh -c 'printf "\033[?1000h\033[?1002h\033[?1006h\033[?2004h"; exec "$0"' "$E2E_VOKAR"
e2e_wait_for "В Ы Х О Д"
expect_modes_off "while the program runs"

# The main menu: clicks change nothing.
e2e_bytes $x10_click
e2e_bytes $sgr_click
e2e_bytes $urxvt_click
e2e_bytes 1b 5b 32 30 30 7e 1b 5b 32 30 31 7e  # empty paste
sleep 0.3
e2e_wait_selected 1 "$selected"

# Load the three topics; in the booth a click does not page on.
e2e_load_ballot
e2e_keys Down Enter
e2e_wait_for "  Тема 1  " 1
e2e_bytes $x10_click_q
e2e_bytes $x10_click_q
sleep 0.3
e2e_wait_for "  Тема 1  " 1
e2e_keys PageDown
e2e_wait_for "  Тема 2  " 1

# Alt+Esc: no ballot cast.
e2e_bytes 1b 1b
sleep 0.3
e2e_wait_for "  Тема 2  " 1
e2e_running || e2e_fail "Alt+Esc ended the program"
e2e_keys Escape
e2e_wait_lock
# At the lock neither Alt+Esc nor a click types into the field: the code
# typed after them opens it.
e2e_bytes 1b 1b
e2e_bytes $x10_click_q
sleep 0.2
e2e_unlock 4082

# A name typed while clicks come in holds only what was typed.
e2e_keys Up
e2e_wait_selected 1 "$selected"
e2e_keys Enter
e2e_wait_for "╔═ ВВОД ═╗"
e2e_keys Enter
e2e_answer " Введите количество тем голосования:" 1
e2e_answer " Название 1-й темы голосования: " Тема
e2e_answer " Введите количество кандидатов в 1 списке: " 1
e2e_wait_prompt " Список 1 КАНДИДАТ 1-й : ФИО: "
e2e_keys -l Кто
e2e_bytes $x10_click_q
e2e_bytes $sgr_click
e2e_keys -l Там
e2e_wait_prompt " Список 1 КАНДИДАТ 1-й : ФИО: КтоТам"
e2e_keys Enter
e2e_wait_for "В Ы Х О Д"
e2e_expect_bytes "$E2E_WORK/vokar.dat" <(e2e_cp866_lines 1 Тема 1 КтоТам)

# The modes stay off once the program has ended.
e2e_keys Escape
e2e_wait_exit "0|1"
e2e_expect_terminal_restored
expect_modes_off "after the program"

# Over ssh: Esc and the rest of Down 200 ms apart are still Down.
for remote in yes no; do
  env=(TERM=tmux-256color)
  [[ $remote == yes ]] && env+=(SSH_CONNECTION="10.0.0.2 50514 10.0.0.1 22" SSH_TTY=/dev/pts/9)
  e2e_cp866_lines 1 Тема 2 Иванов Петров >"$E2E_WORK/vokar.dat"
  rm -f "$E2E_WORK/vokar.sav"  # each try a new election, not the count of the one before
  e2e_start 80 25 "${env[@]}"
  e2e_wait_for "В Ы Х О Д"
  e2e_load_ballot
  e2e_keys Down Enter
  e2e_wait_for "  Тема 1  " 1
  e2e_bytes 1b
  sleep 0.2
  e2e_bytes 5b 42
  sleep 0.8
  if [[ $remote == yes ]]; then
    e2e_wait_for "  Тема 1  " 1
    [[ $(e2e_screen) != *"О К О Н Ч Е Н О"* ]] || e2e_fail "over ssh a split Down cast the ballot"
  else
    # Locally the wait is short: the lone Esc casts, as it must at once.
    e2e_wait_lock
  fi
done
