#!/usr/bin/env bash
# Takes the README's screenshots from a real terminal: xterm, 80x25, the PC's
# 16 colours, on a virtual X display, in the 10x20 "fixed" font of
# xfonts-base, whose box-drawing characters fill their cells as the PC's do. The program runs in a
# tmux session that the xterm shows, so that the keys can be sent and the
# screen awaited; tmux passes the program's output on to the xterm.
#
#   doc/screenshots.sh [path/to/vokar [output directory]]
#
# Needs (Debian): xvfb xterm x11-utils imagemagick xfonts-base tmux.
# Writes menu.png, ballot.png and report.png; not run by the tests.
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
vokar=$(realpath "${1:-$here/../build/vokar}")
out=$(realpath -m "${2:-$here/screenshots}")
[[ -x $vokar ]] || { echo "no program at $vokar; build it first" >&2; exit 2; }
for tool in Xvfb xterm xwininfo import tmux iconv; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
mkdir -p "$out"

dir=$(mktemp -d "${TMPDIR:-/tmp}/vokar-shots.XXXXXX")
socket=$dir/tmux.sock
xvfb_pid= xterm_pid=
cleanup() {
  [[ -n $xterm_pid ]] && kill "$xterm_pid" 2>/dev/null
  tmux -S "$socket" kill-server 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

tm() { tmux -u -S "$socket" -f "$dir/tmux.conf" "$@"; }
wait_for() {  # TEXT [ROW]
  for _ in $(seq 200); do
    if [[ -n ${2:-} ]]; then
      [[ $(tm capture-pane -p -t shot | sed -n "$(($2 + 1))p") == *"$1"* ]] && return 0
    else
      tm capture-pane -p -t shot | grep -qF -- "$1" && return 0
    fi
    sleep 0.05
  done
  echo "the screen never showed \"$1\"" >&2
  tm capture-pane -p -t shot >&2
  exit 1
}
keys() { tm send-keys -t shot "$@"; }
unlock() {
  wait_for "О К О Н Ч Е Н О" 11
  keys 4 0 8 2 Enter
  wait_for "В Ы Х О Д" 14
}
shoot() {
  sleep 1  # the xterm draws what tmux passed on
  import -display "$display" -window "$window" "$out/$1"
  echo "wrote $out/$1"
}

# A ballot to load with "Файл": two topics, in code page 866 as the program
# keeps it.
mkdir "$dir/work"
printf '%s\r\n' 2 Председатель_совета Ревизионная_комиссия \
  5 Иванов_Иван_Иванович Петрова_Анна_Сергеевна Сидоров_Пётр_Ильич Кузнецова_Ольга_Юрьевна \
  Смирнов_Олег_Петрович \
  3 Орлова_Вера_Павловна Щукин_Андрей_Юрьевич Ёлкин_Борис_Иванович |
  iconv -f UTF-8 -t CP866 >"$dir/work/vokar.dat"

cat >"$dir/tmux.conf" <<'EOF'
set -g status off
set -g escape-time 0
set -g default-terminal tmux-256color
EOF
tm new-session -d -s shot -x 80 -y 25 -c "$dir/work" \
  "env TERM=tmux-256color VOKAR_PRINTER=/dev/null $(printf %q "$vokar"); sleep 3600"

# The virtual display, and the xterm: the PC's palette as its 16 colours.
exec 5< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ xvfb_pid <&5
read -r number <&5
display=:$number
font=-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1
palette=(000000 AA0000 00AA00 AA5500 0000AA AA00AA 00AAAA AAAAAA
  555555 FF5555 55FF55 FFFF55 5555FF FF55FF 55FFFF FFFFFF)
resources=()
for k in "${!palette[@]}"; do resources+=(-xrm "XTerm*color$k: #${palette[$k]}"); done
DISPLAY=$display xterm -T vokar -geometry 80x25+0+0 -fn "$font" -u8 -tn xterm-16color \
  +sb -b 0 -bg black -fg "#AAAAAA" -bc "${resources[@]}" -e tmux -u -S "$socket" attach -t shot &
xterm_pid=$!
for _ in $(seq 100); do
  window=$(xwininfo -display "$display" -name vokar 2>/dev/null | awk '/Window id:/ { print $4 }') || true
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "the xterm did not open" >&2; exit 1; }
[[ $(tm display -p -t shot '#{window_width}x#{window_height}') == 80x25 ]] ||
  { echo "the xterm is not 80x25" >&2; exit 1; }

# The main menu.
wait_for "В Ы Х О Д" 14
shoot menu.png

# The ballot loaded from the file, three voters.
keys Enter
wait_for "╔═ ВВОД ═╗"
keys Down Enter
wait_for "считанны из файла"
keys Down Enter  # taken once the pause of loading is over
wait_for "  Тема 1  " 1
keys Escape
unlock
keys Enter
wait_for "  Тема 1  " 1
keys Enter Down Down Enter Enter PageDown
wait_for "  Тема 2  " 1
keys Down Enter
wait_for " ПРОТИВ " 13
keys Escape
unlock

# A ballot page, halfway through a voter's walk.
keys Enter
wait_for "  Тема 1  " 1
keys Down Enter Down Down Enter Enter Up
wait_for " ВОЗДЕР." 14
shoot ballot.png
keys Escape
unlock

# The report on the screen, its first topic.
keys Down Enter
wait_for "╔═ ВЫВОД ═╗"
keys Enter
wait_for "Нажмите любую клавишу для пpодолжения" 23
shoot report.png
keys Space
wait_for "Ревизионная_комиссия" 2
keys Space
wait_for "В Ы Х О Д" 14
keys Down Enter
