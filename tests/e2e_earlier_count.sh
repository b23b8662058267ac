#!/usr/bin/env bash
# A copy of vokar.sav taken after the first voter and put back two voters
# later, the program ended cleanly (SIGTERM) or killed (SIGKILL), with the
# machine key: the start is refused with status 2, the file, the line saved
# since and what to do on the terminal, nothing drawn, the copy left as it
# is and the terminal given back. The latest count put back is taken.
source "$(dirname "$0")/e2e_lib.sh" "$1"

voters() { iconv -f CP866 -t UTF-8 "$E2E_WORK/vokar.sav" | tr -d '\r' | sed -n 's/^ГОЛОСОВАЛИ: //p'; }
vote() {
  e2e_keys Down Enter
  e2e_wait_for "  Тема 1  " 1
  e2e_keys Escape
  e2e_unlock 4082
  e2e_keys Up  # back to the first item
  e2e_wait_selected 1 "fg=11 bg=5"
}

e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_define_ballot Совет "Иванов Петров"
vote
[[ $(voters) == 1 ]] || e2e_fail "vokar.sav counts $(voters) voters after the first"
cp "$E2E_WORK/vokar.sav" "$E2E_DIR/copy.sav"

for ending in TERM KILL; do
  vote
  vote
  latest=$(voters)
  kill -"$ending" "$(e2e_pid)"
  e2e_wait_exit "$([[ $ending == TERM ]] && echo 143 || echo 137)"
  cp "$E2E_WORK/vokar.sav" "$E2E_DIR/latest.sav"
  cp "$E2E_DIR/copy.sav" "$E2E_WORK/vokar.sav"

  e2e_start 80 25 TERM=tmux-256color
  e2e_wait_exit 2
  shown=$(tm capture-pane -p -J -t e2e)
  grep -qE "vokar: vokar.sav - более ранний подсчет: в vokar.log строка [0-9]+ \(booth_opened\) сохранена после строки, которую он записал \(строка [0-9]+\); программа не запущена, ничего не перемещено. Верните на место подсчет, сохраненный последним" <<<"$shown" ||
    e2e_fail "after SIG$ending, the refusal's message: $shown"
  ! grep -q "В Ы Х О Д\|Итоги восстановлены" <<<"$shown" || e2e_fail "after SIG$ending, the refused start drew its screen"
  cmp -s "$E2E_DIR/copy.sav" "$E2E_WORK/vokar.sav" || e2e_fail "after SIG$ending, the copy put back was changed or moved"
  e2e_expect_terminal_restored
  grep -q '"event":"count_refused","why":"earlier"' "$E2E_WORK/vokar.log" || e2e_fail "the refusal is not in the log"

  cp "$E2E_DIR/latest.sav" "$E2E_WORK/vokar.sav"
  e2e_start 80 25 TERM=tmux-256color
  e2e_wait_for "Голосовавших: $latest"
  e2e_wait_for "В Ы Х О Д"
done
echo "e2e_earlier_count: ok"
