#!/usr/bin/env bash
# cmake --install of the build directory $1 into a scratch DESTDIR: the
# program in bin, the manual pages $2 (section 1) and $3 (section 5)
# compressed in share/man/man1 and man5 and the Russian page $4 in
# share/man/ru/man1, readable without warnings, the Russian catalogue of the
# messages in share/locale, the
# documents and the copyright in share/doc/vokar, the tmux configuration of a
# voting session in share/vokar, and the systemd unit.
set -euo pipefail
build=$1 page=$2 page5=$3 page_ru=$4
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dest=$(mktemp -d "${TMPDIR:-/tmp}/vokar-install.XXXXXX")
trap 'rm -rf "$dest"' EXIT

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
DESTDIR=$dest cmake --install "$build" >/dev/null
root=$dest$prefix
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x $root/bin/vokar ]] || fail "bin/vokar is not installed"
for installed in man1/vokar.1.gz:$page man5/vokar.5.gz:$page5 ru/man1/vokar.1.gz:$page_ru; do
  man=$root/share/man/${installed%%:*} source=${installed#*:}
  [[ -f $man ]] || fail "share/man/${installed%%:*} is not installed"
  cmp -s "$source" <(gzip -dc "$man") || fail "the installed manual page differs from $source"
  # gzip -n: no name or time in the header, so that every build gives the same bytes.
  [[ $(od -An -tx1 -j4 -N4 "$man" | tr -d ' ') == 00000000 ]] || fail "${installed%%:*} holds a time stamp"
done
catalogue=$root/share/locale/ru/LC_MESSAGES/vokar.mo
[[ -f $catalogue ]] || fail "share/locale/ru/LC_MESSAGES/vokar.mo is not installed"
cmp -s "$catalogue" "$build/locale/ru/LC_MESSAGES/vokar.mo" || fail "the installed catalogue is not the one built"

doc=$root/share/doc/vokar
for file in README.md HACKING.md doc/operators.md copyright changelog.gz; do
  [[ -f $doc/$file ]] || fail "share/doc/vokar/$file is not installed"
done
for file in README.md HACKING.md doc/operators.md; do
  cmp -s "$source_dir/$file" "$doc/$file" || fail "the installed $file differs"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "the copyright file is not in the machine-readable format"
gzip -t "$doc/changelog.gz" || fail "changelog.gz is not gzip"
cmp -s "$source_dir/doc/tmux.conf" "$root/share/vokar/tmux.conf" || fail "share/vokar/tmux.conf is not doc/tmux.conf"

units=$(cd "$dest" && find . -name 'vokar@.service')
[[ $units == ./lib/systemd/system/vokar@.service || $units == ".$prefix/lib/systemd/system/vokar@.service" ]] ||
  fail "the unit is not in lib/systemd/system: ${units:-missing}"
cmp -s "$source_dir/dist/vokar@.service" "$dest/$units" || fail "the installed unit differs"
# The unit runs the program where the package puts it.
grep -qx 'ExecStart=/usr/bin/vokar' "$dest/$units" || fail "the unit's ExecStart is not /usr/bin/vokar"

# The sections a manual page must have, and what it must tell.
for heading in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^\.SH \"\?$heading\"\?$" "$page" || fail "the manual page has no $heading section"
done
for word in VOKAR_UNLOCK VOKAR_PRINTER 4082 'cups:' UTF vokar.dat vokar.rep 866; do
  grep -qF -- "$word" "$page" || fail "the manual page does not mention $word"
done

for heading in NAME DESCRIPTION "SEE ALSO"; do
  grep -q "^\.SH \"\?$heading\"\?$" "$page5" || fail "the manual page of the files has no $heading section"
done
grep -q '^\.BR vokar (5)' "$page" || fail "the manual page does not point to vokar(5)"

if command -v groff >/dev/null; then
  for p in "$page" "$page5" "$page_ru"; do
    warnings=$(groff -man -Kutf8 -Tutf8 -ww -z "$p" 2>&1)
    [[ -z $warnings ]] || fail "groff warns about $p: $warnings"
  done
fi
echo "installed: $(cd "$dest" && find . -type f | sort | tr '\n' ' ')"
