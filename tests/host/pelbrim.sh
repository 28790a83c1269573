#!/usr/bin/env bash
# pelbrim with fake scp and ssh that record their arguments (ssh runs the
# remote command in a local shell, as the node's shell would): the start
# script rewritten once, the local chmod, waves of 1, 3 and 7 nodes (each
# holder relays to one node while this machine copies to one), refused node
# names, a node that is down passing the update to no one, a node listed
# twice, answers that end, and the exit statuses.
set -uo pipefail
pelbrim=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

mkdir "$dir/bin"
cat >"$dir/bin/scp" <<'FAKE'
#!/bin/sh
echo "scp${FAKE_NODE:+ on $FAKE_NODE}: $*" >>"$FAKE_LOG"
for last in "$@"; do :; done
case "$last" in *down*) exit 1 ;; esac
exit 0
FAKE
cat >"$dir/bin/ssh" <<'FAKE'
#!/bin/sh
echo "ssh: $*" >>"$FAKE_LOG"
while [ $# -gt 0 ]; do
  case "$1" in -q) shift ;; -o) shift 2 ;; --) shift; break ;; *) break ;; esac
done
node=$1; shift
case "$node" in *down*) exit 255 ;; esac
FAKE_NODE=$node exec sh -c "$*"
FAKE
chmod +x "$dir/bin/scp" "$dir/bin/ssh"
export PATH="$dir/bin:$PATH" FAKE_LOG="$dir/log"

# A base folder whose name the shell would split: the remote commands must
# keep it one word.
base="$dir/base dir;x"
upd="$base/upd"
reset() {
  rm -rf "$base"
  mkdir -p "$upd/lib_qkcmp_04"
  printf '#!/bin/sh\nQKMPI_DIR=/opt/q\nexport QKPATH QKMPI_DIR\necho done\n' >"$upd/qkmpirsh.sh"
  echo 4 >"$upd/QKCMP_VERSION4"
  : >"$FAKE_LOG"
}
hosts() { printf '%s\n' "# the grid" "" "head:4" "$@" >"$upd/grid.hosts"; }
answers() { printf '%s\n' "$@" >"$dir/answers"; }

# Arguments.
for args in "" "upd" "a/b $dir" "$(printf 'x%.0s' {1..256}) $dir" "nosuch $dir"; do
  # shellcheck disable=SC2086
  out=$("$pelbrim" $args 2>&1)
  [ $? = 64 ] && [[ "$out" == *"Invalid argument"* ]] || fail "arguments '$args': $out"
done

# Shared: the script gets the export line once (a rerun inserts nothing),
# before the line naming QKPATH and QKMPI_DIR; nothing is copied.
reset
answers ""
"$pelbrim" upd "$base" "$dir/answers" >"$dir/out" 2>&1 || fail "shared: exit $?"
"$pelbrim" upd "$base" "$dir/answers" >"$dir/out" 2>&1 || fail "shared rerun: exit $?"
expected=$(printf '#!/bin/sh\nQKMPI_DIR=/opt/q\n   export QKPATH=$QKPATH:$QKMPI_DIR/lib_qkcmp_04\nexport QKPATH QKMPI_DIR\necho done')
[ "$(cat "$upd/qkmpirsh.sh")" = "$expected" ] || fail "script: $(cat "$upd/qkmpirsh.sh")"
[ -x "$upd/qkmpirsh.sh" ] && [ ! -e "$upd/qkmpirsh.sh.new" ] || fail "script mode or leftover"
[ -s "$FAKE_LOG" ] && fail "shared install copied: $(cat "$FAKE_LOG")"
grep -q "^chmod -R 755 '$dir/base dir;x/upd/lib_qkcmp_04'\$" "$dir/out" || fail "local chmod: $(cat "$dir/out")"

# Waves: 1 node (a direct copy), 3 nodes (direct, then one relay and one
# direct), 7 nodes (1, 2, 4).  The answers: "Yes" is neither and is passed
# over.
real=$(cd "$upd" && pwd -P)
relays() { grep -c "^ssh: -q -o BatchMode=yes -- $1 'scp'" "$FAKE_LOG"; }
direct() { grep -c "^scp: -o BatchMode=yes -q -r $real/qkmpirsh.sh $1:$real/\$" "$FAKE_LOG"; }
for n in 1 3 7; do
  reset
  nodes=()
  for i in $(seq 1 "$n"); do nodes+=("node$i:8  "); done
  hosts "${nodes[@]}"
  answers n Yes yes
  "$pelbrim" upd "$base" "$dir/answers" >"$dir/out" 2>&1 || fail "$n nodes: exit $? $(cat "$dir/out")"
  for i in $(seq 1 "$n"); do
    got=$(grep -c "^scp.*qkmpirsh.sh node$i:$real/\$" "$FAKE_LOG")
    [ "$got" = 1 ] || fail "$n nodes: node$i got $got copies of the script"
    grep -q "^ssh: -q -o BatchMode=yes -- node$i 'chmod' '-R' '755' '$real/lib_qkcmp_04'\$" "$FAKE_LOG" ||
      fail "$n nodes: chmod on node$i"
  done
  case $n in
    1) [ "$(direct node1)" = 1 ] || fail "1 node: direct" ;;
    3) [ "$(direct node1)$(relays node1)$(direct node3)" = 131 ] || fail "3 nodes: $(cat "$FAKE_LOG")" ;;
    7) # wave 1: node1 direct; wave 2: node1 -> node2, node3 direct;
       # wave 3: node1 -> node4, node2 -> node5, node3 -> node6, node7 direct.
       [ "$(direct node1)$(direct node3)$(direct node7)" = 111 ] &&
         [ "$(relays node1)$(relays node2)$(relays node3)" = 633 ] &&
         grep -q "^ssh: -q -o BatchMode=yes -- node2 'scp' '-o' 'BatchMode=yes' '-q' '-r' '$real/QKCMP_VERSION4' 'node5:$real/'\$" "$FAKE_LOG" &&
         grep -q "^scp on node2: -o BatchMode=yes -q -r $real/QKCMP_VERSION4 node5:$real/\$" "$FAKE_LOG" ||
         fail "7 nodes: $(cat "$FAKE_LOG")" ;;
  esac
done

# A node that is down gets nothing on and passes nothing; refused names are
# named; the exit status is 1.
reset
hosts node1 down2 node3 node4 "-oProxyCommand=x" "a;b" "node5"
answers n y
out=$("$pelbrim" upd "$base" "$dir/answers" 2>&1)
[ $? = 1 ] || fail "down node: exit status"
[[ "$out" == *"Refused node name '-oProxyCommand=x'"* && "$out" == *"Refused node name 'a;b'"* ]] || fail "refused: $out"
[[ "$out" == *"The copy to 'down2' failed; it passes the update to no one."* ]] || fail "down2: $out"
[ "$(relays down2)" = 0 ] || fail "down2 relayed: $(cat "$FAKE_LOG")"
grep -q "ProxyCommand\|a;b" "$FAKE_LOG" && fail "a refused name reached a command"
for i in 3 4 5; do
  [ "$(grep -c "^scp.*qkmpirsh.sh node$i:" "$FAKE_LOG")" = 1 ] || fail "node$i after a node down: $(cat "$FAKE_LOG")"
done

# A node listed twice (in another case too) gets one copy and relays to no
# one twice; a later line naming this machine gets none; each is named,
# and the exit status stays 0.
reset
hosts node1 NODE1:4 node2 head node2 node3
answers n y
out=$("$pelbrim" upd "$base" "$dir/answers" 2>&1)
[ $? = 0 ] || fail "listed twice: exit status: $out"
[[ "$out" == *"Node 'NODE1' is listed more than once; it gets one copy."* &&
   "$out" == *"Node 'node2' is listed more than once; it gets one copy."* &&
   "$out" == *"Node 'head' is this machine (the list's first entry); it gets no copy."* ]] || fail "listed twice: $out"
for i in 1 2 3; do
  got=$(grep -ci "^scp.*qkmpirsh.sh node$i:" "$FAKE_LOG")
  [ "$got" = 1 ] || fail "listed twice: node$i got $got copies: $(cat "$FAKE_LOG")"
done
grep -qi "^scp.*head:\|-- head " "$FAKE_LOG" && fail "listed twice: this machine got a copy"
grep -Eqi "^ssh: -q -o BatchMode=yes -- (node[0-9]) 'scp' .* '\1:" "$FAKE_LOG" && fail "a node relayed to itself: $(cat "$FAKE_LOG")"

# Answers that end: exit 1, nothing copied; no to the copy: exit 0.
reset
hosts node1
answers maybe
out=$("$pelbrim" upd "$base" "$dir/answers" 2>&1)
[ $? = 1 ] && [[ "$out" == *"The answers ended before a yes or no was given."* ]] || fail "answers end: $out"
answers n no
"$pelbrim" upd "$base" "$dir/answers" >/dev/null 2>&1 || fail "no copy: exit $?"
[ -s "$FAKE_LOG" ] && fail "copied after no"
out=$(printf 'n\n\n' | "$pelbrim" upd "$base" "$dir/nosuch" 2>&1)
[[ "$out" == *"Can't open options file '$dir/nosuch'"*"Using stdin for options."* ]] || fail "stdin answers: $out"
[ "$(direct node1)" = 1 ] || fail "stdin answers copy: $(cat "$FAKE_LOG")"
rm "$upd/qkmpirsh.sh"
out=$(printf '\n' | "$pelbrim" upd "$base" 2>&1)
[ $? = 20 ] && [[ "$out" == *"Unable to open '$real/qkmpirsh.sh' for input."* ]] || fail "no script: $out"

# pelbrim is a program nothing loads: it exports nothing of its own, only
# the C and C++ libraries' objects its code reads are in its dynamic symbol
# table (each with its library's version).  A sanitizer's run time, linked
# in, exports its own: such builds skip the check.
if command -v nm >/dev/null && ! grep -Eq ' __(a|t)san_init$' <<<"$(nm -D "$pelbrim" 2>/dev/null)"; then
  own=$(nm -D --defined-only "$pelbrim" | awk '$3 !~ /@/ {print $3}')
  [ -z "$own" ] || fail "pelbrim exports $(wc -l <<<"$own") symbols of its own: $(head -3 <<<"$own" | tr '\n' ' ')"
fi

[ $fails = 0 ] && echo "all cases passed"
exit $((fails > 0))
