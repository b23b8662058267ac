#!/usr/bin/env bash
# The report with no ballot defined, in a real terminal: to the file, to a
# printer file named by VOKAR_PRINTER, and to a printer command that fails;
# then the exit item, with status 0.
source "$(dirname "$0")/e2e_lib.sh" "$1"

printout=$E2E_WORK/printout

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
e2e_wait_for "О Т Ч Е Т"
e2e_keys Down Down Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Up Enter
e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ."
e2e_keys Space
e2e_wait_for "ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН."
e2e_keys Space
e2e_wait_for "О Т Ч Е Т"
e2e_keys Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored
echo PASS
