#!/usr/bin/env bash
# The report with no ballot defined, in a real terminal: to the file, to a
# printer file named by VOKAR_PRINTER, and to a printer command that fails;
# then the exit item, with status 0. A printer command that never ends, and
# a print server that never answers: Esc gives up, SIGTERM ends the program;
# keys typed while the printer works answer nothing.
source "$(dirname "$0")/e2e_lib.sh" "$1"

printout=$E2E_WORK/printout

# From the main menu to the printer's prompt, answered.
print_report() {
  e2e_wait_for "О Т Ч Е Т"
  e2e_keys Down Down Enter
  e2e_wait_for "╔═ ВЫВОД ═╗"
  e2e_keys Up Enter
  e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
  e2e_keys Space
}

# A report to the file, then to a printer file, then the exit item.
e2e_start 80 25 TERM=xterm-256color "VOKAR_PRINTER=$printout"
e2e_wait_for "О Т Ч Е Т"
e2e_keys Down Down Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Down Enter
e2e_wait_for "Результаты записаны"
# No topics: the opening and end lines run together, 100 hyphens.
{
  printf -- '-%.0s' $(seq 100)
  printf '\r\n\r\n'
} >"$E2E_DIR/expected.rep"
e2e_expect_bytes "$E2E_WORK/vokar.rep" "$E2E_DIR/expected.rep"
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Up Enter
e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
e2e_keys Space
e2e_wait_for "О Т Ч Е Т"
# The printout is there as soon as the report ends, before the program
# does: the leading hyphen, LF-only lines.
{
  printf -- '-%.0s' $(seq 101)
  printf '\n\n'
} >"$E2E_DIR/expected.prn"
e2e_wait_bytes "$printout" "$E2E_DIR/expected.prn"
e2e_running || e2e_fail "the program ended with the printout"
e2e_keys Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored
e2e_expect_bytes "$E2E_WORK/vokar.rep" "$E2E_DIR/expected.rep"
e2e_expect_bytes "$printout" "$E2E_DIR/expected.prn"

# A printer command that fails: the message in place of the prompt, a key,
# and the menu again.
e2e_start 80 25 TERM=xterm-256color "VOKAR_PRINTER=|exit 3"
print_report
e2e_wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН."
e2e_keys Space
e2e_wait_for "О Т Ч Е Т"
e2e_keys Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored

# Whether the command noted in FILE has ended (gone, or a zombie).
command_ended() {
  local pid state
  pid=$(cat "$E2E_WORK/$1")
  state=$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null || echo gone)
  [[ $state == gone || $state == Z ]]
}

wait_command_ended() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until command_ended "$1"; do
    ((SECONDS < deadline)) || e2e_fail "the printer command is still running"
    sleep 0.05
  done
}

# A command that never ends: the screen says that it prints; Esc ends the
# command and shows why nothing was printed; a key, and the menu again.
e2e_start 80 25 TERM=xterm-256color "VOKAR_PRINTER=|echo \$\$ > cmd.pid; exec sleep 1000"
print_report
e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
e2e_wait_for "Esc - прервать печать и вернуться в меню." 15
e2e_wait_file "$E2E_WORK/cmd.pid"
command_ended cmd.pid && e2e_fail "the printer command ended by itself"
e2e_keys Escape
e2e_wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН." 12
e2e_wait_for "Печать прервана клавишей Esc." 13
wait_command_ended cmd.pid
e2e_keys Space
e2e_wait_for "О Т Ч Е Т"
e2e_wait_gone "ОШИБКА ПРИНТЕРА"

# Keys typed while the command works are dropped: the failure is drawn and
# waits for a key of its own.
rm -f "$E2E_WORK/cmd.pid"
e2e_keys Enter  # the menu is still on its report item
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Up Enter
e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
e2e_keys Space
e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
# Esc Esc in one write is Alt+Esc: it neither gives up nor reaches the menu.
e2e_keys Escape Escape
sleep 0.3
e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
e2e_keys Escape
e2e_wait_for "Печать прервана клавишей Esc." 13
sleep 0.5
e2e_wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН." 12
e2e_running || e2e_fail "an Esc reached the main menu"
# A second Esc answers the failure alone: the menu, and the program goes on.
e2e_keys Escape
e2e_wait_for "О Т Ч Е Т"
sleep 0.3
e2e_running || e2e_fail "the Esc that answered the failure also left the program"
e2e_keys Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored

e2e_start 80 25 TERM=xterm-256color "VOKAR_PRINTER=|sleep 1; exit 4"
print_report
e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
e2e_keys Space Space x Enter
e2e_wait_for "Команда печати завершилась с ошибкой (код 4)." 13
sleep 0.5
e2e_wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН." 12
e2e_keys Space
e2e_wait_for "О Т Ч Е Т"
e2e_keys Down Enter
e2e_wait_exit 0

# SIGTERM and SIGHUP end the program at once while it prints, and the
# command with it.
for signal in TERM HUP; do
  e2e_start 80 25 TERM=xterm-256color "VOKAR_PRINTER=|echo \$\$ > cmd.pid; exec sleep 1000"
  print_report
  e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
  e2e_wait_file "$E2E_WORK/cmd.pid"
  started=$SECONDS
  kill -s "$signal" "$(e2e_pid)"
  e2e_wait_exit $((128 + $(kill -l "$signal")))
  ((SECONDS - started <= 2)) || e2e_fail "SIGTERM took $((SECONDS - started)) s to end the program"
  e2e_expect_terminal_restored
  wait_command_ended cmd.pid
  rm -f "$E2E_WORK/cmd.pid"
done

# A print server that takes the connection and never answers: Esc gives up
# waiting for it, and SIGTERM ends the program at once.
silent=$E2E_DIR/silent.sock
perl -MIO::Socket::UNIX -e '
  my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 5) or die "$!";
  my @held;
  while (1) { push @held, $s->accept }' "$silent" &
silent_pid=$!
trap 'kill "$silent_pid" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 250); do [[ -S $silent ]] && break; sleep 0.02; done
e2e_start 80 25 TERM=xterm-256color "CUPS_SERVER=$silent" VOKAR_PRINTER=cups:hall
print_report
e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
sleep 0.5
e2e_keys Escape
e2e_wait_for "Печать прервана клавишей Esc." 13
e2e_keys Space
e2e_wait_for "О Т Ч Е Т"
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Up Enter
e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
e2e_keys Space
e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
sleep 0.5
started=$SECONDS
kill -s TERM "$(e2e_pid)"
e2e_wait_exit 143
((SECONDS - started <= 2)) || e2e_fail "SIGTERM took $((SECONDS - started)) s to end the program"
e2e_expect_terminal_restored
kill "$silent_pid"
wait "$silent_pid" 2>/dev/null || true
echo PASS
