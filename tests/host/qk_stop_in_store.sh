#!/usr/bin/env bash
# A stop signal while qk store --outlib writes a package of many functions:
# the store ends between two functions with a NOTE counting those stored,
# qk exits 128 + the signal, the library stays readable (qk lib lists it),
# and every function it holds is whole (each one runs through --cmplib with
# the result its source gives), the next one absent.  The signal goes once
# the library file has seen the commits of the package header and of the
# first three functions (counted as its rollback journal is removed, see
# library_commits.py): the store's loop is under way then, so the stop is
# seen by it.  A store that ends before the signal lands (a very fast
# machine) is accepted, its library checked the same way.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
commits=$(dirname "$0")/library_commits.py
mkdir "$dir/lib" "$dir/tmp"

count=8000
{
  for ((i = 1; i <= count; i++)); do
    printf 'function f%d(x);\n  return (x * %d + 1);\nendfunc;\n' "$i" "$i"
  done
} >"$dir/many.qk"

# watch FOLDER COUNT: library_commits.py on FOLDER in the background, its
# output on descriptor 6, its input on 5; returns once it watches.
watch() {
  rm -f "$dir/c.in" "$dir/c.out"
  mkfifo "$dir/c.in" "$dir/c.out"
  timeout 300 python3 "$commits" "$1" "$2" <"$dir/c.in" >"$dir/c.out" &
  watcher=$!
  exec 5>"$dir/c.in" 6<"$dir/c.out"
  local w
  read -r -t 120 w <&6 && [ "$w" = watching ] || { echo "FAIL: the library folder could not be watched"; exit 1; }
}
# How many commits a store of the first N functions makes in a new library:
# the header's and one per function, or whatever else this build does.
storeCommits() {
  local n=$1 c
  mkdir "$dir/cal$n"
  head -$((3 * n)) "$dir/many.qk" >"$dir/cal$n.qk"
  watch "$dir/cal$n" -
  "$qk" store --library L="$dir/cal$n" --outlib L.FUNCS.PKG "$dir/cal$n.qk" >/dev/null 2>&1 || fail "store of $n functions"
  exec 5>&-
  read -r -t 120 c <&6
  exec 6<&-
  wait $watcher
  echo "$c"
}
one=$(storeCommits 1)
two=$(storeCommits 2)
per=$((two - one))
[ "$per" -gt 0 ] || { echo "FAIL: stores of 1 and 2 functions made $one and $two commits"; exit 1; }
# The commits of the header and the first three functions.
wanted=$((one + 2 * per))

watch "$dir/lib" "$wanted"
TMPDIR="$dir/tmp" "$qk" store --library L="$dir/lib" --outlib L.FUNCS.PKG "$dir/many.qk" >"$dir/out" 2>&1 &
pid=$!
wait $watcher || fail "the store did not commit $wanted times: $(tail -3 "$dir/out")"
kill -INT $pid
exec 5>&- 6<&-
wait $pid
rc=$?

# stored: how many functions the store reports as written.
note_re="^NOTE: The store in L\.FUNCS\.PKG \(([0-9]+) of $count functions stored, each whole\) was stopped on request\.$"
stored=
while IFS= read -r l; do
  [[ "$l" =~ $note_re ]] && stored=${BASH_REMATCH[1]}
done <"$dir/out"
if [ $rc = 130 ]; then
  [ -n "$stored" ] || fail "stopped store without its NOTE: $(tail -4 "$dir/out")"
  [ "$(tail -1 "$dir/out")" = "NOTE: qk was stopped by SIGINT: the work ended at a statement boundary and WORK was removed." ] ||
    fail "stopped store, last line: $(tail -1 "$dir/out")"
elif [ $rc = 0 ]; then
  # The store ended before the signal was seen: all of it is written.
  [ -z "$stored" ] || fail "a finished store says it was stopped"
  stored=$count
else
  fail "qk store exit $rc, expected 130: $(tail -4 "$dir/out")"
fi
[ -z "$(ls -A "$dir/tmp")" ] || fail "the store left $(ls -A "$dir/tmp")"

# The library as the next qk reads it: the package, with exactly the stored
# functions, the first ones of the source.
listing=$(timeout 120 "$qk" lib --library L="$dir/lib" L.FUNCS 2>&1)
lrc=$?
[ $lrc = 0 ] || fail "qk lib L.FUNCS after the stop: exit $lrc: $(head -3 <<<"$listing")"
if [ -n "$stored" ]; then
  [ "$stored" -ge 3 ] || fail "the NOTE counts $stored functions stored, 3 were on disk before the signal"
  [ "$(head -1 <<<"$listing")" = "Package PKG" ] || fail "qk lib L.FUNCS: $(head -2 <<<"$listing")"
  n=$(grep -c '^FUNCTION ' <<<"$listing")
  [ "$n" = "$stored" ] || fail "qk lib lists $n functions, the NOTE says $stored"
  [ -z "$(grep '^FUNCTION ' <<<"$listing" | grep -vE '^FUNCTION F[0-9]+\(X\)$|^FUNCTION f[0-9]+\(x\)$')" ] ||
    fail "qk lib lists functions of another shape: $(grep '^FUNCTION ' <<<"$listing" | head -3)"
  # Each stored function runs with its source's result: the first, the
  # last stored and one between.
  for k in 1 $(((stored + 1) / 2)) "$stored"; do
    printf 'y = f%d(2);\nput y=;\n' "$k" >"$dir/call.qk"
    expect 0 "y=$((2 * k + 1))" run --library L="$dir/lib" --cmplib L.FUNCS.PKG "$dir/call.qk"
  done
fi
# A function past the stored ones is not in the library (not half there).
if [ -n "$stored" ] && [ "$stored" -lt "$count" ]; then
  printf 'y = f%d(2);\nput y=;\n' "$((stored + 1))" >"$dir/past.qk"
  out=$(timeout 120 "$qk" run --library L="$dir/lib" --cmplib L.FUNCS.PKG "$dir/past.qk" 2>&1)
  [ $? != 0 ] || fail "f$((stored + 1)) was not stored yet runs: $out"
fi
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "PRAGMA integrity_check;")
[ "$got" = ok ] || fail "library after the stopped store: $got"

[ $fails = 0 ] || exit 1
echo "qk_stop_in_store: stopped after $stored of $count functions (exit $rc)"
