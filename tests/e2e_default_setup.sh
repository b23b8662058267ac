#!/usr/bin/env bash
# The program as a new user first meets it, in a real terminal: no
# VOKAR_UNLOCK (the built-in code), no machine key, no printer setting. The
# main menu with the notes of that setup, data entry at the keyboard, the
# booth opened by keys typed ahead (which it drops), the lock, every report
# destination, the report-file message in its rows beside those notes; keys
# typed while the program is stopped; the log deleted mid-day; an entry
# killed half-way.
source "$(dirname "$0")/e2e_lib.sh" "$1"

selected="fg=11 bg=5"  # yellow on magenta
# The one thing set: libcups's own server, a socket nobody serves, so that
# the report to the printer (the CUPS default, with no setting) never
# reaches a print server of the machine the tests run on.
no_cups=CUPS_SERVER=$E2E_DIR/no-cupsd.sock

e2e_start 80 25 TERM=tmux-256color "$no_cups" -- "$E2E_VOKAR"
e2e_wait_for "В Ы Х О Д"
e2e_wait_screen main_menu_default_setup

# Keys typed while the program is stopped are taken once it goes on.
kill -STOP "$(e2e_pid)"
e2e_keys Down
sleep 0.2
kill -CONT "$(e2e_pid)"
e2e_wait_selected 2 "$selected"
e2e_keys Up
e2e_wait_selected 1 "$selected"

e2e_define_ballot Тема "Иванов Петров"
e2e_keys Down
e2e_wait_selected 2 "$selected"
# Enter twice in one write: the first opens the booth, the second was typed
# ahead of it and marks nothing.
e2e_bytes 0d 0d
e2e_wait_for "Иванов"
sleep 0.5
e2e_screen | grep -qF "ПРОТИВ" && e2e_fail "a key typed ahead of the booth marked the first candidate"
e2e_keys Enter
e2e_wait_for "ПРОТИВ"  # the voter's own key does
e2e_keys Escape
e2e_wait_lock
e2e_unlock 4082  # the built-in code

# The report to the file: the message at rows 13 and 14 from column 57, the
# notes of the default setup above and below it.
e2e_keys Down
e2e_wait_selected 3 "$selected"
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Down Enter
e2e_wait_for "Результаты записаны" 13
e2e_wait_screen report_in_file_default_setup
[[ -s $E2E_WORK/vokar.rep ]] || e2e_fail "no vokar.rep"

# To the screen, a key, and back.
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Enter
e2e_wait_for "Нажмите любую клавишу для пpодолжения"
e2e_expect_text 1 0 " В голосовании пpиняло участие 1 человек."
e2e_keys Space
e2e_wait_for "В Ы Х О Д"
# To the printer: with no setting, the CUPS default, whose server is not there.
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Up Enter
e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
e2e_keys Space
e2e_wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН."
e2e_keys Space
e2e_wait_for "Отчет НЕ напечатан"
e2e_screen | grep -qF "Результаты записаны" && e2e_fail "the file's message outlived the next report"

# vokar.log deleted, a directory in its place, three more voters: the log
# that cannot go on is said at once, not found at the next start.
rm "$E2E_WORK/vokar.log"
mkdir "$E2E_WORK/vokar.log"
e2e_keys Up
e2e_wait_selected 2 "$selected"
for voter in 1 2 3; do
  e2e_keys Enter
  e2e_wait_for "Иванов"
  e2e_keys Escape
  e2e_unlock 4082
done
e2e_wait_for "ЖУРНАЛ НЕ ПИШЕТСЯ"
e2e_wait_for "Журнал удалён или"
# Once the directory is gone, the next voter's lines go to a new log that
# begins with the gap.
rmdir "$E2E_WORK/vokar.log"
e2e_keys Enter
e2e_wait_for "Иванов"
e2e_keys Escape
e2e_unlock 4082
head -n 1 "$E2E_WORK/vokar.log" | grep -q '"event":"log_gap"' || e2e_fail "the new log does not begin with the gap"

# Data entry killed after two answers: the new file held them; the next
# start removes it, and vokar.dat is as it was.
cp "$E2E_WORK/vokar.dat" "$E2E_DIR/dat.before"
e2e_keys Up
e2e_wait_selected 1 "$selected"
e2e_keys Enter
e2e_wait_for "╔═ ВВОД ═╗"
e2e_keys Enter
e2e_answer " Введите количество тем голосования:" 1
e2e_answer " Название 1-й темы голосования: " Другая
e2e_wait_prompt " Введите количество кандидатов в 1 списке: "
[[ $(tr -d '\r' <"$E2E_WORK/vokar.dat.tmp" | wc -l) == 2 ]] || e2e_fail "the answers are not in vokar.dat.tmp"
kill -9 "$(e2e_pid)"
e2e_wait_exit 137
e2e_start 80 25 TERM=tmux-256color "$no_cups" -- "$E2E_VOKAR"
# The count restored beside the default setup's notes, and the log's break
# where the new log began.
e2e_wait_for "Итоги восстановлены"
e2e_wait_screen main_menu_after_restore_default_setup
[[ -e $E2E_WORK/vokar.dat.tmp ]] && e2e_fail "the entry's vokar.dat.tmp outlived the next start"
e2e_expect_bytes "$E2E_WORK/vokar.dat" "$E2E_DIR/dat.before"
e2e_keys Up Enter
e2e_wait_exit 0
e2e_expect_terminal_restored
echo ok
