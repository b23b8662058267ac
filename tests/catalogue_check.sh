#!/usr/bin/env bash
# The Russian catalogue against the program's sources:
#
#   tests/catalogue_check.sh po/ru.po SOURCE...
#
# The messages are the English texts the sources give lang::tr, lang::tr866,
# lang::tr_utf8, lang::tr866_for and lang::N_ (language.h):
# each of them must be in the catalogue, translated and not fuzzy, and the
# catalogue must hold no message the sources no longer give. Texts written
# straight in Russian (the full screen's, a command's that is not given to
# lang::tr) are no messages of the catalogue and are not looked at here.
set -euo pipefail
catalogue=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/vokar-catalogue.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=tr --keyword=tr866 --keyword=tr_utf8 --keyword=tr866_for:1c,2 --keyword=N_ --no-location --omit-header \
  --output="$work/vokar.pot" "$@"
[[ -s $work/vokar.pot ]] || fail "the sources give lang::tr no message at all: is the keyword still tr?"
msgmerge --quiet --no-fuzzy-matching --no-wrap --output-file="$work/merged.po" "$catalogue" "$work/vokar.pot"

missing=$(msgattrib --untranslated --no-wrap --no-obsolete "$work/merged.po" | grep '^msgid "' | grep -v '^msgid ""$' || true)
[[ -z $missing ]] || fail "messages of the sources not translated in $catalogue:"$'\n'"$missing"
fuzzy=$(msgattrib --only-fuzzy --no-wrap --no-obsolete "$work/merged.po" | grep '^msgid "' | grep -v '^msgid ""$' || true)
[[ -z $fuzzy ]] || fail "fuzzy translations in $catalogue:"$'\n'"$fuzzy"
stale=$(msgattrib --only-obsolete --no-wrap "$work/merged.po" | grep '^#~ msgid "' || true)
[[ -z $stale ]] || fail "messages of $catalogue that no source gives any more:"$'\n'"$stale"
# The format of each translation as its message's (msgfmt's own check).
msgfmt --check --output-file=/dev/null "$catalogue"
echo "ok: $(grep -c '^msgid "' "$work/vokar.pot") messages, each translated"
