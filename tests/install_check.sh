#!/usr/bin/env bash
# cmake --install of the build directory $1 into a fresh prefix: the program
# in bin, the manual page $2 in share/man/man1, readable without warnings.
set -euo pipefail
build=$1 page=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vokar-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $prefix/bin/vokar ]] || fail "bin/vokar is not installed"
[[ -f $prefix/share/man/man1/vokar.1 ]] || fail "share/man/man1/vokar.1 is not installed"
cmp -s "$page" "$prefix/share/man/man1/vokar.1" || fail "the installed manual page differs from $page"

# The sections a manual page must have, and what it must tell.
for heading in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH \"\?$heading\"\?$" "$page" || fail "the manual page has no $heading section"
done
for word in VOKAR_UNLOCK VOKAR_PRINTER 4082 'cups:' UTF vokar.dat vokar.rep 866; do
  grep -qF -- "$word" "$page" || fail "the manual page does not mention $word"
done

if command -v groff >/dev/null; then
  warnings=$(groff -man -Kutf8 -Tutf8 -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff warns about the manual page: $warnings"
fi
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
