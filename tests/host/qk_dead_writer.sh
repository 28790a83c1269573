#!/usr/bin/env bash
# A writer killed inside its transaction leaves a hot journal beside the
# library file.  qk's readers (print, lib, run --cmplib, a job step's DATA=
# and CMPLIB=) roll it back and read what the library held before; where
# the folder cannot be written they fail and say why, and a CMPLIB= list
# never goes on with its other libraries as though the library held nothing.
set -uo pipefail
source "$(dirname "$0")/smallfs.sh"
source "$(dirname "$0")/expect.sh"

# Library d: data set NUMS (x = 1, 2, 3) and package A.P with f(x) = x + 1000;
# library e (another folder): package B.P with f(x) = x + 6.
mkdir "$dir/made" "$dir/e"
printf 'function f(x);\n  return (x + 1000);\nendsub;\n' >"$dir/a.qk"
printf 'function f(x);\n  return (x + 6);\nendsub;\n' >"$dir/b.qk"
printf 'proc zund out=d.nums;\n  do x = 1 to 3; output; end;\nrun;\n' >"$dir/nums.job"
"$qk" store --library d="$dir/made" --outlib d.a.p "$dir/a.qk" >/dev/null 2>&1 &&
  "$qk" store --library e="$dir/e" --outlib e.b.p "$dir/b.qk" >/dev/null 2>&1 &&
  "$qk" job --library d="$dir/made" "$dir/nums.job" >/dev/null 2>&1 || { echo "FAIL: set-up"; exit 1; }
before=$(sqlite3 "$dir/made/qklibrary.sqlite" "SELECT * FROM nums ORDER BY rowid; SELECT count(*) FROM a")

# The writer dies with its changes half written: the journal holds the pages
# as they were, the file some of the new ones (a cache of one page spills).
(printf 'PRAGMA cache_size = 1;\nBEGIN;\nDELETE FROM nums;\nDELETE FROM a;\nCREATE TABLE junk (b);\nINSERT INTO junk VALUES (zeroblob(200000));\n.shell kill -9 $PPID\n' |
  sqlite3 "$dir/made/qklibrary.sqlite") >/dev/null 2>&1
[ -s "$dir/made/qklibrary.sqlite-journal" ] || { echo "FAIL: the killed writer left no journal"; exit 1; }

# fresh NAME: a copy of the library with its hot journal, in $dir/NAME.
fresh() {
  rm -rf "${2:-$dir/$1}" && mkdir -p "${2:-$dir/$1}" && cp "$dir/made/"* "${2:-$dir/$1}/"
}
printf 'y = f(3); put y=;\n' >"$dir/use.qk"
cat >"$dir/use.job" <<'JOB'
options cmplib=(e.b d.a);
proc zund data=d.nums;
  y = f(x); put y=;
run;
JOB

# Each reader first: it rolls the journal back and reads the rows as they were.
for reader in print lib run job; do
  fresh $reader
  lib="$dir/$reader"
  case $reader in
  print) out=$("$qk" print --library d="$lib" d.nums 2>&1) want="x=1
x=2
x=3" ;;
  lib) out=$("$qk" lib --library d="$lib" d 2>&1) want="Data set A
  Package P
Data set NUMS" ;;
  run) out=$("$qk" run --library d="$lib" --library e="$dir/e" --cmplib e.b --cmplib d.a "$dir/use.qk" 2>&1) want="y=1003" ;;
  job) out=$("$qk" job --library d="$lib" --library e="$dir/e" "$dir/use.job" 2>&1 | grep -E '^(y=|ERROR|NOTE: Step)')
    want="y=1001
y=1002
y=1003
NOTE: Step 1 (ZUND) ended with return code 0." ;;
  esac
  got=$?
  [ "$got" = 0 ] && [ "$out" = "$want" ] || { echo "FAIL: $reader after a dead writer -> $got"; echo "$out" | head -5; fails=$((fails + 1)); }
  [ -e "$lib/qklibrary.sqlite-journal" ] && { echo "FAIL: $reader left the journal"; fails=$((fails + 1)); }
  [ "$(sqlite3 "$lib/qklibrary.sqlite" "SELECT * FROM nums ORDER BY rowid; SELECT count(*) FROM a")" = "$before" ] &&
    [ "$(sqlite3 "$lib/qklibrary.sqlite" "PRAGMA integrity_check")" = ok ] &&
    [ -z "$(sqlite3 "$lib/qklibrary.sqlite" "SELECT name FROM sqlite_master WHERE name = 'junk'")" ] ||
    { echo "FAIL: $reader: the library is not as it was before the dead writer"; fails=$((fails + 1)); }
done

# A folder that cannot be written: the journal cannot be rolled back, and
# every reader fails saying so.
why="holds the journal of a write that did not end, which cannot be rolled back without write access to its folder"
ro="$dir/ro"
if [ "$fs_kind" = mount ]; then
  small_fs "$ro" 2048 && fresh ro "$ro/lib" && read_only "$ro"
elif [ "$(id -u)" != 0 ]; then
  fresh ro "$ro/lib" && chmod a-w "$ro/lib"
else
  ro=""
  echo "SKIP: no folder that cannot be written (root without a mount namespace): the read-only cases are not run"
fi
if [ -n "$ro" ]; then
  lib="$ro/lib"
  out=$("$qk" print --library d="$lib" d.nums 2>&1)
  [ $? = 1 ] || { echo "FAIL: print of a library with a journal it cannot roll back succeeded"; fails=$((fails + 1)); }
  holds "$why" "$out" "print, read-only folder"
  out=$("$qk" lib --library d="$lib" d 2>&1)
  [ $? = 1 ] || { echo "FAIL: lib of a library with a journal it cannot roll back succeeded"; fails=$((fails + 1)); }
  holds "$why" "$out" "lib, read-only folder"
  # The other library of the list defines f too: nothing may run with it.
  out=$("$qk" run --library d="$lib" --library e="$dir/e" --cmplib d.a --cmplib e.b "$dir/use.qk" 2>&1)
  got=$?
  [ "$got" = 1 ] && [[ "$out" != *y=* ]] || { echo "FAIL: run went on without d.a -> $got"; echo "$out" | head -5; fails=$((fails + 1)); }
  holds "$why" "$out" "run --cmplib, read-only folder"
  out=$("$qk" job --library d="$lib" --library e="$dir/e" "$dir/use.job" 2>&1)
  got=$?
  [ "$got" != 0 ] && [[ "$out" != *y=* ]] || { echo "FAIL: job step went on without d.a -> $got"; echo "$out" | head -5; fails=$((fails + 1)); }
  holds "$why" "$out" "job CMPLIB=, read-only folder"
  [ -e "$lib/qklibrary.sqlite-journal" ] || { echo "FAIL: the journal of the read-only folder went"; fails=$((fails + 1)); }
  if [ "$fs_kind" = mount ]; then umount "$ro"; else chmod u+w "$lib"; fi
fi

[ "$fails" = 0 ] && echo "all dead-writer cases passed ($fs_kind)"
exit $((fails > 0))
