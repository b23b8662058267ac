#!/usr/bin/env bash
# The main menu in a real terminal: its texts and colours, the highlight's
# moves, keys that must not stop the program, and both ways out.
source "$(dirname "$0")/e2e_lib.sh" "$1"

# 16 colours, and a C locale: the screen must still come out in UTF-8.
selected="fg=11 bg=5"
e2e_start 80 25 TERM=tmux-256color LC_ALL=C LANG= LC_CTYPE=
e2e_wait_for "В Ы Х О Д"
# The page white on green, the banner yellow on red and its credit line
# light grey on red, the items white on blue, the first yellow on magenta,
# the help line black on green.
e2e_wait_screen main_menu
[[ $(e2e_pane '#{cursor_flag}') == 0 ]] || e2e_fail "the cursor shows on the menu"

# Up and Down wrap around; H and P move as well, h and p do not.
e2e_keys Down
e2e_wait_selected 2 "$selected"
e2e_keys Up Up
e2e_wait_selected 4 "$selected"
e2e_keys Down
e2e_wait_selected 1 "$selected"
e2e_keys P
e2e_wait_selected 2 "$selected"
e2e_keys p h H
e2e_wait_selected 1 "$selected"

# Ctrl+C, Ctrl+Z and Ctrl+\ are keys like any other: nothing stops.
e2e_keys C-c C-z 'C-\' Down
e2e_wait_selected 2 "$selected"
e2e_running || e2e_fail "a control key ended the program"

# "В Ы Х О Д": status 0, the terminal given back.
e2e_keys Down Down
e2e_wait_selected 4 "$selected"
e2e_keys Enter
e2e_wait_exit 0
e2e_expect_terminal_restored

# Esc, alone, leaves the program too (within the Esc delay); an arrow's
# sequence, which also begins with Esc, does not.
e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_bytes 1b 5b 42   # ESC [ B: Down
e2e_wait_selected 2 "$selected"
e2e_running || e2e_fail "an arrow key was taken for Esc"
e2e_keys Escape
e2e_wait_exit 0
e2e_expect_terminal_restored
