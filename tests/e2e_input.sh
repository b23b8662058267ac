#!/usr/bin/env bash
# The backend under what the ballot program does besides its menus: a pause,
# line input with echo, and the key codes the program receives, each with a
# resize in the middle. Runs the small driver program in $VOKAR_TERM_DRIVER.
source "$(dirname "$0")/e2e_lib.sh" "$1"
driver=${VOKAR_TERM_DRIVER:?the driver program is not given}
driver=$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")

cp866() { iconv -f UTF-8 -t CP866 <<<"$1"; }

# Keys as the program receives them, through tmux's own sequences.
e2e_start 80 25 TERM=tmux-256color -- "$driver" keys
e2e_wait_for "Клавиши:"
expect_key() {
  e2e_keys "$1"
  e2e_wait_for "$2" "$3"
}
expect_key C-Left "k=0,115 ctrl" 1
expect_key C-Right "k=0,116 ctrl" 2
expect_key Left "k=0,75" 3
expect_key Up "k=0,72" 4
expect_key PageDown "k=0,81" 5
expect_key DC "k=0,83" 6
expect_key C-DC "k=0,83 ctrl" 7
expect_key Home "k=0,71" 8
expect_key End "k=0,79" 9
expect_key IC "k=0,82" 10
expect_key F1 "k=0,59" 11
expect_key F10 "k=0,68" 12
expect_key F12 "k=0,134" 13
expect_key BSpace "k=8" 14
expect_key Enter "k=13" 15
expect_key Tab "k=9" 16
expect_key Escape "k=27" 17
expect_key я "k=239" 18
expect_key Ё "k=240" 19
expect_key C-c "k=3" 20
# The xterm sequences of Ctrl+Left and Ctrl+Right, byte by byte.
e2e_bytes 1b 5b 31 3b 35 44
e2e_wait_for "k=0,115 ctrl" 21
# A character that code page 866 lacks is not a key; the next one is.
e2e_keys é x
e2e_wait_for "k=120" 22
[[ $(e2e_row 23) != *"k="* ]] || e2e_fail "a character outside code page 866 arrived as a key"
e2e_keys q
e2e_wait_exit 0
e2e_expect_terminal_restored

# A pause: a resize during it is drawn at once, keys typed meanwhile wait
# for it to end and are then taken, in order.
e2e_start 80 25 TERM=tmux-256color -- "$driver" pause
e2e_wait_for "Пауза 4 секунды."
started=$SECONDS
e2e_resize 80 20
e2e_wait_for "Увеличьте окно"
e2e_resize 80 25
e2e_wait_for "Пауза 4 секунды."
e2e_keys a b
e2e_wait_for "Пауза окончена."
((SECONDS - started >= 3)) || e2e_fail "the pause ended early"
e2e_wait_for "k=97" 2
e2e_wait_for "k=98" 3
e2e_keys q
e2e_wait_exit 0

# Line input: echoed Cyrillic, saved as code page 866; what is typed while
# the window is too small is not taken, and the line's echo comes back.
e2e_start 80 25 TERM=tmux-256color LC_ALL=C -- "$driver" line
e2e_wait_for "Слово:"
e2e_keys Пр
e2e_wait_for "Слово: Пр"
# The cursor stands where the page has it, behind the echo.
[[ $(e2e_pane '#{cursor_x},#{cursor_y},#{cursor_flag}') == "9,0,1" ]] ||
  e2e_fail "the cursor is at $(e2e_pane '#{cursor_x},#{cursor_y} shown #{cursor_flag}'), not behind the echo"
e2e_resize 60 25
e2e_wait_for "Увеличьте окно"
e2e_keys x y z
sleep 0.3
e2e_resize 80 25
e2e_wait_for "Слово: Пр"
[[ $(e2e_pane '#{cursor_x},#{cursor_y},#{cursor_flag}') == "9,0,1" ]] || e2e_fail "the cursor did not come back"
e2e_keys ивет BSpace т Enter
e2e_wait_for "Записано."
e2e_expect_text 0 0 "Слово: Привет"
e2e_wait_file "$E2E_WORK/line.out"
[[ $(cat "$E2E_WORK/line.out") == "$(cp866 Привет)"$'\r' ]] ||
  e2e_fail "line.out holds $(od -An -tx1 "$E2E_WORK/line.out")"
e2e_keys q
e2e_wait_exit 0
e2e_expect_terminal_restored
