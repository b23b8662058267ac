#!/usr/bin/env bash
# A trial election and then the real one in the same directory, in a real
# terminal: the trial shows "ПРОБА" on the menu, the ballot and the lock,
# keeps its count in vokar.trial and its report in vokar.trial.rep; the real
# start ends it, shows no "ПРОБА" and counts from zero; the command line
# takes each election alone.
source "$(dirname "$0")/e2e_lib.sh" "$1"

voters_in() { iconv -f CP866 -t UTF-8 "$E2E_WORK/$1" | tr -d '\r' | sed -n 's/^ГОЛОСОВАЛИ: //p'; }
vote() {
  e2e_keys Down Enter
  e2e_wait_for "  Тема 1  " 1
}

key=$E2E_DIR/key/vokar.key
e2e_start 80 25 TERM=tmux-256color  # the key made once, for both elections
e2e_wait_for "В Ы Х О Д"
e2e_keys Escape
e2e_wait_exit 0
rm -f "$E2E_WORK"/vokar.*

e2e_start 80 25 TERM=tmux-256color VOKAR_UNLOCK=4082 "VOKAR_KEY_FILE=$key" -- "$E2E_VOKAR" --trial
e2e_wait_for "В Ы Х О Д"
e2e_expect_text 1 36 " ПРОБА "
e2e_expect_text 22 36 " ПРОБА "
e2e_define_ballot Совет "Иванов Петров"
vote
e2e_expect_text 2 2 " ПРОБА "
e2e_expect_text 2 72 " ПРОБА "
e2e_keys Escape
e2e_wait_lock
e2e_expect_text 3 36 " ПРОБА "
e2e_expect_text 17 36 " ПРОБА "
e2e_unlock 4082
e2e_wait_file "$E2E_WORK/vokar.trial"
[[ $(voters_in vokar.trial) == 1 ]] || e2e_fail "vokar.trial counts $(voters_in vokar.trial) voters, expected 1"
[[ ! -e $E2E_WORK/vokar.sav ]] || e2e_fail "the trial wrote vokar.sav"
e2e_keys Down Enter  # "О Т Ч Е Т", "Файл"
e2e_wait_for "Экpан"
e2e_keys Down Enter
e2e_wait_for " в vokar.trial.rep" 14
iconv -f CP866 -t UTF-8 "$E2E_WORK/vokar.trial.rep" | head -n 1 | grep -q "^ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ -" ||
  e2e_fail "vokar.trial.rep does not open with the trial's words"
[[ ! -e $E2E_WORK/vokar.rep ]] || e2e_fail "the trial wrote vokar.rep"
# Stopped without leaving through the menu: the real start ends it.
kill -TERM "$(e2e_pid)"
e2e_wait_exit 143

e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
! e2e_screen | grep -qF "ПРОБА" || e2e_fail "the real election's menu shows ПРОБА"
[[ -e $E2E_WORK/vokar.trial.old && ! -e $E2E_WORK/vokar.trial ]] || e2e_fail "the trial's count was not ended"
grep -q '"event":"trial_end","ended_as":"vokar.trial.old"' "$E2E_WORK/vokar.log" || e2e_fail "no trial_end in the log"
e2e_load_ballot
vote
! e2e_screen | grep -qF "ПРОБА" || e2e_fail "the real ballot shows ПРОБА"
e2e_keys Escape
e2e_unlock 4082
e2e_wait_file "$E2E_WORK/vokar.sav"
[[ $(voters_in vokar.sav) == 1 ]] || e2e_fail "vokar.sav counts $(voters_in vokar.sav) voters, expected 1 (from zero)"
e2e_keys Escape
e2e_wait_exit 0

LC_ALL=C.UTF-8 "$E2E_VOKAR" results --trial "$E2E_WORK" >"$E2E_DIR/trial.txt" || e2e_fail "results --trial failed"
grep -q "ПРОБА: .*vokar.trial.old: голосовали 1" "$E2E_DIR/trial.txt" || e2e_fail "results --trial: $(cat "$E2E_DIR/trial.txt")"
status=0
LC_ALL=C.UTF-8 "$E2E_VOKAR" results "$E2E_WORK/vokar.trial.old" 2>"$E2E_DIR/err.txt" >/dev/null || status=$?
[[ $status == 1 ]] || e2e_fail "results took a trial's count without --trial (status $status)"
LC_ALL=C.UTF-8 "$E2E_VOKAR" verify --key "$E2E_DIR/key/vokar.pub" "$E2E_WORK" >"$E2E_DIR/verify.txt" || e2e_fail "verify: $(cat "$E2E_DIR/verify.txt")"
