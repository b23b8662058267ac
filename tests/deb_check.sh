#!/usr/bin/env bash
# The Debian package installed on this machine as an administrator installs
# it, used, and purged:
#
#   tests/deb_check.sh vokar_VERSION_ARCH.deb
#
# apt-get install of the file; vokar on the PATH, its manual page found by
# man, the program started in tmux showing its menu; apt-get purge, after
# which none of the package's files is left, nor its unlock file. Needs root
# and a machine where vokar is not installed yet: CI runs it after the
# tests, not ctest.
set -euo pipefail
deb=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
((EUID == 0)) || fail "needs root"
if dpkg-query -W -f='${Status}' vokar 2>/dev/null | grep -q 'ok installed'; then
  fail "vokar is installed already: this test would remove it"
fi
[[ -e /etc/vokar ]] && fail "/etc/vokar exists already: this test would remove it"
[[ -e /var/lib/vokar ]] && fail "/var/lib/vokar exists already"

work=$(mktemp -d "${TMPDIR:-/tmp}/vokar-deb.XXXXXX")
sock=$work/tmux.sock
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  if dpkg-query -W -f='${Status}' vokar 2>/dev/null | grep -q 'ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y vokar >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8

apt-get install -y --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install $deb"; }
dpkg -L vokar >"$work/files"

[[ $(command -v vokar) == /usr/bin/vokar ]] || fail "vokar is not on the PATH as /usr/bin/vokar: $(command -v vokar || true)"
[[ $(man -w vokar) == /usr/share/man/man1/vokar.1.gz ]] || fail "man -w vokar: $(man -w vokar 2>&1)"
[[ $(man -w 5 vokar) == /usr/share/man/man5/vokar.5.gz ]] || fail "man -w 5 vokar: $(man -w 5 vokar 2>&1)"
[[ $(man -w -L ru vokar) == /usr/share/man/ru/man1/vokar.1.gz ]] || fail "man -w -L ru vokar: $(man -w -L ru vokar 2>&1)"
# The installed program in the C locale speaks Russian, from the installed catalogue.
said=$(env -u VOKAR_LOCALEDIR LC_ALL=C vokar results /nonexistent 2>&1 >/dev/null) || true
[[ $said == "vokar: /nonexistent: нет такого файла или каталога"* ]] || fail "the installed program said: $said"
for file in /usr/share/doc/vokar/copyright /usr/share/doc/vokar/README.md /usr/share/doc/vokar/doc/operators.md \
    /usr/share/vokar/tmux.conf /usr/share/man/ru/man1/vokar.1.gz /usr/share/locale/ru/LC_MESSAGES/vokar.mo \
    /lib/systemd/system/vokar@.service; do
  grep -qxF "$file" "$work/files" || fail "the package does not hold $file"
done

# The installed program, from the PATH, in a terminal: its main menu.
mkdir "$work/run"
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work/run" \
  "env TERM=tmux-256color vokar; sleep 60"
deadline=$((SECONDS + 10))
until tmux -S "$sock" capture-pane -p | grep -qF "В Ы Х О Д"; do
  ((SECONDS < deadline)) || { tmux -S "$sock" capture-pane -p >&2; fail "the installed program showed no menu"; }
  sleep 0.1
done
tmux -S "$sock" capture-pane -p | grep -qF "ВВОД ДАННЫХ" || fail "the menu has no first item"
tmux -S "$sock" kill-server

# An unlock file and a machine key as the operator's guide writes them, which purge
# removes with the rest.
mkdir -p /etc/vokar
(umask 077 && printf 'VOKAR_UNLOCK=%s\n' 7315 >/etc/vokar/unlock)
vokar --new-key /etc/vokar >/dev/null || fail "vokar --new-key /etc/vokar made no key"

apt-get purge -y vokar >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "apt-get purge vokar"; }
dpkg-query -W vokar >/dev/null 2>&1 && fail "dpkg still knows vokar after the purge"
left=0
while read -r path; do
  # Directories the package shares with the system (/usr/bin) stay; its
  # own (/usr/share/doc/vokar) go.
  if [[ -e $path || -L $path ]] && [[ ! -d $path || $path == *vokar* ]]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/files"
[[ -e /etc/vokar ]] && { echo "left behind: /etc/vokar" >&2; left=1; }
((left == 0)) || fail "the purge left files behind"
echo "installed $(wc -l <"$work/files") paths, ran from the PATH, purged without a trace"
