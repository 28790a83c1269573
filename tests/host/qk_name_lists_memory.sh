#!/usr/bin/env bash
# Numbered name lists (v1-vN) that cannot fit, or that a stop cuts short.
# - Under an address-space limit, a list far larger than the limit (an
#   ARRAY's elements, a RETAIN list) is refused before any name is made:
#   "Not enough memory for parsing." once, at the list's place, exit 1.
# - A list that fits the limit by the least it costs is expanded name by
#   name; a SIGTERM sent once qk has its program stops it inside the
#   expansion (exit 143 with the stop's NOTE), before the list could run
#   out of memory and say so.  The signal goes once the program is in the
#   pipe qk reads it from: qk takes its signals from its first
#   instruction, so whenever it comes it is acted on.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
mkdir "$dir/tmp"
qk=$(cd "$(dirname "$qk")" && pwd)/$(basename "$qk")  # the cases run in $dir

# Address-space limits do not mix with the sanitizers' shadow memory: a
# sanitizer build runs without them, where only the lists larger than the
# machine's memory are refused (the others are left out).
sanitizer=0
{ ldd "$qk" 2>/dev/null | grep -Eq 'lib(a|t)san' || grep -Eq ' __(a|t)san_init$' <<<"$(nm -D "$qk" 2>/dev/null)"; } && sanitizer=1
vlimit() { [ $sanitizer = 1 ] || ulimit -v "$1"; }

refused() {
  local name=$1 text=$2 col=$3 out rc
  printf '%s\nput "ran";\n' "$text" >"$dir/$name.qk"
  out=$(vlimit 500000; cd "$dir" && TMPDIR="$dir/tmp" timeout -s KILL 120 "$qk" run "$name.qk" 2>&1)
  rc=$?
  [ $rc = 1 ] && [ "$out" = "$name.qk:1:$col: ERROR: Not enough memory for parsing." ] ||
    fail "$name: exit $rc: $(head -c 400 <<<"$out")"
}
refused array 'array v[3] v1-v3999999999;' 15
refused retain 'retain x1-x3999999999;' 11
[ $sanitizer = 1 ] || refused arraymid 'array v[3] v1-v100000000;' 15

# The stop inside a long expansion: the list fits 3 GB by the least its
# names cost, but not by what they cost in all.
rm -f "$dir/prog.pipe"
mkfifo "$dir/prog.pipe"
(vlimit 3000000; TMPDIR="$dir/tmp" exec "$qk" run "$dir/prog.pipe" >"$dir/out" 2>&1) &
pid=$!
printf 'array v[3] v1-v15000000;\nput "ran";\n' >"$dir/prog.pipe"
kill -TERM $pid
reap "$pid" 60
rc=$reaped
[ $rc = 143 ] && [ "$(cat "$dir/out")" = "NOTE: qk was stopped by SIGTERM: the work ended at a statement boundary and WORK was removed." ] ||
  fail "a stop inside a long list: exit $rc: $(head -c 400 "$dir/out")"
[ -z "$(ls -A "$dir/tmp")" ] || fail "left $(ls -A "$dir/tmp")"
[ "$fails" = 0 ] && echo "qk name lists and memory: all cases passed"
exit $((fails > 0))
