#!/usr/bin/env bash
# The keyboard entry ("Экpан") in a real terminal: Esc at a question gives it
# up, leaving vokar.dat byte for byte and the ballot as they were, and the
# main menu comes back; a name the ballot shows as an earlier one is asked
# again.
source "$(dirname "$0")/e2e_lib.sh" "$1"

e2e_cp866_lines 1 Совет 2 Иванов Петров >"$E2E_WORK/vokar.dat"
cp "$E2E_WORK/vokar.dat" "$E2E_DIR/before.dat"

e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_load_ballot
cp "$E2E_WORK/vokar.sav" "$E2E_DIR/before.sav"

# Esc at a question half way through, and at the first one.
for answers in "2 Выборы" ""; do
  e2e_keys Enter
  e2e_wait_for "╔═ ВВОД ═╗"
  e2e_keys Enter
  read -r -a words <<<"$answers"
  if ((${#words[@]} > 0)); then
    e2e_answer " Введите количество тем голосования:" "${words[0]}"
    e2e_answer " Название 1-й темы голосования: " "${words[1]}"
    e2e_wait_prompt " Название 2-й темы голосования: "
    e2e_keys -l "Сов"
    e2e_wait_prompt " Название 2-й темы голосования: Сов"
  else
    e2e_wait_prompt " Введите количество тем голосования:"
  fi
  e2e_keys Escape
  e2e_wait_for "В Ы Х О Д"
  e2e_wait_gone "темы голосования"
  e2e_expect_bytes "$E2E_WORK/vokar.dat" "$E2E_DIR/before.dat"
  e2e_expect_bytes "$E2E_WORK/vokar.sav" "$E2E_DIR/before.sav"
  [[ ! -e $E2E_WORK/vokar.dat.tmp ]] || e2e_fail "vokar.dat.tmp left behind"
done

# The ballot loaded before is the one a voter gets.
e2e_keys Down Enter
e2e_wait_for "║ Совет " 2
e2e_wait_for "Петров"
e2e_keys Escape
e2e_wait_lock
e2e_unlock 4082

# A name the ballot shows as an earlier one of the topic is asked again.
e2e_keys Up
e2e_wait_selected 1 "fg=11 bg=5"
e2e_keys Enter
e2e_wait_for "╔═ ВВОД ═╗"
e2e_keys Enter
e2e_answer " Введите количество тем голосования:" 1
e2e_answer " Название 1-й темы голосования: " Мэр
e2e_answer " Введите количество кандидатов в 1 списке: " 2
e2e_answer " Список 1 КАНДИДАТ 1-й : ФИО: " Константинопольский_Александр
e2e_answer " Список 1 КАНДИДАТ 2-й : ФИО: " Константинопольский_Алексей
e2e_wait_for '"Константинопольский_Алексей" и "Константинопольский_Александр" в бюллетене не'
e2e_answer " Список 1 КАНДИДАТ 2-й : ФИО: " Иванов
e2e_wait_for "В Ы Х О Д"
e2e_cp866_lines 1 Мэр 2 Константинопольский_Александр Иванов >"$E2E_DIR/expected.dat"
e2e_wait_bytes "$E2E_WORK/vokar.dat" "$E2E_DIR/expected.dat"
