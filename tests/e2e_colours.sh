#!/usr/bin/env bash
# The menu on terminals with 16, 8 and no colours: the selected item always
# stands out from the items around it, and moves with the keys.
source "$(dirname "$0")/e2e_lib.sh" "$1"

# check_palette SETTINGS... -- SELECTED NOT_SELECTED BANNER PAGE
check_palette() {
  local -a env=()
  while [[ $1 != -- ]]; do
    env+=("$1")
    shift
  done
  shift
  local selected=$1 not_selected=$2 banner=$3 page=$4
  e2e_start 80 25 "${env[@]}"
  e2e_wait_for "В Ы Х О Д"
  e2e_wait_selected 1 "$selected"
  e2e_expect_style 12 35 "$not_selected"
  e2e_expect_style 4 14 "$banner"
  e2e_expect_style 0 0 "$page"
  e2e_keys Up
  e2e_wait_selected 4 "$selected"
  e2e_expect_style 11 35 "$not_selected"
  e2e_keys Enter
  e2e_wait_exit 0
  e2e_expect_terminal_restored
}

# 16 colours: DOS colour k as the terminal's colour [0,4,2,6,1,5,3,7,8,12,10,14,9,13,11,15][k].
check_palette TERM=tmux-256color -- "fg=11 bg=5" "fg=15 bg=4" "fg=11 bg=1" "fg=15 bg=2"
# 8 colours (GNU screen's and the Linux console's terminfo): bright as bold.
check_palette TERM=screen -- "fg=3 bg=5 bold" "fg=7 bg=4 bold" "fg=3 bg=1 bold" "fg=7 bg=2 bold"
check_palette TERM=linux -- "fg=3 bg=5 bold" "fg=7 bg=4 bold" "fg=3 bg=1 bold" "fg=7 bg=2 bold"
# No colours: reverse video for the backgrounds with red in them (the
# highlight's magenta, the banner's red), plain for green, blue and black.
check_palette TERM=vt100 -- "fg=d bg=d bold reverse" "fg=d bg=d bold" "fg=d bg=d bold reverse" "fg=d bg=d bold"
check_palette TERM=tmux-256color NO_COLOR=1 -- "fg=d bg=d bold reverse" "fg=d bg=d bold" "fg=d bg=d bold reverse" \
  "fg=d bg=d bold"
