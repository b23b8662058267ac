#!/usr/bin/env bash
# Every signal whose default action ends a process ends the program as
# SIGTERM does, here in the booth with a mark on the page: the page
# overwritten, the terminal given back, the count kept (the next start
# comes back at the lock, the voter's visit counted). SIGXFSZ instead is a
# save that failed. TERM=linux: a terminal without an alternate screen,
# where only the overwriting takes the marks away.
source "$(dirname "$0")/e2e_lib.sh" "$1"

printf '1\r\nТема\r\n2\r\nИванов\r\nПетров\r\n' | iconv -f UTF-8 -t CP866 >"$E2E_WORK/vokar.dat"

# In the booth with the first candidate marked.
mark_in_booth() {
  e2e_keys Down Enter
  e2e_wait_for "Петров"
  e2e_keys Enter
  e2e_wait_for "ПРОТИВ"
}

e2e_start 80 25 TERM=linux
e2e_wait_for "В Ы Х О Д"
e2e_load_ballot
mark_in_booth
# The signals of signal(7) whose default is to terminate or to dump core,
# but the crashes' (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), tried in
# e2e_signals.sh; SIGKILL cannot be caught. Real-time signals too.
signals=(USR1 USR2 ALRM VTALRM PROF XCPU PWR PIPE IO STKFLT SYS TRAP RTMIN RTMIN+5 RTMAX)
for signal in "${signals[@]}"; do
  kill -s "$signal" "$(e2e_pid)"
  e2e_wait_exit $((128 + $(kill -l "$signal")))
  e2e_expect_terminal_restored
  # The log names the signal, as kill -l does.
  tail -n 1 "$E2E_WORK/vokar.log" | grep -qF "\"event\":\"exit\",\"by\":\"SIG$signal\"" ||
    e2e_fail "the exit by SIG$signal is logged as $(tail -n 1 "$E2E_WORK/vokar.log")"
  e2e_wait_gone "ПРОТИВ"
  e2e_wait_gone "Петров"
  [[ -s $E2E_WORK/vokar.sav && ! -e $E2E_WORK/vokar.old ]] || e2e_fail "SIG$signal did not keep the count"
  # The count as it was: the ballot, and the booth cut short, at the lock.
  e2e_start 80 25 TERM=linux
  e2e_wait_for "БЮЛЛЕТЕНЬ НЕ ПРИНЯТ"
  e2e_keys -l 4082
  e2e_keys Enter
  e2e_wait_for "В Ы Х О Д"
  mark_in_booth
done

# SIGXFSZ: a count file beyond the file size limit is a save that failed,
# shown beside the menu, and the program goes on.
kill -s TERM "$(e2e_pid)"
e2e_wait_exit 143
rm "$E2E_WORK/vokar.sav"
{
  printf '1\r\nТема\r\n32\r\n'
  for i in $(seq 1 32); do printf 'Кандидат_номер_%d_Иванов\r\n' "$i"; done
} | iconv -f UTF-8 -t CP866 >"$E2E_WORK/vokar.dat"
e2e_start 80 25 TERM=linux -- sh -c 'ulimit -f 1 && exec "$0"' "$E2E_VOKAR"
e2e_wait_for "В Ы Х О Д"
e2e_load_ballot
e2e_wait_for "ИТОГИ НЕ СОХРАНЯЮТСЯ"
e2e_running || e2e_fail "SIGXFSZ ended the program"
[[ ! -e $E2E_WORK/vokar.sav && ! -e $E2E_WORK/vokar.sav.tmp ]] || e2e_fail "a count file beyond the limit was left"
kill -s TERM "$(e2e_pid)"
e2e_wait_exit 143
e2e_expect_terminal_restored

# SIGPIPE that the program's own write to a pipe nobody reads raises is
# that write's failure (a printer gone away); from outside it ends the
# program as the others do.
driver=${VOKAR_TERM_DRIVER:?the driver program is not given}
driver=$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")
e2e_start 80 25 TERM=linux -- "$driver" pipe
e2e_wait_for "Запись в трубу после клавиши."
e2e_keys x
e2e_wait_for "Отказ: EPIPE."
e2e_running || e2e_fail "a write to a pipe nobody reads ended the program"
kill -s PIPE "$(e2e_pid)"
e2e_wait_exit 141
e2e_expect_terminal_restored
e2e_wait_gone "Отказ: EPIPE."
