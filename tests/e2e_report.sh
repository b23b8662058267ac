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

# A print server that takes the connection and never answers, and one that
# answers with header lines a byte at a time without end: Esc gives up
# waiting for either at once, and SIGTERM and SIGHUP end the program at once.
hostile=$E2E_DIR/hostile.sock
start_hostile() {
  rm -f "$hostile"
  perl -MIO::Socket::UNIX -e '
    my ($path, $mode) = @ARGV;
    my (@held, @kids);
    $SIG{TERM} = sub { kill "KILL", @kids; exit 0 };
    my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $path, Listen => 5) or die "$!";
    while (my $c = $s->accept) {
      if ($mode eq "silent") { push @held, $c; next }
      my $pid = fork;
      if ($pid) { push @kids, $pid; close $c; next }
      $SIG{TERM} = "DEFAULT";
      sysread $c, my $request, 65536;
      syswrite $c, "HTTP/1.1 200 OK\r\n" or exit 0;
      while (1) {
        for my $byte (split //, "X-Slow: 1\r\n") {
          syswrite $c, $byte or exit 0;
          select undef, undef, undef, 0.02;
        }
      }
    }' "$hostile" "$1" &
  hostile_pid=$!
  for _ in $(seq 250); do [[ -S $hostile ]] && break; sleep 0.02; done
}
stop_hostile() {
  kill "$hostile_pid" 2>/dev/null || true
  wait "$hostile_pid" 2>/dev/null || true
}
trap 'stop_hostile; e2e_cleanup' EXIT
for mode in silent trickling; do
  start_hostile "$mode"
  for act in Escape TERM HUP; do
    e2e_start 80 25 TERM=xterm-256color "CUPS_SERVER=$hostile" VOKAR_PRINTER=cups:hall
    print_report
    e2e_wait_for "ИДЕТ ПЕЧАТЬ ОТЧЕТА." 12
    sleep 0.5
    started=$SECONDS
    if [[ $act == Escape ]]; then
      e2e_keys Escape
      e2e_wait_for "Печать прервана клавишей Esc." 13
      ((SECONDS - started <= 2)) || e2e_fail "Esc took $((SECONDS - started)) s against a $mode server"
      e2e_keys Space
      e2e_wait_for "О Т Ч Е Т"
      e2e_keys Down Enter
      e2e_wait_exit 0
    else
      kill -s "$act" "$(e2e_pid)"
      e2e_wait_exit $((128 + $(kill -l "$act")))
      ((SECONDS - started <= 2)) || e2e_fail "SIG$act took $((SECONDS - started)) s against a $mode server"
      e2e_expect_terminal_restored
    fi
  done
  stop_hostile
done
echo PASS
