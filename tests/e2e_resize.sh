#!/usr/bin/env bash
# Windows of other sizes: a larger one shows the page centred, a smaller one
# a notice; keys are not acted on meanwhile, and the page comes back exactly
# as it was.
source "$(dirname "$0")/e2e_lib.sh" "$1"

selected="fg=11 bg=5"
e2e_start 80 25 TERM=tmux-256color
e2e_wait_for "В Ы Х О Д"
e2e_keys Down
e2e_wait_selected 2 "$selected"
before=$(e2e_screen_codes)

# 80x24, a common size: the notice, and no part of the page.
e2e_resize 80 24
e2e_wait_for "Увеличьте окно"
e2e_wait_for "сейчас 80×24"
e2e_wait_gone "В Ы Х О Д"
# Keys meanwhile do nothing: not Down, not Esc (which would end the program).
e2e_keys Down Down Escape
sleep 0.3
e2e_running || e2e_fail "a key pressed while the notice showed ended the program"
e2e_resize 80 25
e2e_wait_for "В Ы Х О Д"
e2e_wait_selected 2 "$selected"
[[ $(e2e_screen_codes) == "$before" ]] || e2e_fail "the page did not come back as it was"

# Too narrow, then large enough again.
e2e_resize 79 30
e2e_wait_for "сейчас 79×30"
e2e_resize 80 25
e2e_wait_for "В Ы Х О Д"
[[ $(e2e_screen_codes) == "$before" ]] || e2e_fail "the page did not come back as it was"

# Larger: the page centred, blank around it in the terminal's own colours
# (tests/e2e-screens/menu_centred).
e2e_resize 100 31
e2e_wait_for "╔═══════════════════════╗" 13
e2e_wait_selected 2 "$selected" 3 10
e2e_wait_screen menu_centred
# Around the page the terminal's own colours, its foreground too.
e2e_expect_style 0 0 "fg=d bg=d"
e2e_expect_style 2 50 "fg=d bg=d"
e2e_expect_style 15 9 "fg=d bg=d"
e2e_expect_style 15 90 "fg=d bg=d"
e2e_expect_style 28 50 "fg=d bg=d"

# Still working at that size: Down moves the highlight.
e2e_keys Down
e2e_wait_selected 3 "$selected" 3 10

# A resize while the program is stopped is seen once it continues.
kill -STOP "$(e2e_pid)"
e2e_resize 80 25
sleep 0.2
kill -CONT "$(e2e_pid)"
e2e_wait_for "╔═══════════════════════╗" 10
e2e_expect_menu
e2e_wait_selected 3 "$selected"

e2e_keys Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored
