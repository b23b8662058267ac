#!/usr/bin/env bash
# The capture reader of the end-to-end tests: screens that look the same,
# however tmux spells them and whatever foreground their blanks were left
# with, read the same; a difference that shows reads differently; what the
# reader does not know is refused. Gets the reader as $1.
set -euo pipefail
reader=$1
e=$'\e'

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# read_as MODE CAPTURE [ROW COL...]: the reader's output for a capture 6
# columns wide.
read_as() {
  local mode=$1 capture=$2
  shift 2
  printf '%s\n' "$capture" | "$reader" 6 "$mode" "$@"
}
same() {
  [[ $(read_as "$1" "$3") == "$(read_as "$1" "$4")" ]] || fail "$2: read differently"
}
differ() {
  [[ $(read_as "$1" "$3") != "$(read_as "$1" "$4")" ]] || fail "$2: read the same"
}

# Two rows: "ab" white on green, a blank, "c" yellow on red; the second row
# carries the attributes on.
plain="${e}[97m${e}[42mab ${e}[93m${e}[41mc
xy"
same colours "256-colour spelling" "$plain" "${e}[38;5;15m${e}[42mab ${e}[38;5;11m${e}[41mc
xy"
same colours "resets spelled apart" "$plain" "${e}[97;42mab ${e}[0m${e}[93;41mc${e}[39m${e}[93m
xy"
same colours "a blank's foreground" "$plain" "${e}[97m${e}[42mab${e}[30m ${e}[93m${e}[41mc
xy"
same colours "a blank's bold" "$plain" "${e}[97m${e}[42mab${e}[1m ${e}[22m${e}[93m${e}[41mc
xy"
differ colours "a blank's background" "$plain" "${e}[97m${e}[42mab${e}[44m ${e}[93m${e}[41mc
xy"
differ colours "a character's foreground" "$plain" "${e}[97m${e}[42mab ${e}[92m${e}[41mc
xy"
differ colours "a character's bold" "$plain" "${e}[97m${e}[42mab ${e}[1;93m${e}[41mc
xy"
differ colours "blink" "$plain" "${e}[97m${e}[42mab ${e}[93m${e}[41;5mc
xy"
differ colours "the next row's colours" "$plain" "${e}[97m${e}[42mab ${e}[93m${e}[41mc${e}[0m
xy"
differ text "a character" "$plain" "${e}[97m${e}[42mab ${e}[93m${e}[41md
xy"

# The forms read as they are documented.
[[ $(read_as text "$plain") == $'ab c\nxy' ]] || fail "text: $(read_as text "$plain")"
# Past a row's last captured cell the terminal's default look; the blank
# between two looks takes that of the most characters that show as it.
want="a fg=11 bg=1
b fg=15 bg=2
c bg=d

bbbacc
aacccc"
[[ $(read_as colours "$plain") == "$want" ]] || fail "colours: $(read_as colours "$plain")"
[[ $(read_as style "$plain" 0 3 0 5 1 0 9 9) == $'fg=11 bg=1\nfg=d bg=d\nfg=11 bg=1\nnone' ]] ||
  fail "style: $(read_as style "$plain" 0 3 0 5 1 0 9 9)"
[[ $(read_as looks "$plain" | sed -n 3p) == "0 2   bg=2" ]] || fail "looks: $(read_as looks "$plain" | sed -n 3p)"

# Attributes the reader does not know are refused, never guessed at.
for unknown in "${e}[4mA" "${e}[38;2;1;2;3mA" "${e}]0;title${e}\\A"; do
  if printf '%s\n' "$unknown" | "$reader" 6 colours >/dev/null 2>&1; then
    fail "$(printf %q "$unknown") was read"
  fi
done
echo PASS
