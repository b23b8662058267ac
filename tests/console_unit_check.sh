#!/usr/bin/env bash
# The package's unit vokar@.service run by systemd for real, on a virtual
# console. systemd runs as PID 1 of private namespaces (mount, pid, uts, ipc,
# cgroup) over an overlay of this machine's root: the package is installed
# there, and nothing systemd or the test writes reaches the machine. The
# program's console is read back through /dev/vcsuN and typed at through
# TIOCSTI, as a keyboard would.
#
#   tests/console_unit_check.sh vokar_VERSION_ARCH.deb
#
# Needs root, virtual consoles, nc (netcat-openbsd) and kbd; VOKAR_TEST_VT
# names the console (8), and the next console stands in for a printer
# device. CI runs it after the package is built; it is not a
# ctest test, since it needs root. The set-up steps of the operator's guide
# (doc/operators.md) that it tries are taken from the guide itself. The
# keyboard's keymap is the kernel's, shared with the machine: the test loads the guide's and puts the machine's back.
set -euo pipefail
deb=$(realpath "$1")
readme=$(dirname "$(realpath "$0")")/../doc/operators.md
vt=${VOKAR_TEST_VT:-8}
pvt=$((vt + 1))
unit=vokar@tty$vt.service
code=7315
timeout=${CONSOLE_TIMEOUT:-15}

fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${sd_pid:-} ]]; then
    echo "---- console tty$vt ----" >&2
    screen >&2 || true
    echo "---- journal ----" >&2
    ns journalctl --no-pager -n 30 >&2 || true
  fi
  exit 1
}
((EUID == 0)) || fail "needs root"
command -v nc >/dev/null || fail "needs nc (Debian: netcat-openbsd)"
command -v dumpkeys >/dev/null && command -v loadkeys >/dev/null || fail "needs dumpkeys and loadkeys (Debian: kbd)"
if [[ ! -e /dev/tty0 ]]; then
  echo "SKIP: this machine has no virtual consoles"
  exit 0
fi
for fd in /proc/[0-9]*/fd/*; do
  [[ $(readlink "$fd" 2>/dev/null) =~ ^/dev/tty($vt|$pvt)$ ]] && fail "$(readlink "$fd") is in use (${fd%/fd/*}); set VOKAR_TEST_VT"
done
# A console is allocated once opened: the two are given back unless they
# were there before.
allocated_before=()
for console in "$vt" "$pvt"; do
  [[ -e /dev/vcsu$console ]] && allocated_before+=("$console")
done

cgroup_root=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
[[ -n $cgroup_root ]] || fail "no cgroup2 hierarchy mounted"
work=$(mktemp -d "${TMPDIR:-/tmp}/vokar-console.XXXXXX")
cgroup=$cgroup_root/${work##*/}
sd_pid=
cleanup() {
  if [[ -n $sd_pid ]]; then
    ns systemctl stop "$unit" >/dev/null 2>&1 || true
    kill -KILL "$sd_pid" 2>/dev/null || true
  fi
  [[ -n ${boot_pid:-} ]] && wait "$boot_pid" 2>/dev/null || true
  [[ -s $work/keymap.machine ]] && loadkeys -q -C "/dev/tty$vt" "$work/keymap.machine" 2>/dev/null || true
  for console in "$vt" "$pvt"; do
    [[ " ${allocated_before[*]} " == *" $console "* ]] || deallocvt "$console" 2>/dev/null || true
  done
  [[ -d $cgroup ]] && find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# ---- the guide's steps --------------------------------------------------------

# A command of the guide's, as written there for console 8, for this console.
readme_command() {
  local line
  line=$(grep -m1 -E "^ +$1" "$readme") || fail "doc/operators.md has no command starting \"$1\""
  line=${line#"${line%%[! ]*}"}
  echo "${line//tty8/tty$vt}"
}
# The keymap without the keys that leave the console or stop its output,
# made from the machine's as the guide makes it.
dumpkeys --full-table -C "/dev/tty$vt" >"$work/keymap.machine"
kiosk_map=$(readme_command "dumpkeys --keys-only")
bash -c "${kiosk_map//\/etc\/vokar\/kiosk.map/$work/kiosk.map}"
[[ -s $work/kiosk.map ]] || fail "the guide's command made no keymap"
kiosk_dropin=$(readme_command "printf '.*ExecStartPre=[+]/usr/bin/loadkeys ")
install_ballot=$(readme_command "install -m [0-7]+ .*ballot[.]dat ")

# ---- systemd in namespaces of its own ---------------------------------------

cat >"$work/boot.sh" <<'EOF'
set -euo pipefail
work=$1 deb=$2 vt=$3 code=$4 kiosk_dropin=$5
R=$work/ns/root
mount -t tmpfs tmpfs "$work/ns"
mkdir "$work/ns/upper" "$work/ns/work" "$R"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/ns/upper,workdir=$work/ns/work" "$R"
mount -t proc proc "$R/proc"
mount -t sysfs sysfs "$R/sys"
mount -t cgroup2 cgroup2 "$R/sys/fs/cgroup"
# A /dev of its own, with the devices the program and systemd need.
mount -t tmpfs -o mode=755 tmpfs "$R/dev"
while read -r name mode major minor; do
  mknod -m "$mode" "$R/dev/$name" c "$major" "$minor"
done <<DEVICES
null 666 1 3
zero 666 1 5
full 666 1 7
random 666 1 8
urandom 666 1 9
tty 666 5 0
tty0 620 4 0
tty$vt 620 4 $vt
tty$((vt + 1)) 666 4 $((vt + 1))
DEVICES
touch "$R/dev/console"
mount --bind /dev/null "$R/dev/console"
mkdir "$R/dev/pts" "$R/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$R/dev/pts"
ln -s pts/ptmx "$R/dev/ptmx"
mount -t tmpfs tmpfs "$R/dev/shm"
mount -t tmpfs tmpfs "$R/run"
mount -t tmpfs tmpfs "$R/tmp"
hostname vokar-console-test
# As on a booted machine, mounts propagate below the root (inside these
# namespaces only): systemd sets a unit's credentials up in a namespace of
# its own and moves them into place.
mount --make-rshared "$R"
# What would reach the machine beyond the namespaces: kernel settings and
# modules, the clock, disks, timers of system upkeep; and CUPS, whose socket
# a stand-in takes.
for masked in systemd-sysctl.service systemd-modules-load.service modprobe@.service \
    kmod-static-nodes.service systemd-tmpfiles-setup-dev.service systemd-binfmt.service \
    proc-sys-fs-binfmt_misc.automount systemd-pstore.service systemd-random-seed.service \
    systemd-timesyncd.service systemd-repart.service systemd-firstboot.service \
    timers.target cups.socket cups.path cups.service; do
  ln -sf /dev/null "$R/etc/systemd/system/$masked"
done
cp "$deb" "$R/tmp/vokar.deb"
chroot "$R" dpkg -i /tmp/vokar.deb >/dev/null
# The unlock file as the guide writes it; a printer command that also passes
# the report to a stand-in for CUPS's socket.
mkdir -p "$R/etc/vokar"
(umask 077 && printf 'VOKAR_UNLOCK=%s\n' "$code" >"$R/etc/vokar/unlock")
printf "VOKAR_PRINTER='|tee printout | nc -U -N /run/cups/cups.sock'\n" >>"$R/etc/vokar/unlock"
# The guide's keymap, loaded at every start by the guide's drop-in.
cp "$work/kiosk.map" "$R/etc/vokar/kiosk.map"
mkdir -p "$R/etc/systemd/system/vokar@tty$vt.service.d"
chroot "$R" sh -c "$kiosk_dropin"
chroot "$R" systemctl enable "vokar@tty$vt.service" 2>/dev/null
cat >"$R/etc/systemd/system/vokar-test.target" <<T
[Unit]
Description=The ballot on tty$vt alone
Wants=vokar@tty$vt.service
T
exec env -i container=vokar-test PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  /usr/sbin/chroot "$R" /lib/systemd/systemd --system --unit=vokar-test.target
EOF

mkdir "$cgroup" "$work/ns"
(
  echo "$BASHPID" >"$cgroup/cgroup.procs"
  exec unshare --mount --pid --fork --uts --ipc --cgroup --propagation private \
    bash "$work/boot.sh" "$work" "$deb" "$vt" "$code" "$kiosk_dropin"
) >"$work/boot.log" 2>&1 </dev/null &
boot_pid=$!

# systemd is the child of unshare.
deadline=$((SECONDS + timeout))
until [[ -n $sd_pid ]]; do
  read -r sd_pid _ <"/proc/$boot_pid/task/$boot_pid/children" 2>/dev/null || true
  [[ -n $sd_pid && $(cat "/proc/$sd_pid/comm" 2>/dev/null) == systemd ]] || sd_pid=
  kill -0 "$boot_pid" 2>/dev/null || { cat "$work/boot.log" >&2; fail "systemd did not start"; }
  ((SECONDS < deadline)) || { cat "$work/boot.log" >&2; fail "systemd did not start"; }
  sleep 0.1
done
ns() { nsenter -t "$sd_pid" -m -p -u -i -C -r -w "$@"; }

# ---- The console ------------------------------------------------------------

# The console's text, one line per row, as UTF-8.
screen() {
  local console=${1:-$vt}
  perl -e '
    open(my $v, "<:raw", $ARGV[0]) or die "$ARGV[0]: $!\n";
    local $/; my @c = unpack("V*", <$v>);
    binmode STDOUT, ":utf8";
    while (my @row = splice(@c, 0, $ARGV[1])) { print pack("U*", @row), "\n" }
  ' "/dev/vcsu$console" "$(stty -F "/dev/tty$console" size | cut -d' ' -f2)"
}
# Bytes typed on the console's keyboard (printf escapes: \r Enter, \033 Esc).
type_keys() {
  local bytes
  printf -v bytes '%b' "$1"
  perl -e '
    open(my $t, "+<", $ARGV[0]) or die "$ARGV[0]: $!\n";
    for my $c (split //, $ARGV[1]) { ioctl($t, 0x5412, $c) or die "TIOCSTI: $!\n" }
  ' "/dev/tty$vt" "$bytes"
}
down=$'\033[B' up=$'\033[A'

wait_screen() {
  local deadline=$((SECONDS + timeout))
  until screen | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || fail "the console never showed \"$1\""
    sleep 0.1
  done
}
wait_state() {
  local deadline=$((SECONDS + timeout)) state
  while state=$(ns systemctl show -P ActiveState "${2:-$unit}") && [[ $state != "$1" ]]; do
    ((SECONDS < deadline)) || fail "${2:-$unit} is $state, expected $1"
    sleep 0.1
  done
}
main_pid() { ns systemctl show -P MainPID "$unit"; }
# Waits until the unit runs a program other than the one of process id $1.
wait_new_pid() {
  local deadline=$((SECONDS + timeout)) pid
  while pid=$(main_pid) && [[ $pid == 0 || $pid == "$1" ]]; do
    ((SECONDS < deadline)) || fail "the program was not started again"
    sleep 0.1
  done
  echo "$pid"
}
menu="В Ы Х О Д"
lock="О К О Н Ч Е Н О !"
# From the main menu: the ballot loaded from vokar.dat, one voter's ballot
# cast, the lock shown.
load_ballot_and_vote() {
  type_keys '\r'
  wait_screen "╔═ ВВОД ═╗"
  type_keys "${down}\r"
  wait_screen "считанны из файла"
  wait_screen "$menu"
  type_keys "${down}\r"
  wait_screen "Петров"
  type_keys '\033'
  wait_screen "$lock"
}
state=/var/lib/vokar/tty$vt

# ---- The unit and its program -----------------------------------------------

ns test -L "/etc/systemd/system/multi-user.target.wants/$unit" || fail "systemctl enable made no link"
wait_state active
wait_screen "$menu"
pid=$(main_pid)
echo "the program runs on tty$vt as process $pid of systemd's namespace"

ns systemd-analyze verify /lib/systemd/system/vokar@.service "$unit" || fail "systemd-analyze verify"
exposure=$(ns systemd-analyze security "$unit" | grep 'Overall exposure')
echo "systemd-analyze security: $exposure"
[[ $exposure == *" SAFE "* ]] || fail "the unit is not rated SAFE: $exposure"

# The guide's keymap, loaded by its drop-in before the program: no key
# switches the console, reboots, or stops the console's output (Scroll
# Lock, Hold, would freeze the booth with the voter's marks in view).
grep -qw Scroll_Lock "$work/keymap.machine" || fail "the machine's keymap has no Scroll Lock to take out"
kept=$(dumpkeys --keys-only -C "/dev/tty$vt" |
  grep -owE 'Console_[0-9]+|Incr_Console|Decr_Console|Last_Console|Spawn_Console|Boot|Scroll_Lock' | sort -u | tr '\n' ' ' || true)
[[ -z $kept ]] || fail "the keymap under the unit still has $kept"

# No device but the pseudo devices in the program's /dev; the console is
# its standard input and output.
[[ $(ns readlink "/proc/$pid/fd/0") == /dev/tty$vt && $(ns readlink "/proc/$pid/fd/1") == /dev/tty$vt ]] ||
  fail "the program's standard input and output are not /dev/tty$vt"
for device in "tty$vt" tty0 tty1 console; do
  ns test -e "/proc/$pid/root/dev/$device" && fail "the program's /dev has $device"
done
ns test -c "/proc/$pid/root/dev/null" || fail "the program's /dev has no null"

# The process: its own user, no capabilities, no new privileges, a system
# call filter, in its state directory; the code on no command line.
status=$(ns cat "/proc/$pid/status")
uid=$(awk '/^Uid:/ { print $2 }' <<<"$status")
((uid != 0)) || fail "the program runs as root"
grep -q '^CapEff:[[:space:]]*0000000000000000$' <<<"$status" || fail "the program has capabilities: $(grep CapEff <<<"$status")"
grep -q '^CapBnd:[[:space:]]*0000000000000000$' <<<"$status" || fail "the program's bounding set is not empty"
grep -q '^NoNewPrivs:[[:space:]]*1$' <<<"$status" || fail "the program may gain privileges"
grep -q '^Seccomp:[[:space:]]*2$' <<<"$status" || fail "the program has no system call filter"
[[ $(ns readlink "/proc/$pid/cwd") == */var/lib/private/vokar/tty$vt ]] || fail "the working directory is $(ns readlink "/proc/$pid/cwd")"
[[ $(ns readlink -f "$state") == /var/lib/private/vokar/tty$vt ]] || fail "$state does not lead to the state directory"
[[ $(ns stat -c %a "/var/lib/private/vokar/tty$vt") == 700 ]] || fail "the state directory is readable by others"
ns sh -c 'for f in /proc/[0-9]*/cmdline; do tr "\0" " " <"$f"; echo; done' | grep -F "$code" &&
  fail "the unlock code is on a command line"
# The program is not dumpable while it holds the code: /proc/PID/environ
# is root's alone, as /etc/vokar/unlock is.
[[ $(ns stat -c %a /etc/vokar/unlock) == 600 ]] || fail "/etc/vokar/unlock is not 0600"

# A crash: the program comes back at once.
ns kill -SEGV "$pid"
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
# Esc in the main menu ends the program (status 0): it comes back too.
type_keys '\033'
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
echo "the program came back after a crash and after its own exit"

# The event log, and its copy in the journal: the start's events, held until
# the program's first screen is up, went out at the exit at the latest.
ns test -s "$state/vokar.log" || fail "no vokar.log in $state"
[[ $(ns stat -c %a "$state/vokar.log") == 600 ]] || fail "vokar.log is readable by others"
ns grep -q '"event":"exit","by":"esc"' "$state/vokar.log" || fail "vokar.log does not record the exit"
# Without /etc/vokar/vokar.key the unit's default credential: no key.
ns grep -q '"event":"start",.*"key":null' "$state/vokar.log" || fail "the program without a key file had a key"
ns journalctl -u "$unit" --no-pager -o cat VOKAR_EVENT=start | grep -q "^vokar: start" ||
  fail "the journal has no start event of the unit"
ns journalctl -u "$unit" --no-pager -o cat VOKAR_EVENT=exit VOKAR_BY=esc | grep -q "by=esc" ||
  fail "the journal has no exit event with its fields"
echo "vokar.log and the journal record the starts and the exit"

# ---- A voter, the lock, the report to the file and to the printer ------------

# The ballot put under the unit as the guide says, so that the program can
# replace it too (below).
ns sh -c "cd /tmp && printf '1\r\nТема\r\n2\r\nИванов\r\nПетров\r\n' | iconv -f UTF-8 -t CP866 >ballot.dat && $install_ballot"
# The listener stands in for CUPS's socket, which is reached from the
# private network because it is a local socket.
ns mkdir -p /run/cups
ns sh -c 'exec nc -lU /run/cups/cups.sock >/run/cups/received' &
listener=$!
deadline=$((SECONDS + timeout))
until ns test -S /run/cups/cups.sock; do
  ((SECONDS < deadline)) || fail "the stand-in for CUPS did not start"
  sleep 0.1
done
ns chmod 0777 /run/cups/cups.sock

load_ballot_and_vote
# The default code does not open this machine's lock; the unlock file's does.
type_keys '4082\r'
sleep 1
screen | grep -qF "$lock" || fail "the default code opened the lock"
type_keys "$code\\r"
wait_screen "$menu"

type_keys "${down}\r"
wait_screen "╔═ ВЫВОД ═╗"
type_keys "${down}\r"
wait_screen "Результаты записаны"
ns test -s "$state/vokar.rep" || fail "no vokar.rep in $state"
[[ $(ns stat -c %a "$state/vokar.rep") == 600 ]] || fail "vokar.rep is readable by others"
iconv -f CP866 -t UTF-8 < <(ns cat "$state/vokar.rep") | grep -q "Иванов" || fail "vokar.rep holds no candidate"

type_keys '\r'
wait_screen "╔═ ВЫВОД ═╗"
type_keys "${up}\r"
wait_screen "ПОДГОТОВЬТЕ ПРИНТЕР"
type_keys ' '
wait_screen "$menu"
deadline=$((SECONDS + timeout))
until ns test -s /run/cups/received && ! kill -0 "$listener" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the printer command sent nothing to the socket"
  sleep 0.1
done
ns cmp -s "$state/printout" /run/cups/received || fail "the socket got other bytes than the printout"
iconv -f CP866 -t UTF-8 < <(ns cat /run/cups/received) | grep -q "Петров" || fail "the printout holds no candidate"
echo "a voter voted; the lock opened to the unlock file's code; the report reached vokar.rep and the socket"
ns journalctl -u "$unit" --no-pager -o export VOKAR_EVENT=ballot_cast | grep -qx "VOKAR_VOTERS=1" ||
  fail "the journal has no cast with its voter count"

# ---- The machine key, as a credential ------------------------------------------

ns env LC_ALL=C /usr/bin/vokar --new-key /etc/vokar | grep -q "^отпечаток ключа: [0-9A-F]\{4\}\( [0-9A-F]\{4\}\)\{3\}$" ||
  fail "vokar --new-key printed no key fingerprint"
[[ $(ns stat -c %a /etc/vokar/vokar.key) == 600 ]] || fail "/etc/vokar/vokar.key is not 0600"
ns /usr/bin/vokar --new-key /etc/vokar 2>/dev/null && fail "vokar --new-key wrote over a key"
secret=$(ns cut -c1-40 /etc/vokar/vokar.key)
public=$(ns cat /etc/vokar/vokar.pub)
pid=$(main_pid)
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
ns cat "/proc/$pid/environ" | tr '\0' '\n' | grep -qF "$secret" && fail "the secret key is in the environment"
# What systemd gave the unit as its credential.
credential=$(ns cat "/run/credentials/$unit/vokar.key" 2>/dev/null || true)
[[ $credential == "$(ns cat /etc/vokar/vokar.key)" ]] || fail "the credential is not /etc/vokar/vokar.key"
ns sh -c 'for f in /proc/[0-9]*/cmdline; do tr "\0" " " <"$f"; echo; done' | grep -qF "$secret" &&
  fail "the secret key is on a command line"
# The count of the machine without a key is not this key's: kept aside.
ns test -e "$state/vokar.bad" || fail "the unsigned count was taken on a machine with a key"
ns grep -q '"event":"count_damaged","why":"signature"' "$state/vokar.log" ||
  fail "vokar.log does not record the refused signature"
ns grep -q "\"key\":\"$public\"" "$state/vokar.log" || fail "vokar.log does not name the machine's key"
load_ballot_and_vote
type_keys "$code\\r"
wait_screen "$menu"
iconv -f CP866 -t UTF-8 < <(ns cat "$state/vokar.sav") | grep -q "^КЛЮЧ: $public" ||
  fail "vokar.sav is not signed with the credential's key"
iconv -f CP866 -t UTF-8 < <(ns cat "$state/vokar.sav") | grep -q "^ПОДПИСЬ: [0-9a-f]\{128\}" ||
  fail "vokar.sav holds no signature"
echo "the key made by vokar --new-key reached the program as a credential and signs the count"

# SIGUSR1 in the booth ends the program as SIGTERM does: the unit starts
# it again at the lock, the voter's marks gone. (From a fresh start, so that
# the menu's highlight is on its first item.)
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
type_keys "${down}\r"
wait_screen "Петров"
type_keys '\r'
wait_screen "ПРОТИВ"
ns kill -USR1 "$pid"
pid=$(wait_new_pid "$pid")
wait_screen "ПОЗОВИТЕ ОРГАНИЗАТОРА"
screen | grep -qF "Петров" && fail "the voter's page is on the console after SIGUSR1"
type_keys "$code\\r"
wait_screen "$menu"
echo "SIGUSR1 in the booth: the program came back at the lock"

# "Экpан" replaces the vokar.dat that the guide put there.
type_keys '\r'
wait_screen "╔═ ВВОД ═╗"
type_keys '\r'
deadline=$((SECONDS + timeout))
until screen | grep -qF " Введите количество тем голосования:"; do
  screen | grep -qF "создать нельзя." && fail "\"Экpан\" may not replace the vokar.dat that the guide's step put there"
  ((SECONDS < deadline)) || fail "\"Экpан\" asked nothing"
  sleep 0.1
done
for answer in " Введите количество тем голосования:/1" " Название 1-й темы голосования:/Выборы" \
  " Введите количество кандидатов в 1 списке:/1" " Список 1 КАНДИДАТ 1-й : ФИО:/Сидоров"; do
  wait_screen "${answer%/*}"
  type_keys "${answer#*/}\\r"
done
deadline=$((SECONDS + timeout))
until iconv -f CP866 -t UTF-8 < <(ns cat "$state/vokar.dat") | grep -q "Сидоров"; do
  ((SECONDS < deadline)) || fail "\"Экpан\" did not replace the vokar.dat that the guide's step put there"
  sleep 0.1
done
wait_screen "$menu"
echo "the ballot file put there as the guide says was loaded, and replaced by \"Экpан\""

# A printer device, console $pvt standing in for it: not in the unit's /dev
# until the guide's drop-in lets the program reach it.
print_report() {
  type_keys "${down}${down}\r"
  wait_screen "╔═ ВЫВОД ═╗"
  type_keys "${up}\r"
  wait_screen "ПОДГОТОВЬТЕ ПРИНТЕР"
  type_keys ' '
}
ns sh -c "umask 077 && printf 'VOKAR_UNLOCK=%s\nVOKAR_PRINTER=/dev/tty$pvt\n' $code >/etc/vokar/unlock"
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
print_report
wait_screen "ОШИБКА ПРИНТЕРА"
screen | grep -qF "не открывается" || fail "the printer device failed otherwise than by not opening"
type_keys ' '
wait_screen "$menu"
printer_dropin=$(readme_command "printf '.*DeviceAllow=/dev/usb/lp0 ")
ns sh -c "${printer_dropin//\/dev\/usb\/lp0//dev/tty$pvt}"
ns systemctl daemon-reload
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
print_report
wait_screen "$menu"
screen | grep -qF "ОШИБКА ПРИНТЕРА" && fail "the printer device did not print with the guide's drop-in"
deadline=$((SECONDS + timeout))
until screen "$pvt" | grep -qF -- "--------------------------------------------------"; do
  ((SECONDS < deadline)) || fail "the printer device got no report"
  sleep 0.1
done
echo "a printer device is out of the unit's reach, and printed through the guide's drop-in"

# Speech: the guide's setting and drop-in, over an ALSA device that writes
# its samples to a file in the program's directory (no sound card needed).
ns rm "/etc/systemd/system/vokar@tty$vt.service.d/printer.conf"
ns sh -c "printf 'pcm.headset {\n type file\n slave.pcm { type null }\n file \"$state/headset.raw\"\n format \"raw\"\n}\n' >/etc/asound.conf"
audio_setting=$(readme_command "printf 'VOKAR_AUDIO=")
ns sh -c "${audio_setting//plughw:CARD=Headset/headset}"
audio_dropin=$(readme_command "printf '.*DeviceAllow=char-alsa ")
ns sh -c "$audio_dropin"
ns systemctl daemon-reload
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "Звук готов"
exposure=$(ns systemd-analyze security "$unit" | grep 'Overall exposure')
echo "systemd-analyze security with speech: $exposure"
[[ $exposure == *" SAFE "* ]] || fail "with speech the unit is not rated SAFE: $exposure"
audio_gid=$(ns getent group audio | cut -d: -f3)
ns grep -qE "^Groups:.*\b$audio_gid\b" "/proc/$pid/status" || fail "the program is not in the group audio"
type_keys "${down}\r"
wait_screen "<ESC> - выход."
type_keys '*'
deadline=$((SECONDS + timeout))
until ns test -s "$state/headset.raw"; do
  ((SECONDS < deadline)) || fail "the star in the booth wrote no samples to the device"
  sleep 0.1
done
# Esc reads the ballot out; a second Esc, as a hand types it, casts it.
type_keys '\033'
sleep 0.5
type_keys '\033'
wait_screen "$lock"
type_keys "$code\r"
wait_screen "$menu"
ns journalctl -u "$unit" --no-pager -o export VOKAR_EVENT=ballot_cast | grep -qx "VOKAR_AUDIO=true" ||
  fail "the journal does not say the ballot was cast with speech"
ns rm "/etc/systemd/system/vokar@tty$vt.service.d/audio.conf" /etc/asound.conf "$state/headset.raw"
ns sed -i '/^VOKAR_AUDIO=/d' /etc/vokar/unlock
ns systemctl daemon-reload
echo "speech through the guide's drop-in: samples written, the unit SAFE, the cast logged with speech"

# ---- A trial before the day, through the guide's drop-in --------------------

trial_dropin=$(readme_command "printf '.*ExecStart=/usr/bin/vokar --trial")
trial_leave=$(readme_command "rm /etc/systemd/system/vokar@tty8[.]service[.]d/trial[.]conf")
ns sh -c "$trial_dropin"
ns systemctl daemon-reload
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "ПРОБА"
wait_screen "$menu"
ns sh -c "$trial_leave"
ns systemctl daemon-reload
ns systemctl restart "$unit"
pid=$(wait_new_pid "$pid")
wait_screen "$menu"
screen | grep -qF "ПРОБА" && fail "the real election's start after the trial shows ПРОБА"
ns grep -q '"event":"start","trial":true' "$state/vokar.log" || fail "the trial's start is not in the log as a trial's"
ns grep -q '"event":"trial_end"' "$state/vokar.log" || fail "the real start after the trial logged no trial_end"
echo "the guide's drop-in holds a trial on the console, and taking it away starts the real election"

# ---- Stopping, and the faults that keep it stopped ---------------------------

[[ $(ns systemctl show -P TimeoutStopUSec "$unit") == 5s ]] || fail "the unit's stop timeout is $(ns systemctl show -P TimeoutStopUSec "$unit")"
stop_started=$(date +%s%N)
ns systemctl stop "$unit"
stop_ms=$((($(date +%s%N) - stop_started) / 1000000))
[[ $(ns systemctl show -P ActiveState "$unit") =~ ^(inactive|failed)$ ]] || fail "systemctl stop left the unit $(ns systemctl show -P ActiveState "$unit")"
[[ $(ns systemctl show -P Result "$unit") == success ]] || fail "the stop ended as $(ns systemctl show -P Result "$unit")"
((stop_ms < 5000)) || fail "the stop took $stop_ms ms"
echo "systemctl stop took $stop_ms ms"
screen | grep -qF "$menu" && fail "the console still shows the program after the stop"
ns test -s "$state/vokar.rep" || fail "the stop lost vokar.rep"

# An unlock code that is not 1 to 4 digits, or an unlock file that gives
# none (never the default code then): refused, and not tried again.
for unlock_file in VOKAR_UNLOCK=12345 "VOKAR_PRINTER=/dev/null"; do
  ns sh -c "umask 077 && echo '$unlock_file' >/etc/vokar/unlock"
  ns systemctl start "$unit" || true
  wait_state failed
  [[ $(ns systemctl show -P ExecMainStatus "$unit") == 2 ]] || fail "the program did not refuse $unlock_file"
  sleep 1
  [[ $(ns systemctl show -P NRestarts "$unit") == 0 ]] || fail "$unlock_file was tried again"
  ns journalctl -u "$unit" --no-pager | grep -q "VOKAR_UNLOCK должен состоять из 1-4 десятичных цифр" || fail "the journal does not say why, in Russian"
  ns systemctl reset-failed "$unit"
done

# No unlock file: the unit does not start the program at all (never with
# the default code).
ns rm /etc/vokar/unlock
runs() { ns journalctl -u "$unit" --no-pager -o cat | grep -c "^Started vokar@"; }
started=$(runs)
ns systemctl start "$unit" 2>/dev/null && fail "the unit started without /etc/vokar/unlock"
sleep 2.5
ns journalctl -u "$unit" --no-pager | grep -qF "Assertion failed for $unit" ||
  fail "the journal does not say that /etc/vokar/unlock is missing"
[[ $(runs) == "$started" ]] || fail "the program ran without /etc/vokar/unlock"
[[ $(ns systemctl show -P ActiveState "$unit") =~ ^(inactive|failed)$ ]] ||
  fail "without /etc/vokar/unlock the unit is $(ns systemctl show -P ActiveState "$unit")"
echo "stopped with the report kept; a bad code and a missing unlock file keep the unit from running"
echo "ok"
