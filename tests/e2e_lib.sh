# Shared helpers of the end-to-end tests: vokar in a real terminal, tmux,
# on a private server of its own. Sourced by each e2e_*.sh, which gets the
# vokar executable as $1:
#
#   source "$(dirname "$0")/e2e_lib.sh" "$1"
#   e2e_start 80 25 TERM=tmux-256color LC_ALL=C
#   e2e_wait_for "В Ы Х О Д"
#   e2e_keys Down Enter
#   e2e_wait_exit 0
#
# Rows and columns count from 0, as the program's own do. Every wait polls
# the screen until it shows what is expected or the time runs out (then the
# test fails with the screen shown).

set -euo pipefail
# Character counts and substrings below are of UTF-8 text.
export LC_ALL=C.UTF-8

if [[ $# -lt 1 || ! -x $1 ]]; then
  echo "usage: $0 path/to/vokar" >&2
  exit 2
fi
E2E_VOKAR=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# The messages from the catalogue built beside the program, not an installed one.
export VOKAR_LOCALEDIR=${VOKAR_LOCALEDIR:-$(dirname "$E2E_VOKAR")/locale}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vokar-e2e.XXXXXX")
E2E_WORK=$E2E_DIR/work          # the program's current directory
E2E_SOCKET=$E2E_DIR/tmux.0.sock  # a new server, on a new socket, for every start
E2E_STARTS=0
E2E_TIMEOUT=${E2E_TIMEOUT:-10}  # seconds for each wait
mkdir "$E2E_WORK"

cat >"$E2E_DIR/tmux.conf" <<'EOF'
set -g status off
set -g escape-time 0
set -g remain-on-exit on
set -g default-terminal tmux-256color
set -g history-limit 0
set-hook -g alert-bell 'run-shell "echo >>\"$E2E_BELLS\""'
EOF
# Every bell the program rings adds a line to this file (the tmux server
# takes the variable from the environment it starts in).
export E2E_BELLS=$E2E_DIR/bells

tm() { tmux -u -S "$E2E_SOCKET" -f "$E2E_DIR/tmux.conf" "$@"; }

e2e_cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT
trap 'exit 143' TERM INT HUP  # a test stopped from outside cleans up too

e2e_fail() {
  echo "FAIL: $*" >&2
  if tm has-session -t e2e 2>/dev/null; then
    echo "---- screen ($(e2e_size)) ----" >&2
    tm capture-pane -p -t e2e >&2 || true
    echo "----" >&2
  fi
  exit 1
}

# The program runs under a small shell that notes its process id, its exit
# status and the terminal's modes before and after it, and then keeps the
# window open, so that the terminal it left behind can be looked at.
cat >"$E2E_DIR/run.sh" <<'EOF'
d=$1
shift
stty -g >"$d/stty.before"
exec 3<&0
"$@" <&3 3<&- &
echo $! >"$d/pid"
wait $!
echo $? >"$d/status.new"
stty -g >"$d/stty.after"
mv "$d/status.new" "$d/status"
exec sleep 3600
EOF

# e2e_start COLS ROWS [NAME=VALUE...] [-- COMMAND...]: a new tmux server with
# one window of that size running vokar (or COMMAND) in $E2E_WORK, with the
# given environment.
e2e_start() {
  local cols=$1 rows=$2
  shift 2
  # The terminal counts as local (the Esc wait is longer over ssh) unless a
  # test says otherwise, whatever session the tests themselves run in.
  # The program itself runs as its operator set it up, with the unlock code
  # 4082 and a machine key, unless a test sets others.
  local -a env=(SSH_CONNECTION= SSH_CLIENT= SSH_TTY=) command=("$E2E_VOKAR")
  if [[ ! -s $E2E_DIR/key/vokar.key ]]; then
    mkdir -p "$E2E_DIR/key"
    "$E2E_VOKAR" --new-key "$E2E_DIR/key" >/dev/null || e2e_fail "vokar --new-key made no key"
  fi
  [[ " $* " == *" -- "* ]] || env+=(VOKAR_UNLOCK=4082 "VOKAR_KEY_FILE=$E2E_DIR/key/vokar.key")
  while [[ $# -gt 0 ]]; do
    if [[ $1 == -- ]]; then
      shift
      command=("$@")
      break
    fi
    env+=("$1")
    shift
  done
  tm kill-server >/dev/null 2>&1 || true
  E2E_STARTS=$((E2E_STARTS + 1))
  E2E_SOCKET=$E2E_DIR/tmux.$E2E_STARTS.sock
  rm -f "$E2E_DIR/pid" "$E2E_DIR/status" "$E2E_DIR"/stty.* "$E2E_BELLS"
  local line
  printf -v line '%q ' sh "$E2E_DIR/run.sh" "$E2E_DIR" env "${env[@]}" "${command[@]}"
  # E2E_HISTORY: the lines of scrollback the window keeps (none unless set).
  tm start-server \; set -g history-limit "${E2E_HISTORY:-0}" \; \
    new-session -d -s e2e -x "$cols" -y "$rows" -c "$E2E_WORK" "$line"
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -s $E2E_DIR/pid ]]; do
    ((SECONDS < deadline)) || e2e_fail "the program did not start"
    sleep 0.02
  done
}

# The program's process id.
e2e_pid() { cat "$E2E_DIR/pid"; }

e2e_keys() { tm send-keys -t e2e "$@"; }
# Bytes given in hexadecimal, sent to the program as one write.
e2e_bytes() { tm send-keys -t e2e -H "$@"; }

e2e_resize() { tm resize-window -t e2e -x "$1" -y "$2"; }
e2e_size() { tm display -p -t e2e '#{pane_width}x#{pane_height}' 2>/dev/null || echo gone; }
# A tmux format of the pane: #{alternate_on}, #{cursor_flag}, #{cursor_x}...
e2e_pane() { tm display -p -t e2e "$1"; }

# The screen as text, one line per row, trailing blanks kept.
e2e_screen() { tm capture-pane -p -N -t e2e; }
# The screen with its attributes as escape sequences.
e2e_screen_codes() { tm capture-pane -p -e -N -t e2e; }
# The scrollback: the lines above the screen that the window keeps.
e2e_history() { tm capture-pane -p -S - -E -1 -t e2e; }
# One row of the screen.
e2e_row() { e2e_screen | sed -n "$(($1 + 1))p"; }
# COUNT characters of row ROW from column COL.
e2e_text() {
  local line
  line=$(e2e_row "$1")
  printf '%s\n' "${line:$2:$3}"
}

# ---- Whole screens and their looks -----------------------------------------
#
# A screen is captured once, with its attributes (capture-pane -e), and read
# by the capture reader (tests/capture_reader.cpp), which plays it on the
# same small emulator as the renderer's own tests. It gives the screen in a
# form of its own, which depends neither on how this version of tmux spells
# its escape sequences nor on how the program drew the screen:
#   - the text: one line a row, blanks at their ends left out;
#   - the colour map: a legend "LETTER LOOK" ("a fg=15 bg=2": terminal colour
#     numbers, d for the default, and " bold", " blink", " reverse" as set),
#     an empty line, and one letter a cell; a blank shows no foreground, so a
#     blank's look is its background (and blink, reverse) alone.
# The expected screens are tests/e2e-screens/NAME.txt and NAME.colours.
# E2E_UPDATE=1 makes e2e_wait_screen and e2e_expect_screen write the screen
# they see instead, once it has stood still for a moment: so a test waits
# first for what tells that the state is reached (e2e_wait_for...), as it
# would anyway. Look at the files (git diff) before keeping them; CI never
# sets it.

E2E_READER=${VOKAR_CAPTURE_READER:-$(dirname "$E2E_VOKAR")/tests/vokar_capture_reader}
E2E_SCREENS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/e2e-screens

# e2e_capture: captures the screen, with its width, into $E2E_DIR/capture, for
# e2e_read. Both come from one tmux command, so a resize cannot come between.
e2e_capture() {
  [[ -x $E2E_READER ]] || e2e_fail "no capture reader at $E2E_READER (VOKAR_CAPTURE_READER)"
  tm display -p -t e2e '#{pane_width}' \; capture-pane -p -e -N -t e2e >"$E2E_DIR/capture.new" ||
    e2e_fail "the screen could not be captured"
  E2E_CAPTURE_COLS=$(head -n 1 "$E2E_DIR/capture.new")
  tail -n +2 "$E2E_DIR/capture.new" >"$E2E_DIR/capture"
}

# e2e_read MODE [ROW COL...]: the last capture as the reader gives it: text,
# colours, looks ("ROW COL CHAR LOOK" a cell), style or cell (of the cells
# named: "STYLE", or "STYLE<tab>CHAR"). A capture it cannot read fails the
# test, with the reason.
e2e_read() {
  "$E2E_READER" "$E2E_CAPTURE_COLS" "$@" <"$E2E_DIR/capture" || e2e_fail "the capture reader could not read the screen"
}

# The look of one cell: "fg=N bg=N" (terminal colours, d for the default)
# and " bold", " blink", " reverse" as set; "none" off the screen.
e2e_style() {
  e2e_capture
  e2e_read style "$1" "$2"
}

# The whole screen as it looks, one line per cell: "ROW COL CHAR LOOK", the
# look as e2e_look gives it. Unlike the escape sequences of
# e2e_screen_codes, it does not depend on how the terminal was drawn.
e2e_looks() {
  e2e_capture
  e2e_read looks
}

# e2e_look STYLE CHAR: the part of STYLE that shows on a cell holding CHAR:
# a blank shows no foreground (the renderer leaves the foreground of blanks
# as it stands, to save bytes), so its fg and bold are left out.
e2e_look() {
  if [[ $2 == " " ]]; then
    sed -E 's/^fg=[^ ]+ //; s/ bold//' <<<"$1"
  else
    printf '%s\n' "$1"
  fi
}

# _e2e_cell_look ROW COL: sets got (the cell's look as far as it shows), ch
# and want (the look of $3 on that cell) from one capture.
_e2e_cell_look() {
  local line style
  e2e_capture
  line=$(e2e_read cell "$1" "$2")
  style=${line%%$'\t'*}
  ch=${line#*$'\t'}
  got=$(e2e_look "$style" "$ch")
  want=$(e2e_look "$3" "$ch")
}

# e2e_expect_look ROW COL STYLE: the cell looks so now, as far as it shows.
e2e_expect_look() {
  local ch got want
  _e2e_cell_look "$@"
  [[ $got == "$want" ]] || e2e_fail "cell ($1, $2) \"$ch\" shows \"$got\", expected \"$want\""
}

# e2e_wait_look ROW COL STYLE: waits until the cell looks so, as far as it shows.
e2e_wait_look() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) ch got want
  while :; do
    _e2e_cell_look "$@"
    [[ $got == "$want" ]] && return 0
    ((SECONDS < deadline)) || break
    sleep 0.05
  done
  e2e_fail "cell ($1, $2) \"$ch\" shows \"$got\", expected \"$want\""
}

# _e2e_same_screen NAME WHAT: whether the last capture is the expected
# screen NAME (its text, and unless WHAT is "text" its colours); the
# capture's text and colours are left in $E2E_DIR/shown.*.
_e2e_same_screen() {
  e2e_read text >"$E2E_DIR/shown.txt"
  cmp -s "$E2E_SCREENS/$1.txt" "$E2E_DIR/shown.txt" || return 1
  [[ $2 == text ]] && return 0
  e2e_read colours >"$E2E_DIR/shown.colours"
  cmp -s "$E2E_SCREENS/$1.colours" "$E2E_DIR/shown.colours"
}

_e2e_screen_differs() {
  local kind
  for kind in txt colours; do
    [[ $kind == colours && $2 == text ]] && continue
    [[ -e $E2E_DIR/shown.$kind ]] || e2e_read "${kind/txt/text}" >"$E2E_DIR/shown.$kind"
    cmp -s "$E2E_SCREENS/$1.$kind" "$E2E_DIR/shown.$kind" && continue
    diff -u --label "expected tests/e2e-screens/$1.$kind" --label "shown" \
      "$E2E_SCREENS/$1.$kind" "$E2E_DIR/shown.$kind" >&2 || true
    break
  done
  e2e_fail "the screen is not $1 (E2E_UPDATE=1 writes what is shown)"
}

# With E2E_UPDATE=1: writes the screen as NAME once two captures a moment
# apart are the same.
_e2e_update_screen() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) kind before="" now
  while :; do
    e2e_capture
    now=$(e2e_read text && e2e_read colours)
    [[ $now == "$before" ]] && break
    ((SECONDS < deadline)) || e2e_fail "the screen never stood still for $1"
    before=$now
    sleep 0.3
  done
  mkdir -p "$E2E_SCREENS"
  for kind in text colours; do
    [[ $kind == colours && $2 == text ]] && continue
    e2e_read $kind >"$E2E_SCREENS/$1.${kind/text/txt}"
  done
  echo "wrote tests/e2e-screens/$1 ($2)" >&2
}

# e2e_wait_screen NAME [text]: waits until the screen is the expected screen
# tests/e2e-screens/NAME: its text, and unless "text" is given every cell's
# look too. On a failure, the difference from the screen last shown.
e2e_wait_screen() {
  local name=$1 what=${2:-all} deadline=$((SECONDS + E2E_TIMEOUT))
  [[ ${E2E_UPDATE:-} == 1 ]] && { _e2e_update_screen "$name" "$what"; return 0; }
  [[ -e $E2E_SCREENS/$name.txt ]] || e2e_fail "no expected screen tests/e2e-screens/$name.txt"
  while :; do
    rm -f "$E2E_DIR"/shown.*
    e2e_capture
    _e2e_same_screen "$name" "$what" && return 0
    ((SECONDS < deadline)) || break
    sleep 0.05
  done
  _e2e_screen_differs "$name" "$what"
}

# e2e_expect_screen NAME [text]: the screen is NAME now.
e2e_expect_screen() {
  local name=$1 what=${2:-all}
  [[ ${E2E_UPDATE:-} == 1 ]] && { _e2e_update_screen "$name" "$what"; return 0; }
  rm -f "$E2E_DIR"/shown.*
  e2e_capture
  _e2e_same_screen "$name" "$what" || _e2e_screen_differs "$name" "$what"
}

# e2e_wait_for TEXT [ROW]: waits until the screen (or that row) shows TEXT.
e2e_wait_for() {
  local text=$1 row=${2:-} deadline=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS < deadline)); do
    if [[ -n $row ]]; then
      [[ $(e2e_row "$row") == *"$text"* ]] && return 0
    else
      e2e_screen | grep -qF -- "$text" && return 0
    fi
    sleep 0.05
  done
  e2e_fail "the screen never showed \"$text\"${row:+ on row $row}"
}

# e2e_wait_gone TEXT: waits until the screen no longer shows TEXT.
e2e_wait_gone() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS < deadline)); do
    e2e_screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  e2e_fail "the screen still shows \"$1\""
}

# e2e_wait_style ROW COL STYLE: waits until that cell looks so.
e2e_wait_style() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) got
  while ((SECONDS < deadline)); do
    got=$(e2e_style "$1" "$2")
    [[ $got == "$3" ]] && return 0
    sleep 0.05
  done
  e2e_fail "cell ($1, $2) is \"$got\", expected \"$3\""
}

# e2e_expect_style ROW COL STYLE: the cell looks so now.
e2e_expect_style() {
  local got
  got=$(e2e_style "$1" "$2")
  [[ $got == "$3" ]] || e2e_fail "cell ($1, $2) is \"$got\", expected \"$3\""
}

# e2e_expect_text ROW COL TEXT: the row shows TEXT from that column now.
e2e_expect_text() {
  local got
  got=$(e2e_text "$1" "$2" "${#3}")
  [[ $got == "$3" ]] || e2e_fail "row $1 from column $2 shows \"$got\", expected \"$3\""
}

e2e_running() { [[ ! -e $E2E_DIR/status ]]; }

# e2e_wait_exit STATUS: waits until the program has ended with that status
# (128 + N when signal N ended it); STATUS may give choices, as "134|139".
e2e_wait_exit() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) status
  while e2e_running; do
    ((SECONDS < deadline)) || e2e_fail "the program did not end"
    sleep 0.05
  done
  status=$(cat "$E2E_DIR/status")
  [[ $status =~ ^($1)$ ]] || e2e_fail "the program ended with status $status, expected $1"
}

# e2e_wait_file PATH: waits until the file exists and is not empty.
e2e_wait_file() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS < deadline)); do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  e2e_fail "$1 never appeared"
}

# The terminal as the program must leave it once it has ended: the modes
# it had before, the normal screen, the cursor shown, the cursor keys in
# their normal mode.
e2e_expect_terminal_restored() {
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" ||
    e2e_fail "the terminal's modes were not restored: $(cat "$E2E_DIR/stty.before") became $(cat "$E2E_DIR/stty.after")"
  [[ $(e2e_pane '#{alternate_on}') == 0 ]] || e2e_fail "the alternate screen is still on"
  [[ $(e2e_pane '#{cursor_flag}') == 1 ]] || e2e_fail "the cursor is still hidden"
  [[ $(e2e_pane '#{keypad_cursor_flag}') == 0 ]] || e2e_fail "the cursor keys are still in application mode"
}

# The main menu of a fresh start, as the program paints it.
e2e_menu_rows=(
  "╔═══════════════════════╗"
  "║      ВВОД ДАННЫХ      ║"
  "║      ГОЛОСОВАНИЕ      ║"
  "║       О Т Ч Е Т       ║"
  "║       В Ы Х О Д       ║"
  "╚═══════════════════════╝"
)

# e2e_expect_menu [ROW0 COL0]: the main menu's box, with the page's top
# left corner at (ROW0, COL0) of the terminal.
e2e_expect_menu() {
  local r0=${1:-0} c0=${2:-0} i
  for i in "${!e2e_menu_rows[@]}"; do
    e2e_expect_text $((r0 + 10 + i)) $((c0 + 27)) "${e2e_menu_rows[$i]}"
  done
  e2e_expect_text $((r0 + 4)) $((c0 + 12)) "║ С И С Т Е М А  Т А Й Н О Г О  Г О Л О С О В А Н И Я ║"
  e2e_expect_text $((r0 + 20)) $((c0 + 12)) "  СТРЕЛКИ - меню; <ENTER> - выбоp пункта; <ESC> - выход  "
}

# The menu item (1 to 4) whose row shows STYLE at column 35, a letter in every item.
e2e_selected_item() {
  local style=$1 r0=${2:-0} c0=${3:-0} item=0 found=0 got
  e2e_capture
  while read -r got; do
    item=$((item + 1))
    if [[ $got == "$style" ]]; then
      ((found == 0)) || { echo many; return; }
      found=$item
    fi
  done < <(e2e_read style $((r0 + 11)) $((c0 + 35)) $((r0 + 12)) $((c0 + 35)) \
    $((r0 + 13)) $((c0 + 35)) $((r0 + 14)) $((c0 + 35)))
  echo "$found"
}

# e2e_wait_selected ITEM STYLE [ROW0 COL0]: waits until exactly that item
# shows the selected style.
e2e_wait_selected() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) got
  while ((SECONDS < deadline)); do
    got=$(e2e_selected_item "$2" "${3:-0}" "${4:-0}")
    [[ $got == "$1" ]] && return 0
    sleep 0.05
  done
  e2e_fail "item $got is selected, expected item $1"
}

# ---- Bells ------------------------------------------------------------------

# How many bells the program has rung since it started.
e2e_bells() {
  if [[ -e $E2E_BELLS ]]; then wc -l <"$E2E_BELLS"; else echo 0; fi
}

# e2e_wait_bells COUNT: waits until the program has rung that many bells.
# tmux takes bells that come between two of its reads as one, so wait for
# each bell before the key that leads to the next.
e2e_wait_bells() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS < deadline)); do
    (($(e2e_bells) >= $1)) && return 0
    sleep 0.05
  done
  e2e_fail "the program rang $(e2e_bells) bells, expected $1"
}

# ---- Line input and whole screens -------------------------------------------

# e2e_wait_prompt TEXT: waits until the row that holds the cursor shows TEXT,
# as a question of line input does while its answer is awaited.
e2e_wait_prompt() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) row
  while ((SECONDS < deadline)); do
    row=$(e2e_pane '#{cursor_y}')
    [[ $(e2e_row "$row") == *"$1"* ]] && return 0
    sleep 0.05
  done
  e2e_fail "the cursor's row never showed \"$1\""
}

# e2e_answer PROMPT WORD: waits for the question, types the word (as literal
# text), waits for its echo behind the question and ends the line.
e2e_answer() {
  e2e_wait_prompt "$1"
  e2e_keys -l "$2"
  e2e_wait_prompt "$1$2"
  e2e_keys Enter
}

# e2e_wait_looks LOOKS: waits until the screen looks exactly as LOOKS (taken
# before with e2e_looks), every cell's character and colours.
e2e_wait_looks() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS < deadline)); do
    [[ $(e2e_looks) == "$1" ]] && return 0
    sleep 0.05
  done
  echo "---- cells that differ: expected | now ----" >&2
  diff <(printf '%s\n' "$1") <(e2e_looks) | head -20 >&2 || true
  e2e_fail "the screen does not look as it did"
}

# ---- Files ------------------------------------------------------------------

# e2e_cp866_lines LINE...: the lines, given in UTF-8, as a DOS text file:
# code page 866, each line ending in CR LF.
e2e_cp866_lines() {
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP866
}

e2e_show_difference() {
  echo "---- expected $1 | got $2 (od -c) ----" >&2
  diff <(od -An -c -w16 "$1") <(od -An -c -w16 "$2") | head -20 >&2 || true
}

# e2e_expect_bytes FILE EXPECTED: the file holds exactly the bytes of EXPECTED.
e2e_expect_bytes() {
  [[ -e $1 ]] || e2e_fail "$1 does not exist"
  cmp -s "$2" "$1" || {
    e2e_show_difference "$2" "$1"
    e2e_fail "$1 does not hold the bytes of $2"
  }
}

# e2e_wait_bytes FILE EXPECTED: waits until the file holds exactly the bytes
# of EXPECTED, as a file that another process is still writing.
e2e_wait_bytes() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  while ((SECONDS < deadline)); do
    cmp -s "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  [[ -e $1 ]] && e2e_show_difference "$2" "$1"
  e2e_fail "$1 never held the bytes of $2"
}

# ---- The ballot program's jobs ----------------------------------------------

# e2e_load_ballot: "ВВОД ДАННЫХ" then "Файл" from the main menu with its first
# item selected; returns once the pause after the load is over, the main
# menu shown again.
e2e_load_ballot() {
  e2e_keys Enter
  e2e_wait_for "╔═ ВВОД ═╗"
  e2e_keys Down Enter
  e2e_wait_for "считанны из файла"
  e2e_wait_gone "считанны из файла"
}

# e2e_define_ballot TITLE NAMES [TITLE NAMES...]: defines the ballot at the
# keyboard, "ВВОД ДАННЫХ" then "Экpан", from the main menu with its first
# item selected: each topic's title (one word) and its candidates' names
# (words separated by blanks), every question awaited before it is answered.
# Returns with the main menu shown again; the program is then in the pause
# of data entry, and keys typed meanwhile wait for it to end.
e2e_define_ballot() {
  (($# % 2 == 0)) || e2e_fail "e2e_define_ballot takes titles and names in pairs"
  local -a titles=() names=()
  while (($# > 0)); do
    titles+=("$1")
    names+=("$2")
    shift 2
  done
  e2e_keys Enter
  e2e_wait_for "╔═ ВВОД ═╗"
  e2e_keys Enter
  local t k word
  e2e_answer " Введите количество тем голосования:" "${#titles[@]}"
  for t in "${!titles[@]}"; do
    e2e_answer " Название $((t + 1))-й темы голосования: " "${titles[$t]}"
  done
  for t in "${!titles[@]}"; do
    local -a list=()
    read -r -a list <<<"${names[$t]}"
    e2e_answer " Введите количество кандидатов в $((t + 1)) списке: " "${#list[@]}"
    k=1
    for word in "${list[@]}"; do
      e2e_answer " Список $((t + 1)) КАНДИДАТ $k-й : ФИО: " "$word"
      k=$((k + 1))
    done
  done
  e2e_wait_for "В Ы Х О Д"
}

# The lock screen's announcement, rows 9 and 11 from column 25.
e2e_lock_rows=("   Г О Л О С О В А Н И Е " "      О К О Н Ч Е Н О !  ")

# Waits until the lock screen shows.
e2e_wait_lock() {
  e2e_wait_for "${e2e_lock_rows[1]}" 11
}

# e2e_unlock CODE: at the lock screen, types the code unseen and Enter, and
# waits for the main menu.
e2e_unlock() {
  e2e_wait_lock
  e2e_keys -l "$1"
  e2e_keys Enter
  e2e_wait_gone "${e2e_lock_rows[1]}"
  e2e_wait_for "В Ы Х О Д"
}
