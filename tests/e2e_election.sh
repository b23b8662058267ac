#!/usr/bin/env bash
# A whole election in a real terminal: refused unlock codes first; then the
# ballot typed in at the keyboard (Cyrillic words arriving as code page 866
# in vokar.dat), three voters with different marks, the lock opened after
# each, the report to the screen, to vokar.rep and to a printer file, and the
# exit item with status 0.
#
# tests/data/election.rep is the report worked out by hand from the marks
# below, in code page 866 with CR LF; `iconv -f CP866 -t UTF-8` shows it.
source "$(dirname "$0")/e2e_lib.sh" "$1"
data=$(cd "$(dirname "$0")" && pwd)/data

za="   ЗА   " protiv=" ПРОТИВ " vozder=" ВОЗДЕР."
code=7315
printout=$E2E_WORK/printout

# An unlock code that is not 1 to 4 digits: refused with a message, never
# the default instead.
for bad in 12345 7a1 ""; do
  e2e_start 80 25 TERM=tmux-256color "VOKAR_UNLOCK=$bad"
  e2e_wait_exit 2
  e2e_wait_for "VOKAR_UNLOCK должен состоять из 1-4 десятичных цифр"
  e2e_expect_terminal_restored
done

# The user's locale is C: typed UTF-8 must still arrive as code page 866.
e2e_start 80 25 TERM=tmux-256color LC_ALL=C VOKAR_UNLOCK=$code "VOKAR_PRINTER=$printout"
e2e_wait_for "В Ы Х О Д"

e2e_define_ballot \
  Председатель "Иванов_Пётр Ёлкина_Мария Сидоров" \
  Счётная_комиссия "Орлова Щукин"

# vokar.dat holds the definition as typed, in code page 866, DOS lines.
e2e_cp866_lines 2 Председатель Счётная_комиссия 3 Иванов_Пётр Ёлкина_Мария Сидоров 2 Орлова Щукин \
  >"$E2E_DIR/expected.dat"
e2e_wait_bytes "$E2E_WORK/vokar.dat" "$E2E_DIR/expected.dat"
# The Cyrillic letters' bytes, spelled out: П р е д ... (0x8f 0xe0 0xa5 0xa4),
# Ё and ё (0xf0, 0xf1), Щ (0x99).
od -An -tx1 "$E2E_WORK/vokar.dat" | tr -d '\n' | grep -q "8f e0 a5 a4" || e2e_fail "vokar.dat: Председатель not in code page 866"
grep -qF "$(printf '\xf0')" "$E2E_WORK/vokar.dat" || e2e_fail "vokar.dat: no Ё (0xf0)"
grep -qF "$(printf '\x99')" "$E2E_WORK/vokar.dat" || e2e_fail "vokar.dat: no Щ (0x99)"

# expect_marks FIRST_ROW MARK...: waits until the mark fields (columns 49
# to 56) of a one-column ballot page show these marks from that row down,
# all at once (the keys typed before are then all taken: no earlier state
# of the walks below shows the same marks).
marks_from() {
  local r=$1 count=$2 k
  for ((k = 0; k < count; k++)); do e2e_text $((r + k)) 49 8; done
}
expect_marks() {
  local r=$1 deadline=$((SECONDS + E2E_TIMEOUT))
  shift
  local want
  want=$(printf '%s\n' "$@")
  while [[ $(marks_from "$r" $#) != "$want" ]]; do
    ((SECONDS < deadline)) || e2e_fail "the marks from row $r are [$(marks_from "$r" $# | tr '\n' '|')], expected [$(printf '%s|' "$@")]"
    sleep 0.05
  done
}
# Topic 1 (3 candidates) has its candidates on rows 12 to 14, topic 2 (2
# candidates) on rows 13 and 14.
wait_topic() { e2e_wait_for "  Тема $1  " 1; }

# The mark cycle is ЗА, ПРОТИВ, ВОЗДЕР., ЗА again.
# Voter 1 casts at once: ЗА for every candidate.
e2e_keys Down Enter
wait_topic 1
expect_marks 12 "$za" "$za" "$za"
e2e_keys Escape
e2e_wait_lock
# The default code is not this machine's code: the lock holds and beeps again.
e2e_wait_bells 1
e2e_keys -l 4082
e2e_keys Enter
e2e_wait_bells 2
e2e_wait_lock
e2e_unlock $code

# Voter 2: topic 1 ПРОТИВ, ВОЗДЕР., ПРОТИВ; topic 2 ПРОТИВ, ПРОТИВ.
e2e_keys Enter
wait_topic 1
e2e_keys Enter Down Enter Enter Down Enter
expect_marks 12 "$protiv" "$vozder" "$protiv"
e2e_keys PageDown
wait_topic 2
e2e_keys Enter Down Enter
expect_marks 13 "$protiv" "$protiv"
e2e_keys Escape
e2e_unlock $code

# Voter 3: topic 1 ВОЗДЕР., ВОЗДЕР., ЗА (Down past the last candidate leads
# to topic 2); topic 2 ЗА (three Enters), ВОЗДЕР.; back to topic 1 with
# PgUp, the marks as left.
e2e_keys Enter
wait_topic 1
expect_marks 12 "$za" "$za" "$za"  # fresh marks for every voter
e2e_keys Enter Enter Down Enter Enter Down
expect_marks 12 "$vozder" "$vozder" "$za"
e2e_keys Down
wait_topic 2
e2e_keys Enter Enter Enter Down Enter Enter
expect_marks 13 "$za" "$vozder"
e2e_keys PageUp
wait_topic 1
expect_marks 12 "$vozder" "$vozder" "$za"
e2e_keys Escape
e2e_unlock $code

# The report on the screen: one screen per topic, its lines those of the
# file, the prompt on row 23.
expected_line() { iconv -f CP866 -t UTF-8 "$data/election.rep" | tr -d '\r' | sed -n "$1p"; }
trimmed() { sed 's/ *$//'; }
expect_report_rows() {  # FIRST_ROW FIRST_LINE LAST_LINE
  local r=$1 k
  for ((k = $2; k <= $3; k++, r++)); do
    [[ $(e2e_row $r | trimmed) == "$(expected_line $k | trimmed)" ]] ||
      e2e_fail "report row $r is \"$(e2e_row $r)\", expected line $k \"$(expected_line $k)\""
  done
}
expect_blank_rows() {
  local r
  for ((r = $1; r <= $2; r++)); do
    [[ -z $(e2e_row $r | trimmed) ]] || e2e_fail "report row $r is not blank: \"$(e2e_row $r)\""
  done
}
prompt="Нажмите любую клавишу для пpодолжения"
e2e_keys Down Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Enter
e2e_wait_for "$prompt" 23
expect_report_rows 0 1 10
expect_blank_rows 10 22
e2e_keys Space
e2e_wait_for "Счётная_комиссия" 2
e2e_wait_for "$prompt" 23
expect_report_rows 0 1 1      # the opening line stays
expect_report_rows 1 12 19
expect_blank_rows 9 22
e2e_keys Space
e2e_wait_gone "$prompt"
e2e_wait_for "В Ы Х О Д"

# The report to the file, byte for byte.
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Down Enter
e2e_wait_for "Результаты записаны" 13  # rows 13 and 14, as the report paints it
e2e_wait_for " в файл vokar.rep" 14
e2e_expect_bytes "$E2E_WORK/vokar.rep" "$data/election.rep"

# The report to the printer: a leading hyphen, LF-only lines, there as soon
# as the report ends, while the program runs on.
e2e_keys Enter
e2e_wait_for "╔═ ВЫВОД ═╗"
e2e_keys Up Enter
e2e_wait_for "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ." 12
e2e_keys Space
{
  printf -- -
  tr -d '\r' <"$data/election.rep"
} >"$E2E_DIR/expected.prn"
e2e_wait_bytes "$printout" "$E2E_DIR/expected.prn"
e2e_running || e2e_fail "the program ended after printing"
e2e_wait_for "В Ы Х О Д"

# "В Ы Х О Д": status 0, the files as they were, the terminal given back.
e2e_keys Down Enter
e2e_wait_exit 0
e2e_expect_terminal_restored
e2e_expect_bytes "$E2E_WORK/vokar.rep" "$data/election.rep"
e2e_expect_bytes "$printout" "$E2E_DIR/expected.prn"
e2e_expect_bytes "$E2E_WORK/vokar.dat" "$E2E_DIR/expected.dat"
echo PASS
