#!/usr/bin/env bash
# A library another process holds locked: every reader and writer waits the
# same bounded time (qk lib, qk print, a job's DATA= and OUT=, stores of programs and
# packages into catalogs and data sets).  A lock let go within that time
# costs only the wait; one held longer ends each with an ERROR saying the
# library is locked by another process, and nothing of it is written.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

mkdir "$dir/lib"
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >"$dir/f.qk"
printf "put 'stored';\n" >"$dir/prog.qk"
printf 'proc zund data=d.nums;\n  put x=;\nrun;\n' >"$dir/read.job"
printf 'proc zund out=d.more;\n  x = 1;\nrun;\n' >"$dir/write.job"
printf 'proc zund out=d.nums;\n  do x = 1 to 2; output; end;\nrun;\n' >"$dir/nums.job"
"$qk" job --library d="$dir/lib" "$dir/nums.job" >/dev/null 2>&1 &&
  "$qk" store --library d="$dir/lib" --outcat d.cat.pkg "$dir/f.qk" >/dev/null 2>&1 ||
  { echo "FAIL: set-up"; exit 1; }
db="$dir/lib/qklibrary.sqlite"
before=$(sqlite3 "$db" .dump)

# hold [SECONDS]: another process takes the library file's exclusive lock
# (in the background) and returns once it holds it: the holder says so on a
# pipe.  It lets go after SECONDS, or without them when release is called
# (within 5 minutes: a script that failed leaves no holder behind).
mkfifo "$dir/held.pipe" "$dir/release.pipe"
exec 7<>"$dir/release.pipe"
hold() {
  local keep=".shell timeout 300 head -n 1 <&7 >/dev/null" said=
  [ $# = 1 ] && keep=".shell sleep $1"
  (printf '.timeout 20000\nBEGIN EXCLUSIVE;\n.shell echo held\n%s\nCOMMIT;\n' "$keep" | sqlite3 -bail "$db") \
    >"$dir/held.pipe" 2>/dev/null &
  holder=$!
  read -r -t 120 said <"$dir/held.pipe"
  [ "$said" = held ] && return 0
  echo "FAIL: the lock was not taken"
  exit 1
}
release() { echo >&7; }

# The clients, each with its arguments and what it shows when it got through.
clients=(lib print job outjob storecat storeprog storelib)
args() {
  case $1 in
  lib) echo lib --library d="$dir/lib" d ;;
  print) echo print --library d="$dir/lib" d.nums ;;
  job) echo job --library d="$dir/lib" "$dir/read.job" ;;
  outjob) echo job --library d="$dir/lib" "$dir/write.job" ;;
  storecat) echo store --library d="$dir/lib" --outcat d.cat.pkg "$dir/f.qk" ;;
  storeprog) echo store --library d="$dir/lib" --outcat d.cat --program entry "$dir/prog.qk" ;;
  storelib) echo store --library d="$dir/lib" --outlib d.fs.p "$dir/f.qk" ;;
  esac
}

# A lock held for two seconds: every client waits and gets through.
declare -A pids
# Each client behind a lock of its own: clients started together would also
# meet each other's writes, which is not what this case is about.
for c in "${clients[@]}"; do
  hold 2
  "$qk" $(args $c) >"$dir/$c.out" 2>&1
  rc=$?
  wait "$holder"
  if [ $rc != 0 ] || grep -q "ERROR" "$dir/$c.out"; then
    echo "FAIL: $c behind a lock of 2 seconds -> exit $rc"
    head -5 "$dir/$c.out"
    fails=$((fails + 1))
  fi
done
before=$(sqlite3 "$db" .dump)

# A lock held past the busy timeout: each client gives up with its ERROR
# (a job step asks whether DATA= is there before it opens it: two waits).
# It is let go once every client has ended, however long they took.
hold
for c in "${clients[@]}"; do
  "$qk" $(args $c) >"$dir/$c.out" 2>&1 &
  pids[$c]=$!
done
for c in "${clients[@]}"; do
  wait "${pids[$c]}"
  rc=$?
  if [ $rc = 0 ] || ! grep -q "^ERROR: .*locked by another process" "$dir/$c.out"; then
    echo "FAIL: $c behind a lock held past the timeout -> exit $rc"
    head -5 "$dir/$c.out"
    fails=$((fails + 1))
  fi
done
release
wait "$holder"
[ "$(sqlite3 "$db" .dump)" = "$before" ] || { echo "FAIL: a client behind the lock wrote"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "all busy-library cases passed"
exit $((fails > 0))
