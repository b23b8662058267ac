#!/usr/bin/env bash
# The voting day's hard cases in a real terminal: attempts pasted at the
# lock all at once, an Esc queued behind the unlock code, the program killed
# with a voter in the booth, and a disk that fills up (a small tmpfs) before
# a voter is let in.
source "$(dirname "$0")/e2e_lib.sh" "$1"

full=$E2E_DIR/full
# The program's server first, whose processes hold the tmpfs, then the tmpfs.
trap 'tm kill-server >/dev/null 2>&1 || true; umount -l "$full" 2>/dev/null || true; e2e_cleanup' EXIT


e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_define_ballot Тема "Иванов Петров"
e2e_keys Down Enter
e2e_wait_for "Иванов"
e2e_keys Escape
e2e_wait_lock

# "1⏎1⏎1⏎⏎⏎⏎⏎⏎⏎4082⏎" in one write: three wrong codes are judged, the wait
# before the fourth attempt drops the rest, the code among it too.
e2e_bytes 31 0d 31 0d 31 0d 0d 0d 0d 0d 0d 0d 34 30 38 32 0d
e2e_wait_for "Подождите 1 с" 24
e2e_wait_gone "Подождите"
sleep 0.5
e2e_row 11 | grep -qF "${e2e_lock_rows[1]}" || e2e_fail "the paste opened the lock"
# The code with an Esc behind it, in one write: the lock opens, the Esc is
# dropped there, and the count goes on.
e2e_bytes 34 30 38 32 0d 1b
e2e_wait_for "В Ы Х О Д"
e2e_wait_for "Неверных кодов: 3"  # the pasted attempts after the third never judged
sleep 0.5
e2e_running || e2e_fail "the Esc behind the code ended the program"

# Killed with the next voter in the booth: the restart tells that voter the
# ballot was not taken, and after the unlock the operator that it was not
# counted.
e2e_keys Enter
e2e_wait_for "Иванов"
kill -9 "$(e2e_pid)"
e2e_wait_exit 137
e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "БЮЛЛЕТЕНЬ НЕ ПРИНЯТ" 9
e2e_wait_for "ПОЗОВИТЕ ОРГАНИЗАТОРА" 11
e2e_screen | grep -qF "О К О Н Ч Е Н О" && e2e_fail "the restart shows the end screen of a counted voter"
e2e_expect_style 9 30 "$(e2e_style 7 18)"  # in the lock's box, as the frame is
e2e_keys -l 4082
e2e_keys Enter
e2e_wait_for "Последний бюллетень"
e2e_wait_for "НЕ ЗАСЧИТАН"
e2e_wait_for "Голосовавших: 1"

# A disk that fills up: the booth stays shut and the notes say why; once
# there is room again the voter is let in, and killed in the booth the
# machine comes back at the lock.
mkdir "$full"
if ! mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
  echo "SKIP (the full disk): cannot mount a tmpfs here"
  echo ok
  exit 0
fi
E2E_WORK=$full
e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_define_ballot Тема "Иванов Петров"
dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
[[ $(df --output=avail "$full" | tail -1) -eq 0 ]] || e2e_fail "the tmpfs did not fill up"
e2e_keys Down Enter
e2e_wait_for "КАБИНА НЕ ОТКРЫТА:"
e2e_wait_for "ИТОГИ НЕ СОХРАНЯЮТСЯ"
e2e_screen | grep -qF "Иванов" && e2e_fail "the booth opened on a full disk"
rm "$full/filler"
e2e_keys Enter
e2e_wait_for "Иванов"
e2e_wait_gone "КАБИНА НЕ ОТКРЫТА:"
kill -9 "$(e2e_pid)"
e2e_wait_exit 137
e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "ПОЗОВИТЕ ОРГАНИЗАТОРА" 11
echo ok
