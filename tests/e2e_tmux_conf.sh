#!/usr/bin/env bash
# The tmux configuration of a voting session, doc/tmux.conf: under it tmux's
# own keys do nothing. The terminal of the test runs a tmux client, as the
# voting keyboard's terminal would, attached to a server of its own started
# with the configuration; its session runs vokar. C-b c (a new window with a
# shell), C-b d (detach) and C-b : (tmux's command prompt) must reach the
# program as ordinary keys. The same keys under tmux's defaults show that
# the test sees each of them act.
source "$(dirname "$0")/e2e_lib.sh" "$1"
conf=$(cd "$(dirname "$0")/.." && pwd)/doc/tmux.conf
inner=$E2E_DIR/inner.sock
itm() { tmux -S "$inner" "$@"; }
# The inner server's end ends the client in the test's terminal, whose
# shell then notes its status in $E2E_DIR: let it, before the directory goes.
end_inner() {
  itm kill-server >/dev/null 2>&1 || true
  local waits=100
  while [[ -s $E2E_DIR/pid && ! -e $E2E_DIR/status ]] && ((waits-- > 0)); do sleep 0.05; done
  e2e_cleanup
}
trap end_inner EXIT

# tmux's defaults but for the status line, which would take the 25th row.
printf 'set -g status off\n' >"$E2E_DIR/defaults.conf"

# start_inner CONF: a new inner server with that configuration, its client
# in the test's terminal, the program's main menu shown.
start_inner() {
  itm kill-server >/dev/null 2>&1 || true
  # The client of the server just ended notes its status: let it, before
  # the next start clears the notes, or the note would stand for the next.
  if [[ -s $E2E_DIR/pid ]]; then e2e_wait_exit '[0-9]+'; fi
  rm -f "$inner"
  e2e_start 80 25 TERM=tmux-256color -- tmux -S "$inner" -f "$1" new-session "$E2E_VOKAR"
  e2e_wait_for "В Ы Х О Д"
}
windows() { itm display -p '#{session_windows}'; }
clients() { itm list-clients | wc -l; }
# wait_until COMMAND WANT: waits until the command prints WANT.
wait_until() {
  local deadline=$((SECONDS + E2E_TIMEOUT)) got
  while got=$($1 2>/dev/null) && [[ $got != "$2" ]]; do
    ((SECONDS < deadline)) || e2e_fail "$1 gives $got, expected $2"
    sleep 0.05
  done
}
# keys_until COMMAND WANT KEY...: types the keys until the command prints
# WANT. A client just started may still be reading its terminal's answers
# to its queries, and a key typed then can be taken for part of one, so
# tmux's own keys are typed again until one acts; each acting once is
# what is checked.
keys_until() {
  local command=$1 want=$2 deadline=$((SECONDS + E2E_TIMEOUT)) got
  shift 2
  for ((;;)); do
    e2e_keys "$@"
    for _ in {1..20}; do
      got=$($command 2>/dev/null) || got=
      [[ $got == "$want" ]] && return
      sleep 0.05
    done
    ((SECONDS < deadline)) || e2e_fail "$command gives $got, expected $want"
  done
}
submenu="╔═ ВВОД ═╗"

# Under tmux's defaults each key acts.
start_inner "$E2E_DIR/defaults.conf"
keys_until windows 2 C-b c
start_inner "$E2E_DIR/defaults.conf"
keys_until clients 0 C-b d
e2e_wait_for "[detached"
start_inner "$E2E_DIR/defaults.conf"
e2e_keys C-b :
e2e_keys -l new-window
keys_until windows 2 Enter

# Under the voting configuration none does: each reaches the program, whose
# main menu ignores it, and the Enter typed after it opens the first item's
# sub-menu in the same window, seen through the same client.
start_inner "$conf"
[[ $(itm list-keys | wc -l) == 0 ]] || e2e_fail "tmux has key bindings: $(itm list-keys | head -3)"
[[ $(itm show -gv prefix) == None && $(itm show -gv prefix2) == None ]] || e2e_fail "tmux has a prefix key"

e2e_keys C-b c Enter
e2e_wait_for "$submenu"
[[ $(windows) == 1 ]] || e2e_fail "C-b c opened a window"
e2e_keys Escape
e2e_wait_gone "$submenu"

e2e_keys C-b d Enter
e2e_wait_for "$submenu"
[[ $(clients) == 1 ]] || e2e_fail "C-b d detached the client"
e2e_keys Escape
e2e_wait_gone "$submenu"

e2e_keys C-b :
e2e_keys -l new-window
e2e_keys Enter
e2e_wait_for "$submenu"
[[ $(windows) == 1 ]] || e2e_fail "C-b : took a command"
[[ $(clients) == 1 ]] || e2e_fail "the client went away"

# The session ends with the program: no shell is left in its place.
e2e_keys Escape
e2e_wait_gone "$submenu"
e2e_keys Escape
e2e_wait_exit 0
itm has-session 2>/dev/null && e2e_fail "the session outlived the program"

# The voting session over ssh, as the operator's guide gives it but for the paths:
# the code typed unseen at the session's first window reaches the program
# and opens its lock, and passes through no command line and no tmux
# environment.
guide=$(cd "$(dirname "$0")/.." && pwd)/doc/operators.md
line=$(grep -m1 '^    tmux -L vokar -f /usr/share/vokar/tmux.conf new-session ' "$guide") ||
  e2e_fail "doc/operators.md gives no tmux session"
line=${line#    }
line=${line/-L vokar -f \/usr\/share\/vokar\/tmux.conf/-S $inner -f $conf}
line=${line/exec vokar/exec $E2E_VOKAR}
code=9157
itm kill-server >/dev/null 2>&1 || true
e2e_start 80 25 TERM=tmux-256color -- sh -c "$line"
e2e_wait_for "Unlock code: "
e2e_keys -l "$code"
e2e_keys Enter
e2e_wait_for "В Ы Х О Д"
e2e_screen | grep -qF "$code" && e2e_fail "the code was shown"
# Every process of both tmux servers, with their command lines.
servers=$(tm display -p '#{pid}')" "$(itm display -p '#{pid}')
tree=$(ps -e -o pid=,ppid=)
pids=" $servers "
for _ in 1 2 3 4 5; do
  while read -r pid ppid; do
    [[ $pids == *" $ppid "* && $pids != *" $pid "* ]] && pids+="$pid "
  done <<<"$tree"
done
for pid in $pids; do
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$code" &&
    e2e_fail "the code is on the command line of $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
done
[[ $(wc -w <<<"$pids") -ge 4 ]] || e2e_fail "found only the processes $pids"
itm show-environment -g | grep -q VOKAR_UNLOCK && e2e_fail "tmux's global environment holds the code"
itm show-environment -t vokar | grep -q VOKAR_UNLOCK && e2e_fail "the session's environment holds the code"
e2e_define_ballot Тема "Иванов Петров"
e2e_keys Down Enter
e2e_wait_for "Иванов"
e2e_keys Escape
e2e_wait_lock
e2e_unlock "$code"
echo ok
