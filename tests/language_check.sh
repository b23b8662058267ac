#!/usr/bin/env bash
# The executable $1 speaks Russian unless the locale asks for English: its
# messages on standard error and what --new-key prints, in the locales of a
# machine (none, C, POSIX, C.UTF-8, Russian) and in English ones. The
# catalogue is the one VOKAR_LOCALEDIR names, else the one built beside the
# program.
set -uo pipefail
vokar=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export VOKAR_LOCALEDIR=${VOKAR_LOCALEDIR:-$(dirname "$vokar")/locale}
work=$(mktemp -d "${TMPDIR:-/tmp}/vokar-language.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f $VOKAR_LOCALEDIR/ru/LC_MESSAGES/vokar.mo ]] || fail "no catalogue in $VOKAR_LOCALEDIR"

# The program with only the locale's variables given ("-" for none).
in_locale() {
  local locale=$1
  shift
  local vars=()
  [[ $locale == - ]] || read -ra vars <<<"$locale"
  env -i PATH=/usr/bin:/bin TERM=xterm "VOKAR_LOCALEDIR=$VOKAR_LOCALEDIR" "${vars[@]}" "$@"
}

# What a refused start says on standard error, in a pseudo-terminal.
refused_start() {
  in_locale "$1" VOKAR_UNLOCK=12345 script -qec "$(printf '%q' "$vokar") 2>err" /dev/null >/dev/null </dev/null
  cat err
}

russian=("-" "LANG=C" "LC_ALL=POSIX" "LANG=C.UTF-8" "LANG=ru_RU.UTF-8" "LC_ALL=C.UTF-8 LANG=en_US.UTF-8"
         "LC_ALL= LC_MESSAGES=ru_RU.UTF-8 LANG=en_US.UTF-8")
english=("LANG=en_US.UTF-8" "LC_ALL=en_GB.UTF-8 LANG=ru_RU.UTF-8" "LC_MESSAGES=en_US LANG=C" "LANG=en")

for locale in "${russian[@]}"; do
  said=$(refused_start "$locale")
  [[ $said == "vokar: VOKAR_UNLOCK должен состоять из 1-4 десятичных цифр; программа не запущена." ]] ||
    fail "$locale: a refused start said: $said"
done
for locale in "${english[@]}"; do
  said=$(refused_start "$locale")
  [[ $said == "vokar: VOKAR_UNLOCK must be 1 to 4 decimal digits; not starting." ]] ||
    fail "$locale: a refused start said: $said"
done

# --new-key: its answer on standard output, its refusal on standard error.
mkdir keys
in_locale - "$vokar" --new-key keys >out 2>err || fail "--new-key: $(cat err)"
grep -qx "vokar: новый ключ в keys/vokar.key (секретный) и keys/vokar.pub (открытый)" out || fail "--new-key said: $(cat out)"
grep -qx "отпечаток ключа: [0-9A-F]\{4\}\( [0-9A-F]\{4\}\)\{3\}" out || fail "--new-key said: $(cat out)"
in_locale - "$vokar" --new-key keys >out 2>err && fail "--new-key wrote over a key"
[[ $(cat err) == "vokar: keys/vokar.key или vokar.pub уже существует: ключ никогда не перезаписывается" ]] ||
  fail "--new-key over a key said: $(cat err)"
in_locale LANG=en_US.UTF-8 "$vokar" --new-key keys >out 2>err && fail "--new-key wrote over a key"
[[ $(cat err) == "vokar: keys/vokar.key or vokar.pub is there already: a key is never written over" ]] ||
  fail "--new-key over a key, in English, said: $(cat err)"

# The commands: a refusal on standard error, the usage after a bad line, and
# verify's summary on standard output.
mkdir empty
in_locale - "$vokar" results empty >out 2>err
[[ $(cat err) == "vokar: empty: в каталоге нет файла итогов (vokar.sav, vokar.old)" ]] || fail "results said: $(cat err)"
in_locale LANG=en_US.UTF-8 "$vokar" results empty >out 2>err
[[ $(cat err) == "vokar: empty: no count file in the directory (vokar.sav, vokar.old)" ]] || fail "results said: $(cat err)"
in_locale LC_ALL=C "$vokar" verify --frobnicate >out 2>err
# (the usage's own words are the command table's: only its language is looked at)
[[ $(sed -n 1p err) == "vokar: неизвестный ключ: --frobnicate" && $(sed -n 2p err) == "Использование: vokar verify [--key ФАЙЛ]"* ]] ||
  fail "a bad line's usage: $(cat err)"
in_locale LC_ALL=en_US.UTF-8 "$vokar" verify --frobnicate >out 2>err
[[ $(sed -n 1p err) == "vokar: unknown option: --frobnicate" && $(sed -n 2p err) == "Usage: vokar verify [--key FILE]"* ]] ||
  fail "a bad line's usage in English: $(cat err)"
in_locale - "$vokar" verify empty >out 2>err
[[ $(cat out) == "Не пройдено проверок: 1." ]] || fail "verify said: $(cat out)"
in_locale LANG=en_GB.UTF-8 "$vokar" verify empty >out 2>err
[[ $(cat out) == "Checks failed: 1." ]] || fail "verify said: $(cat out)"

# The protocol, the trial's refusals and --expect: the first line each says
# on standard error, in Russian and in English. A count file is found by its
# name, so one that is not read still decides which kind a directory holds.
mkdir counted trial
echo x >counted/vokar.sav
echo x >trial/vokar.trial
refusals=(
  "results --trial counted|vokar: counted: в каталоге только итоги голосования, не пробные: с --trial берутся только пробные|vokar: counted: only the election's counts in the directory, not a trial's: with --trial only a trial's are taken"
  "results trial|vokar: trial: в каталоге только пробные итоги (ПРОБА): они берутся только с --trial|vokar: trial: only a trial's counts in the directory: they are taken only with --trial"
  "verify --trial empty|vokar: empty: в каталоге нет пробных итогов (vokar.trial, vokar.trial.old)|vokar: empty: no trial's count file in the directory (vokar.trial, vokar.trial.old)"
  "results --expect plan.csv empty|vokar: --expect сравнивает пробные итоги с планом: нужен и --trial|vokar: --expect compares a trial's results with the plan: --trial is needed too"
  "protocol --rule registered empty|vokar: правилу registered нужно число имеющих право голоса: --registered N|vokar: the rule registered needs the number of those entitled to vote: --registered N"
  "protocol --seats 40 empty|vokar: --seats: нужно число мест от 1 до 32: 40|vokar: --seats: the number of seats is needed, 1 to 32: 40"
  "protocol -o vokar.sav empty|vokar: -o: файлы машины (vokar.*) протокол не заменяет: vokar.sav|vokar: -o: the protocol never takes the place of a machine's file (vokar.*): vokar.sav"
  "protocol empty|vokar: empty: в каталоге нет файла итогов (vokar.sav, vokar.old)|vokar: empty: no count file in the directory (vokar.sav, vokar.old)"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r line in_russian in_english <<<"$refusal"
  read -ra args <<<"$line"
  in_locale - "$vokar" "${args[@]}" >out 2>err && fail "$line was not refused"
  [[ $(sed -n 1p err) == "$in_russian" ]] || fail "$line said: $(cat err)"
  in_locale LANG=en_US.UTF-8 "$vokar" "${args[@]}" >out 2>err && fail "$line was not refused"
  [[ $(sed -n 1p err) == "$in_english" ]] || fail "$line in English said: $(cat err)"
done
in_locale LANG=C "$vokar" protocol --seats 0 empty >out 2>err
[[ $(sed -n 2p err) == "Использование: vokar protocol [--title ТЕКСТ]"* ]] || fail "the protocol's usage: $(cat err)"
in_locale LANG=en_US.UTF-8 "$vokar" protocol --seats 0 empty >out 2>err
[[ $(sed -n 2p err) == "Usage: vokar protocol [--title TEXT]"* ]] || fail "the protocol's usage in English: $(cat err)"

# In a locale whose encoding is not UTF-8 the messages come in that
# encoding, as the commands' texts do (the locales built here: LOCPATH).
mkdir locales
localedef -i ru_RU -f KOI8-R locales/ru_RU.KOI8-R 2>/dev/null && localedef -i C -f UTF-8 locales/C.UTF-8 2>/dev/null ||
  fail "localedef cannot build ru_RU.KOI8-R (the package locales, in dist/test-deps)"
in_locale "LOCPATH=$work/locales LANG=ru_RU.KOI8-R" "$vokar" results empty >out 2>err
[[ $(iconv -f KOI8-R -t UTF-8 err) == "vokar: empty: в каталоге нет файла итогов (vokar.sav, vokar.old)" ]] ||
  fail "results in KOI8-R said: $(od -c err | head -5)"
said=$(refused_start "LOCPATH=$work/locales LANG=ru_RU.KOI8-R" | iconv -f KOI8-R -t UTF-8)
[[ $said == "vokar: VOKAR_UNLOCK должен состоять из 1-4 десятичных цифр; программа не запущена." ]] ||
  fail "a refused start in KOI8-R said: $said"

# Without its catalogue the program still says what is wrong, in English.
said=$(VOKAR_LOCALEDIR=$work/nowhere refused_start -)
[[ $said == "vokar: VOKAR_UNLOCK must be 1 to 4 decimal digits; not starting." ]] ||
  fail "without a catalogue a refused start said: $said"
echo "ok"
