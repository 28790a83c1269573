#!/usr/bin/env bash
# A SIGSEGV, SIGBUS, SIGFPE or SIGILL sent to a running qk with kill is no
# fault of the running program: it takes the signal's default action (qk
# ends by that signal, status 128 + N in the shell), rather than being taken
# for an exception of the generated code and resumed, which left qk running
# until SIGKILL.  Each case runs an endless loop on 2 threads and sends the
# signal once qk wrote the line the loop starts with (through a FIFO).  No
# core file is written (ulimit -c 0).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
ulimit -c 0
mkdir "$dir/tmp"
printf 'put "looping";\nx = 0;\ndo while (1);\n  x = x + 1;\nend;\n' >"$dir/loop.qk"
for sig in SEGV BUS FPE ILL; do
  rm -f "$dir/out.pipe"
  mkfifo "$dir/out.pipe"
  TMPDIR="$dir/tmp" "$qk" run --threads 2 "$dir/loop.qk" >"$dir/out.pipe" 2>&1 &
  pid=$!
  exec 3<"$dir/out.pipe"
  : >"$dir/out"
  while IFS= read -r -t 120 l <&3; do
    printf '%s\n' "$l" >>"$dir/out"
    [ "$l" = looping ] && break
  done
  kill -"$sig" $pid
  timeout 120 cat <&3 >>"$dir/out"
  exec 3<&-
  reap "$pid" 60
  want=$((128 + $(kill -l "$sig")))
  [ "$reaped" = "$want" ] || fail "kill -$sig: exit $reaped, expected $want: $(tail -3 "$dir/out")"
done
[ "$fails" = 0 ] && echo "qk and sent fault signals: all cases passed"
exit $((fails > 0))
