#!/usr/bin/env bash
# The voting booth and the lock in a real terminal: a two-topic ballot typed
# in at the keyboard, its pages' texts and colours (one column and two), the
# walk through the candidates, a window too small in the booth and at the
# lock, wrong codes, and Ctrl+Left/Ctrl+Right in the lock's hidden field.
source "$(dirname "$0")/e2e_lib.sh" "$1"

# The pages are compared whole with tests/e2e-screens/booth_*.txt and
# .colours (the PC's colours on a 16-colour terminal: DOS colour k shows as
# terminal colour [0,4,2,6,1,5,3,7,8,12,10,14,9,13,11,15][k]), the lock's
# with lock.*.
highlight="fg=11 bg=5"  # yellow on magenta

# wait_highlight ROW COL: waits until the name field of 25 columns from
# there is highlighted, and no other row of the screen is in that column.
wait_highlight() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) r first last others
  local -a cells=() looks=()
  for ((r = 0; r < 25; r++)); do ((r == $1)) || cells+=("$r" "$2"); done
  while :; do
    e2e_capture
    first=$(e2e_read cell "$1" "$2")
    last=$(e2e_read cell "$1" $(($2 + 24)))
    mapfile -t looks < <(e2e_read style "${cells[@]}")
    others=$(printf '%s\n' "${looks[@]}" | grep -c "bg=5") || true
    [[ $(e2e_look "${first%%$'\t'*}" "${first#*$'\t'}") == "$highlight" &&
      $(e2e_look "${last%%$'\t'*}" "${last#*$'\t'}") == $(e2e_look "$highlight" "${last#*$'\t'}") &&
      $others == 0 ]] && return 0
    ((SECONDS < deadline)) || break
    sleep 0.05
  done
  e2e_fail "the name field at ($1, $2) is not the one highlighted: \"${first%%$'\t'*}\" to \"${last%%$'\t'*}\", $others other rows"
}

expect_cursor_hidden() {
  [[ $(e2e_pane '#{cursor_flag}') == 0 ]] || e2e_fail "the cursor shows on $1"
}

topic1=(Иванов_Пётр Константинопольский_Александр Ёлкина)
topic2=()
for k in $(seq 1 17); do topic2+=("Кандидат_$k"); done

e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_define_ballot Выборы_мэра "${topic1[*]}" Совет "${topic2[*]}"
e2e_keys Down Enter

# Topic 1, three candidates: one column, box rows 11 to 15 and columns 23 to
# 58 (coloured from 22 to 59), candidates on rows 12 to 14, the first
# highlighted. A name longer than its field shows its first 25 characters.
e2e_wait_for "  Тема 1  " 1
wait_highlight 12 24
e2e_wait_screen booth_topic1
expect_cursor_hidden "a ballot page"

# Down moves the highlight, Enter changes the mark in place.
e2e_keys Down
wait_highlight 13 24
e2e_expect_look 12 24 "fg=15 bg=4"  # white on blue, as the names are
e2e_keys Enter
e2e_wait_for " ПРОТИВ " 13
e2e_wait_screen booth_topic1_against

# Down past the last candidate: topic 2, seventeen candidates in two
# columns: box rows 8 to 18, columns 5 to 75, the divider in column 40;
# candidates 1 to 9 on rows 9 to 17 at the left, 10 to 17 on rows 9 to 16
# at the right, the right column's last row empty.
e2e_keys Down Down
e2e_wait_for "  Тема 2  " 1
wait_highlight 9 6
e2e_wait_screen booth_topic2
expect_cursor_hidden "a ballot page"

# The arrows as tmux sends them: seven Downs at once to candidate 8, Right
# to candidate 17 beside it. (The walk's order itself, and Right where no
# candidate stands beside, are the in-memory booth tests'.)
e2e_keys Down Down Down Down Down Down Down
wait_highlight 16 6
e2e_keys Right
wait_highlight 16 41
e2e_keys Enter
e2e_wait_for " ПРОТИВ " 16
e2e_wait_screen booth_topic2_against
e2e_keys Left
wait_highlight 16 6

# A window too small in the booth: the notice, then the page as it was.
before=$(e2e_looks)
e2e_resize 80 24
e2e_wait_for "сейчас 80×24"
e2e_wait_screen booth_too_small
# Keys meanwhile do nothing; Esc would cast the ballot.
e2e_keys Enter Escape
sleep 0.3
e2e_resize 80 25
e2e_wait_looks "$before"
e2e_keys Right
wait_highlight 16 41

# PgDn wraps round to topic 1, the marks as the voter left them.
e2e_keys PageDown
e2e_wait_for "  Тема 1  " 1
wait_highlight 12 24
e2e_wait_screen booth_topic1_again
expect_cursor_hidden "a ballot page"

# Esc casts: the lock screen on page 0, a blinking box, one bell.
e2e_keys Escape
e2e_wait_lock
e2e_wait_screen lock
e2e_wait_bells 1
expect_cursor_hidden "the lock screen"

# A window too small at the lock, then the lock as it was.
e2e_resize 70 25
e2e_wait_for "сейчас 70×25"
e2e_wait_gone "${e2e_lock_rows[1]}"
e2e_resize 80 25
e2e_wait_lock
e2e_wait_screen lock

# A wrong code and an empty Enter: a bell each, the lock as it was.
e2e_keys -l 1234
e2e_keys Enter
e2e_wait_bells 2
e2e_keys Enter
e2e_wait_bells 3
e2e_wait_screen lock

# The code 4082 typed as 4 9, Ctrl+Left, 0 8 2: only if Ctrl+Left arrives
# as the Ctrl combination (the edit position one back) does it read 4082;
# as a plain Left its scan code would be typed as the letter K.
e2e_keys 4 9 C-Left 0 8 2 Enter
e2e_wait_gone "${e2e_lock_rows[1]}"
e2e_wait_for "В Ы Х О Д"
(($(e2e_bells) == 3)) || e2e_fail "the lock rang $(e2e_bells) bells, expected 3"
e2e_keys Down Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored

# Ctrl+Right too, on a terminal whose terminfo has no Ctrl+arrow keys
# (GNU screen's), so the common xterm sequences serve: 4 0 9 2, then Ctrl+Left
# twice and Ctrl+Right put the edit position on the 9, and 8 replaces it.
# With no ballot defined the booth opens on an empty page; Esc casts.
e2e_start 80 25 TERM=screen
e2e_wait_for "В Ы Х О Д"
e2e_keys Down Enter
e2e_wait_for "  Тема 1  " 1
e2e_keys Escape
e2e_wait_lock
e2e_wait_bells 1
e2e_keys 4 0 9 2 C-Left C-Left C-Right 8 Enter
e2e_wait_gone "${e2e_lock_rows[1]}"
e2e_wait_for "В Ы Х О Д"
e2e_keys Down Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored
echo PASS
