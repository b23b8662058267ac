#!/usr/bin/env bash
# Signals that end the program give the terminal back as it was found.
source "$(dirname "$0")/e2e_lib.sh" "$1"

for signal in TERM HUP INT QUIT; do
  e2e_start 80 25 TERM=tmux-256color
  e2e_wait_for "В Ы Х О Д"
  e2e_keys Down
  e2e_wait_selected 2 "fg=11 bg=5"
  kill -s "$signal" "$(e2e_pid)"
  e2e_wait_exit $((128 + $(kill -l "$signal")))
  e2e_expect_terminal_restored
  # Nothing of the program's screen is left in view.
  e2e_wait_gone "В Ы Х О Д"
done

# A terminal without an alternate screen (the Linux console's terminfo has
# none) is blanked before it is given back.
e2e_start 80 25 TERM=linux
e2e_wait_for "В Ы Х О Д"
kill -s TERM "$(e2e_pid)"
e2e_wait_exit 143
e2e_wait_gone "В Ы Х О Д"
[[ $(e2e_pane '#{alternate_on}') == 0 ]] || e2e_fail "the alternate screen is on"
cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" || e2e_fail "the terminal's modes were not restored"

# Not a terminal at all: a clear message, no screen.
out=$("$E2E_VOKAR" </dev/null 2>&1 >/dev/null) && e2e_fail "vokar ran without a terminal"
[[ $out == *"вывод должны быть терминалом"* ]] || e2e_fail "no clear message without a terminal: $out"

# An unknown terminal type: refused with its name, the terminal untouched.
e2e_start 80 25 TERM=no-such-terminal
e2e_wait_exit 1
e2e_wait_for "no-such-terminal"
e2e_expect_terminal_restored

# A failure: an exception nothing catches. The file written whole before is
# kept and the one being written is not taken, the terminal given back, and
# the failure reported on the user's screen.
driver=${VOKAR_TERM_DRIVER:?the driver program is not given}
driver=$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")
e2e_start 80 25 TERM=tmux-256color -- "$driver" fail
e2e_wait_for "Сбой после клавиши."
e2e_keys x
e2e_wait_exit 134
e2e_expect_terminal_restored
e2e_wait_for "a failure on purpose"
[[ $(cat "$E2E_WORK/failed.out") == $'written before the failure\r' ]] ||
  e2e_fail "the file written before the failure was lost or replaced"
[[ ! -e "$E2E_WORK/failed.out.tmp" ]] || e2e_fail "the file cut short was left behind"

# A crash (which the address sanitizer, when built in, turns into an abort).
e2e_start 80 25 TERM=tmux-256color -- "$driver" crash
e2e_wait_for "Сбой после клавиши."
e2e_keys x
e2e_wait_exit "139|134"
e2e_expect_terminal_restored
