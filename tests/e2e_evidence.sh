#!/usr/bin/env bash
# Machines' files read on the command line in a real terminal: two
# elections held through the program and ended through the menu, in
# directories whose names would drive the terminal (an escape sequence that
# hides what follows) or split a line (a line feed); `vokar results` and
# `vokar verify` show each name escaped as `ls -b` does, with everything
# after it on the screen, on one row.
source "$(dirname "$0")/e2e_lib.sh" "$1"

# Two machines, each with a key of its own and one voter, ended through the menu.
mkdir "$E2E_DIR/key2"
"$E2E_VOKAR" --new-key "$E2E_DIR/key2" >/dev/null
hold() {
  E2E_WORK=$E2E_DIR/$1
  mkdir "$E2E_WORK"
  e2e_start 80 25 TERM=tmux-256color "$2"
  e2e_wait_for "В Ы Х О Д"
  e2e_define_ballot Тема "Иванов Петров"
  e2e_keys Down Enter
  e2e_wait_for "Иванов"
  e2e_keys Escape
  e2e_unlock 4082
  e2e_keys Escape
  e2e_wait_exit 0
  [[ -s $E2E_WORK/vokar.old ]] || e2e_fail "the exit through the menu left no vokar.old"
}
hidden=$'room\e[8m1' split=$'line\nbreak'
hold "$hidden" "VOKAR_KEY_FILE=$E2E_DIR/key/vokar.key"
hold "$split" "VOKAR_KEY_FILE=$E2E_DIR/key2/vokar.key"

printf -v commands '%q results %q %q; %q verify --key %q %q' \
  "$E2E_VOKAR" "$hidden" "$split" "$E2E_VOKAR" "$E2E_DIR/key/vokar.pub" "$hidden"
E2E_WORK=$E2E_DIR
e2e_start 140 40 TERM=tmux-256color -- bash -c "$commands"
e2e_wait_for "Все проверки пройдены."

shown_hidden='room\033[8m1' shown_split='line\nbreak'
# A key's fingerprint as people are shown it: SHA-256 of its 32 bytes, 16 hex digits.
fingerprint() {
  perl -ne 'chomp; print pack("H*", $_)' "$E2E_DIR/$1/vokar.pub" | sha256sum | cut -c1-16 | tr a-f A-F |
    sed 's/\(....\)\(....\)\(....\)\(....\)/\1 \2 \3 \4/'
}
for line in \
  " 1. $shown_hidden/vokar.old: голосовали 1, ключ $(fingerprint key), итоги закрыты" \
  " 2. $shown_split/vokar.old: голосовали 1, ключ $(fingerprint key2), итоги закрыты" \
  "$shown_hidden/vokar.old: состояние: OK (итоги закрыты)" \
  "$shown_hidden/vokar.log: поданные бюллетени: OK (1, как в файле итогов)"; do
  e2e_screen | grep -qxF -- "$line" || e2e_fail "not a whole row of its own: $line"
done
e2e_screen_codes | grep -q $'\e\\[8m' && e2e_fail "the terminal was told to hide text"
echo ok
