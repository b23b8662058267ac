#!/usr/bin/env bash
# The executable $1 given arguments answers on the command line and never
# starts the full screen, also in a terminal: --help and --version on
# standard output with status 0; an unknown option, a command without a
# path, a path that does not exist and a directory without a count file on
# standard error with status 2; a PDF protocol refused on a terminal. cairo
# and pango are not among the libraries the executable links.
set -uo pipefail
vokar=$1
# The messages from the catalogue built beside the program, not an installed one.
export VOKAR_LOCALEDIR=${VOKAR_LOCALEDIR:-$(cd "$(dirname "$vokar")" && pwd)/locale}
work=$(mktemp -d "${TMPDIR:-/tmp}/vokar-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir empty
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the program in a pseudo-terminal (script(1)), its standard output
# that terminal, so that the full screen, were it started, would show in
# the terminal's log; out is what the terminal received, line ends as LF.
run() {
  : >err
  LC_ALL=C.UTF-8 TERM=xterm timeout 10 script -qec "$(printf '%q ' "$vokar" "$@") 2>err" tty.log >/dev/null </dev/null
  status=$?
  tr -d '\r' <tty.log | sed '/^Script started on /d; /^Script done on /d; /^$/d' >out
  if grep -q $'\e\\[' tty.log err; then fail "vokar $* drew on the terminal"; fi
}

run --help
[[ $status == 0 ]] || fail "--help: status $status"
grep -q '^  vokar results \[--format text|csv|json\] \[--by-machine\] \[--key ФАЙЛ\]\.\.\. \[--trial \[--expect ФАЙЛ\]\] ПУТЬ\.\.\.$' out || fail "--help: $(cat out)"
[[ ! -s err ]] || fail "--help wrote to standard error: $(cat err)"

# Each command's own usage after its name, wherever --help stands among its arguments.
for command in results verify; do
  for args in "$command --help" "$command --format csv --help" "$command room1 --help"; do
    [[ $command == verify && $args == *--format* ]] && continue
    # shellcheck disable=SC2086
    run $args
    [[ $status == 0 ]] || fail "$args: status $status"
    grep -q "^Использование: vokar $command " out || fail "$args: $(cat out)"
    grep -q -- '--key ФАЙЛ' out || fail "$args: no --key in: $(cat out)"
    [[ ! -s err ]] || fail "$args wrote to standard error: $(cat err)"
  done
done

run --version
[[ $status == 0 && $(cat out) == "vokar 1.0" && ! -s err ]] || fail "--version: $status $(cat out) $(cat err)"

check_refused() {  # expected first line of the messages, then the arguments
  local said=$1
  shift
  run "$@"
  [[ $status == 2 ]] || fail "vokar $*: status $status, not 2"
  [[ ! -s out ]] || fail "vokar $* wrote to standard output: $(cat out)"
  [[ $(head -n 1 err) == "$said" ]] || fail "vokar $*: said '$(head -n 1 err)', not '$said'"
}
check_refused "vokar: неизвестный ключ: --frobnicate" --frobnicate
check_refused "vokar: неизвестный ключ: -h" -h
grep -q '^Использование:$' err || fail "no short usage after a usage error: $(cat err)"
check_refused "vokar: не указан ни один файл итогов или каталог" results
check_refused "vokar: nothing: нет такого файла или каталога" results nothing
check_refused "vokar: empty: в каталоге нет файла итогов (vokar.sav, vokar.old)" results empty
check_refused "vokar: PDF на терминал не выводится: укажите -o ФАЙЛ или перенаправьте вывод" protocol --format pdf empty

# cairo and pango are loaded by the PDF protocol alone, never at start.
if readelf -d "$vokar" | grep NEEDED | grep -Ei 'cairo|pango|glib|gobject'; then
  fail "the executable links cairo or pango"
fi

# Standard output that cannot be written: not a success.
"$vokar" --version >/dev/full 2>err
status=$?
[[ $status == 2 ]] || fail "--version into a full device: status $status"
echo "ok"
