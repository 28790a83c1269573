#!/usr/bin/env bash
# qk with inputs it cannot use: every case ends with a message and its exit
# status (1 for a file that cannot be read, 64 for a usage error), never
# with an uncaught exception (status 134); inputs that are fine run.
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0

# expect STATUS OUTPUT-PATTERN qk-arguments...: runs qk, compares the exit
# status and looks for the pattern (grep -E) in its standard output and
# standard error together.
expect() {
  local want=$1 pattern=$2
  shift 2
  local out got
  out=$(timeout 60 "$qk" "$@" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL: qk $* -> exit $got, expected $want and /$pattern/"
    echo "$out" | head -5
    fails=$((fails + 1))
  fi
}

mkdir "$dir/folder"
: >"$dir/empty.qk"
echo "put 'hello';" >"$dir/hello.qk"
mkfifo "$dir/fifo"

for cmd in run check; do
  expect 1 "^qk: cannot read '.*folder': Is a directory$" $cmd "$dir/folder"
  expect 1 "^qk: cannot read '.*absent.qk': No such file or directory$" $cmd "$dir/absent.qk"
  # Opens, then fails on its first read.
  expect 1 "^qk: cannot read '/proc/self/mem': Input/output error$" $cmd /proc/self/mem
  expect 0 '^$' $cmd "$dir/empty.qk"
  expect 0 '^$' $cmd /dev/null
done
truncate -s 300M "$dir/huge.qk"
expect 1 "^qk: cannot read '.*huge.qk': the program is larger than 256 MiB$" check "$dir/huge.qk"
# A FIFO is read to its end.
(echo "put 'from a fifo';" >"$dir/fifo") &
expect 0 '^from a fifo$' run "$dir/fifo"
wait

for bad in 0 257 +2 ' 2' 1e2 ''; do
  re=${bad//+/\\+}
  expect 64 "^qk: run: --threads takes a number from 1 to 256, not '$re'$" run --threads "$bad" "$dir/hello.qk"
done
for bad in 1000001 -1 2x 99999999999999999999; do
  re=${bad//+/\\+}
  expect 64 "^qk: run: --runs takes a number from 1 to 1000000, not '$re'$" run --runs "$bad" "$dir/hello.qk"
done
expect 0 '^hello$' run --threads 256 --runs 2 "$dir/hello.qk"
expect 64 'needs a value' run "$dir/hello.qk" --threads
expect 64 'check takes one FILE' check
expect 64 "unknown command" "$dir/hello.qk"
# An unknown command is named, with a pointer to --help; qk alone prints
# the usage, which names every command and option.
expect 64 "^Try 'qk --help' for more information.$" frob "$dir/hello.qk"
for opt in '\| debug \[--threads N\]' '--commands FILE' '--list WORDS' '--data LIB.DS' '--profile LIB.DS' \
           '--error-report N' '--where EXPR' '--document ENTRY'; do
  expect 64 "$opt"
done
expect 0 '--threads N +worker threads' --help
for opt in '--profile LIB.DS' '--error-report N' '--where EXPR' '--outcat LIB.CAT.PKG' '--hide' '--document ENTRY'; do
  expect 0 "$opt" --help
done
# qk --help CMD is qk help CMD: that command's usage.
expect 0 "^usage: qk run " --help run
expect 64 "^qk: help: unknown command 'nosuch'" --help nosuch

# Threads the system refuses: the threads that started finish and report,
# then qk fails with a message.  Address-space limits do not mix with the
# sanitizers' shadow memory, so sanitizer builds skip this case.
if ! { ldd "$qk" 2>/dev/null | grep -Eq 'lib(a|t)san' || grep -Eq ' __(a|t)san_init$' <<<"$(nm -D "$qk" 2>/dev/null)"; }; then
  out=$( (ulimit -v 400000 && "$qk" run --threads 256 "$dir/hello.qk") 2>&1)
  got=$?
  if [ "$got" != 1 ] || ! grep -q "^qk: run: worker thread [0-9]* could not be started" <<<"$out" ||
     ! grep -q '^hello$' <<<"$out"; then
    echo "FAIL: refused worker threads -> exit $got"
    echo "$out" | grep -v '^hello$' | head -5
    fails=$((fails + 1))
  fi
fi

exit $((fails > 0))
