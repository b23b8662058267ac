#!/usr/bin/env bash
# Two programs in one directory: the second is refused at start, naming the
# first's process, with status 2 and before it draws anything; the first
# goes on with its count whole. Once the first is gone (killed), a program
# started there takes the count.
source "$(dirname "$0")/e2e_lib.sh" "$1"

code=7315
voters() { iconv -f CP866 -t UTF-8 "$E2E_WORK/vokar.sav" | tr -d '\r' | sed -n 's/^ГОЛОСОВАЛИ: //p'; }
expect_voters() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ $(voters) == "$1" ]]; do
    ((SECONDS < deadline)) || e2e_fail "vokar.sav counts $(voters) voters, expected $1"
    sleep 0.05
  done
}
vote() {
  e2e_keys Down Enter
  e2e_wait_for "  Тема 1  " 1
  e2e_keys Escape
  e2e_unlock $code
  e2e_keys Up  # back to the first item
  e2e_wait_selected 1 "fg=11 bg=5"
}

e2e_start 80 25 TERM=tmux-256color VOKAR_UNLOCK=$code
e2e_wait_for "В Ы Х О Д"
first=$(e2e_pid)
e2e_define_ballot Совет "Иванов Петров"
vote
expect_voters 1

# The second, in a window of its own, in the same directory.
second=$E2E_DIR/second
mkdir "$second"
printf -v line '%q ' sh "$E2E_DIR/run.sh" "$second" env TERM=tmux-256color VOKAR_UNLOCK=$code "$E2E_VOKAR"
tm new-window -d -n second -c "$E2E_WORK" "$line"
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ -e $second/status ]]; do
  ((SECONDS < deadline)) || e2e_fail "the second program did not end"
  sleep 0.05
done
[[ $(cat "$second/status") == 2 ]] || e2e_fail "the second program ended with status $(cat "$second/status"), expected 2"
shown=$(tm capture-pane -p -J -t e2e:second)
grep -qF "vokar: подсчет в этом каталоге уже ведет другая программа vokar (процесс $first); программа не запущена." <<<"$shown" ||
  e2e_fail "the second program's message: $shown"
! grep -q "В Ы Х О Д\|ГОЛОСОВАНИЕ" <<<"$shown" || e2e_fail "the second program drew its screen"
cmp -s "$second/stty.before" "$second/stty.after" || e2e_fail "the second program left the terminal changed"
tm kill-window -t e2e:second

# The first goes on, its count whole.
vote
expect_voters 2

# Killed, it holds nothing: the next program takes the count.
kill -KILL "$first"
e2e_wait_exit 137
e2e_start 80 25 TERM=tmux-256color VOKAR_UNLOCK=$code
e2e_wait_for "Итоги восстановлены"
e2e_wait_for "Голосовавших: 2"
vote
expect_voters 3
e2e_keys Escape
e2e_wait_exit 0
