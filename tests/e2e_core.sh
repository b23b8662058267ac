#!/usr/bin/env bash
# A crash must not write the unlock code into a core file: with the core
# limit unlimited and core files written to the current directory, a SIGSEGV
# (and a SIGQUIT, whose default is a core too) leaves none.
source "$(dirname "$0")/e2e_lib.sh" "$1"

pattern=$(cat /proc/sys/kernel/core_pattern)
if [[ $pattern == \|* ]]; then
  echo "SKIP: core files go to a program ($pattern), not to a file to look for"
  exit 0
fi

for signal in SEGV QUIT; do
  rm -f "$E2E_WORK"/core*
  e2e_start 80 25 TERM=tmux-256color VOKAR_UNLOCK=7315 -- \
    sh -c 'ulimit -c unlimited && exec "$0"' "$E2E_VOKAR"
  e2e_wait_for "В Ы Х О Д"
  pid=$(e2e_pid)
  grep -Eq '^Max core file size +0 +0 ' "/proc/$pid/limits" ||
    e2e_fail "the core limit was left as it was: $(grep core "/proc/$pid/limits")"
  kill -s "$signal" "$pid"
  # 134: the address sanitizer, when built in, turns the SIGSEGV into an abort.
  e2e_wait_exit "$((128 + $(kill -l $signal)))|134"
  sleep 0.3
  shopt -s nullglob
  cores=("$E2E_WORK"/core* "$E2E_WORK"/*.core)
  shopt -u nullglob
  ((${#cores[@]} == 0)) || e2e_fail "SIG$signal left a core file: ${cores[*]}"
  e2e_expect_terminal_restored
done
