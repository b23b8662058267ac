#!/usr/bin/env bash
# The voting booth and the lock in a real terminal: a two-topic ballot typed
# in at the keyboard, its pages' texts and colours (one column and two), the
# walk through the candidates, a window too small in the booth and at the
# lock, wrong codes, and Ctrl+Left/Ctrl+Right in the lock's hidden field.
source "$(dirname "$0")/e2e_lib.sh" "$1"

# The PC's colours on a 16-colour terminal: DOS colour k shows as terminal
# colour [0,4,2,6,1,5,3,7,8,12,10,14,9,13,11,15][k].
page="fg=15 bg=2"        # white on green
title_band="fg=14 bg=1"  # light cyan on red
title_row="fg=11 bg=1"   # yellow on red
box="fg=14 bg=4"         # light cyan on blue
name="fg=15 bg=4"        # white on blue
mark="fg=7 bg=0"         # light grey on black
help="fg=0 bg=2"         # black on green
highlight="fg=11 bg=5"   # yellow on magenta
lock="fg=11 bg=1 blink"  # blinking yellow on red
console="fg=7 bg=0"      # the console's light grey on black, of a cleared page
za="   ЗА   " protiv=" ПРОТИВ "
help23="      СТРЕЛКИ - выбоp стpоки;  <Page_Up>,<Page_Down> - смена темы;  "
help24="  <ENTER> - ваpиант ответа;  <ESC> - выход.  "

# repeat TEXT COUNT: the text COUNT times over.
repeat() {
  local out="" k
  for ((k = 0; k < $2; k++)); do out+=$1; done
  printf '%s' "$out"
}

# expect_row_styles ROW FIRST LAST STYLE: every cell of the row from FIRST to
# LAST has that look.
expect_row_styles() {
  local c
  for ((c = $2; c <= $3; c++)); do e2e_expect_look "$1" "$c" "$4"; done
}

# The frame, title box and help lines every ballot page has.
expect_page_parts() {
  local topic=$1 title=$2
  e2e_wait_for "  Тема $topic  " 1
  # The screen's frame, the help line over its bottom edge.
  e2e_expect_text 0 0 "╔══════════"
  e2e_expect_text 0 70 "═════════╗"
  e2e_expect_text 12 0 "║"
  e2e_expect_text 12 79 "║"
  e2e_expect_text 24 0 "╚$(repeat ═ 17)$help24$(repeat ═ 16)╝"
  e2e_expect_look 0 0 "$page"
  e2e_expect_look 12 3 "$page"
  e2e_expect_look 24 17 "$page"
  # The title box: its frame, the label over its top edge, the title.
  e2e_expect_text 1 10 " ╔$(repeat ═ 24)  Тема $topic  $(repeat ═ 24)╗ "
  e2e_expect_text 2 10 " ║ $title"
  e2e_expect_text 2 70 "║"
  e2e_expect_text 3 10 " ╚$(repeat ═ 58)╝ "
  expect_row_styles 1 10 71 "$title_band"
  expect_row_styles 2 10 12 "$title_band"
  expect_row_styles 2 13 69 "$title_row"
  expect_row_styles 2 70 71 "$title_band"
  e2e_expect_look 3 71 "$title_band"
  e2e_expect_look 1 9 "$page"
  e2e_expect_look 1 72 "$page"
  # The help lines.
  e2e_expect_text 23 5 "$help23"
  expect_row_styles 23 5 74 "$help"
  e2e_expect_look 23 4 "$page"
  e2e_expect_look 23 75 "$page"
  expect_row_styles 24 18 62 "$help"
  [[ $(e2e_pane '#{cursor_flag}') == 0 ]] || e2e_fail "the cursor shows on a ballot page"
}

# expect_candidate ROW COL NAME MARK STYLE: a name field of 25 columns from
# COL in STYLE, the mark field of 8 columns after it.
expect_candidate() {
  local r=$1 c=$2 text=$3
  while ((${#text} < 25)); do text+=" "; done
  e2e_expect_text "$r" "$c" "$text$4"
  expect_row_styles "$r" "$c" $((c + 24)) "$5"
  expect_row_styles "$r" $((c + 25)) $((c + 32)) "$mark"
}

# wait_highlight ROW COL: waits until the name field there is highlighted,
# and checks that no other row of the box is.
wait_highlight() {
  e2e_wait_look "$1" "$2" "$highlight"
  e2e_expect_look "$1" $(($2 + 24)) "$highlight"
  local r
  for ((r = 0; r < 25; r++)); do
    ((r == $1)) && continue
    [[ $(e2e_style "$r" "$2") != *"bg=5"* ]] || e2e_fail "row $r is highlighted as well as row $1"
  done
}

topic1=(Иванов_Пётр Константинопольский_Александр Ёлкина)
topic2=()
for k in $(seq 1 17); do topic2+=("Кандидат_$k"); done

e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_define_ballot Выборы_мэра "${topic1[*]}" Совет "${topic2[*]}"
e2e_keys Down Enter

# Topic 1, three candidates: one column, box rows 11 to 15 and columns 23 to
# 58 (coloured from 22 to 59), candidates on rows 12 to 14.
expect_page_parts 1 Выборы_мэра
e2e_expect_text 11 22 " ╔$(repeat ═ 34)╗ "
e2e_expect_text 15 22 " ╚$(repeat ═ 34)╝ "
e2e_expect_text 12 23 "║"
e2e_expect_text 12 57 " ║ "
for r in 11 12 13 14 15; do
  e2e_expect_look "$r" 22 "$box"
  e2e_expect_look "$r" 23 "$box"
  e2e_expect_look "$r" 57 "$box"
  e2e_expect_look "$r" 59 "$box"
  e2e_expect_look "$r" 21 "$page"
  e2e_expect_look "$r" 60 "$page"
done
wait_highlight 12 24
expect_candidate 12 24 Иванов_Пётр "$za" "$highlight"
# A name longer than its field shows its first 25 characters.
expect_candidate 13 24 Константинопольский_Алекс "$za" "$name"
expect_candidate 14 24 Ёлкина "$za" "$name"
e2e_expect_look 10 30 "$page"
e2e_expect_look 16 30 "$page"

# Down moves the highlight, Enter changes the mark in place.
e2e_keys Down
wait_highlight 13 24
e2e_expect_look 12 24 "$name"
e2e_keys Enter
e2e_wait_for "$protiv" 13
expect_candidate 13 24 Константинопольский_Алекс "$protiv" "$highlight"
expect_candidate 12 24 Иванов_Пётр "$za" "$name"

# Down past the last candidate: topic 2, seventeen candidates in two
# columns: box rows 8 to 18, columns 5 to 75, the divider in column 40;
# candidates 1 to 9 on rows 9 to 17 at the left, 10 to 17 on rows 9 to 16
# at the right, the right column's last row empty.
e2e_keys Down Down
expect_page_parts 2 Совет
e2e_expect_text 8 4 " ╔$(repeat ═ 34)╦$(repeat ═ 34)╗ "
e2e_expect_text 18 4 " ╚$(repeat ═ 34)╩$(repeat ═ 34)╝ "
for r in $(seq 9 17); do
  e2e_expect_text "$r" 5 "║"
  e2e_expect_text "$r" 39 " ║"
  e2e_expect_text "$r" 74 " ║ "
  e2e_expect_look "$r" 40 "$box"
done
wait_highlight 9 6
expect_candidate 9 6 Кандидат_1 "$za" "$highlight"
for k in $(seq 2 9); do expect_candidate $((8 + k)) 6 "Кандидат_$k" "$za" "$name"; done
for k in $(seq 10 17); do expect_candidate $((k - 1)) 41 "Кандидат_$k" "$za" "$name"; done
e2e_expect_text 17 41 "                                 "
expect_row_styles 17 41 73 "$box"
e2e_expect_look 12 4 "$box"
e2e_expect_look 12 76 "$box"
e2e_expect_look 12 3 "$page"
e2e_expect_look 12 77 "$page"

# The walk in number order: Down from candidate 9 to 10, Up back to 9.
e2e_keys Down Down Down Down Down Down Down Down
wait_highlight 17 6
e2e_keys Down
wait_highlight 9 41
e2e_keys Up
wait_highlight 17 6
# Right on candidate 9: no candidate stands beside it, the highlight stays.
e2e_keys Right
e2e_keys Up
wait_highlight 16 6
e2e_keys Right
wait_highlight 16 41
e2e_keys Enter
e2e_wait_for "$protiv" 16
expect_candidate 16 41 Кандидат_17 "$protiv" "$highlight"
expect_candidate 16 6 Кандидат_8 "$za" "$name"
e2e_keys Left
wait_highlight 16 6

# A window too small in the booth: the notice, then the page as it was.
before=$(e2e_looks)
e2e_resize 80 24
e2e_wait_for "Увеличьте окно"
e2e_wait_for "сейчас 80×24"
e2e_wait_gone "Тема 2"
# Keys meanwhile do nothing; Esc would cast the ballot.
e2e_keys Enter Escape
sleep 0.3
e2e_resize 80 25
e2e_wait_looks "$before"
e2e_keys Right
wait_highlight 16 41

# PgDn wraps round to topic 1, the marks as the voter left them.
e2e_keys PageDown
expect_page_parts 1 Выборы_мэра
wait_highlight 12 24
expect_candidate 13 24 Константинопольский_Алекс "$protiv" "$name"

# Esc casts: the lock screen on page 0, a blinking box, one bell.
e2e_keys Escape
e2e_wait_lock
e2e_wait_bells 1
e2e_expect_text 9 25 "${e2e_lock_rows[0]}"
e2e_expect_text 7 18 "╔$(repeat ═ 41)╗"
e2e_expect_text 13 18 "╚$(repeat ═ 41)╝"
expect_row_styles 6 16 62 "$lock"
expect_row_styles 14 16 62 "$lock"
expect_row_styles 10 16 17 "$lock"
e2e_expect_look 10 15 "$console"
e2e_expect_look 10 63 "$console"
e2e_expect_look 0 0 "$console"
e2e_expect_look 24 79 "$console"
for r in 0 5 15 24; do
  [[ -z $(e2e_row $r | sed 's/ *$//') ]] || e2e_fail "row $r of the lock screen is not blank: \"$(e2e_row $r)\""
done
[[ $(e2e_pane '#{cursor_flag}') == 0 ]] || e2e_fail "the cursor shows on the lock screen"
lock_screen=$(e2e_looks)

# A window too small at the lock, then the lock as it was.
e2e_resize 70 25
e2e_wait_for "сейчас 70×25"
e2e_wait_gone "${e2e_lock_rows[1]}"
e2e_resize 80 25
e2e_wait_looks "$lock_screen"

# A wrong code and an empty Enter: a bell each, the lock as it was.
e2e_keys -l 1234
e2e_keys Enter
e2e_wait_bells 2
e2e_keys Enter
e2e_wait_bells 3
e2e_wait_looks "$lock_screen"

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
