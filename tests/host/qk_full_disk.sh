#!/usr/bin/env bash
# A full disk under the library: a data-set package stored again with the
# disk filling at every point of the store leaves each function's rows old
# or new, whole, and says "its rows are as they were" only when they are; an
# OUT= data set that meets a full disk says so once in its step, with the
# cause, and the data set it was to replace keeps its rows.  The disk is a
# small file system where the test may mount one, else the process's
# file-size limit (smallfs.sh).
set -uo pipefail
source "$(dirname "$0")/smallfs.sh"
source "$(dirname "$0")/expect.sh"

# limited KB DIR CMD...: CMD with DIR on a disk of KB kilobytes holding what
# DIR holds (or with files no longer than KB kilobytes); DIR is then copied
# back.  The exit status is CMD's.
limited() {
  local kb=$1 lib=$2
  shift 2
  if [ "$fs_kind" = mount ]; then
    small_fs "$dir/mnt" "$kb" && cp -r "$lib" "$dir/mnt/lib" || return 99
    local args=() a
    for a in "$@"; do args+=("${a//$lib/$dir/mnt/lib}"); done
    "${args[@]}"
    local rc=$?
    rm -rf "$lib" && cp -r "$dir/mnt/lib" "$lib" && umount "$dir/mnt"
    return $rc
  fi
  (trap '' XFSZ; ulimit -f "$kb"; "$@")
}

# 1. A package of g (thousands of statements: many rows) and h, stored again
# with other bodies while the disk fills.
fn() {  # NAME STATEMENTS FACTOR
  echo "function $1(x);"
  echo "  y = x;"
  for ((i = 0; i < $2; i++)); do echo "  y = y + $3 * $i - $i; /* padding padding padding padding padding */"; done
  echo "  return (y);"
  echo "endsub;"
}
{ fn g 40 1; fn h 5 1; } >"$dir/old.qk"
{ fn g 3000 2; fn h 5 3; } >"$dir/new.qk"
printf 'y = g(1); z = h(1); put y= z=;\n' >"$dir/use.qk"
mkdir "$dir/pkg" "$dir/whole"
"$qk" store --library d="$dir/pkg" --outlib d.fs.p "$dir/old.qk" >/dev/null 2>&1 &&
  cp -r "$dir/pkg/." "$dir/whole" && "$qk" store --library d="$dir/whole" --outlib d.fs.p "$dir/new.qk" >/dev/null 2>&1 ||
  { echo "FAIL: set-up"; exit 1; }
oldy=1 oldz=1 newy=4498501 newz=21
small=$(($(stat -c %s "$dir/pkg/qklibrary.sqlite") / 1024))
whole=$(($(stat -c %s "$dir/whole/qklibrary.sqlite") / 1024))
# The sizes where a store fails inside a function's rows and where it fails
# at a commit: on a file system the library file and its journal share the
# disk (the new file and a journal of the old rows); under a file-size
# limit the file grows up to the new size.
if [ "$fs_kind" = mount ]; then first=$((whole - 16)) last=$((whole + 72)) step=4
else first=$((small + 4)) last=$((whole + 8)) step=8; fi
failed=0
for ((kb = first; kb <= last; kb += step)); do
  [ "$kb" -gt "$small" ] || continue
  rm -rf "$dir/try" && cp -r "$dir/pkg" "$dir/try"
  limited "$kb" "$dir/try" "$qk" store --library d="$dir/try" --outlib d.fs.p "$dir/new.qk" >"$dir/out" 2>&1
  rc=$?
  [ $rc = 0 ] || failed=$((failed + 1))
  run=$("$qk" run --library d="$dir/try" --cmplib d.fs "$dir/use.qk" 2>&1)
  # Each function's rows: whole (sequences 0, 1, ... without a gap).
  gaps=$(sqlite3 "$dir/try/qklibrary.sqlite" \
    "SELECT _Key_ FROM fs GROUP BY _Key_ HAVING min(Sequence) <> 0 OR max(Sequence) + 1 <> count(*)")
  y=${run#y=}; y=${y%% *}; z=${run##*z=}
  bad=""
  [ -z "$gaps" ] || bad="rows of $gaps out of sequence"
  case $rc:$y:$z in
  0:$newy:$newz | 1:$oldy:$oldz | 1:$newy:$oldz | 1:$newy:$newz) ;;
  *) bad="$bad; exit $rc and run [$run]" ;;
  esac
  grep -q "The function g of d.fs.p could not be stored; its rows are as they were" "$dir/out" && [ "$y" != $oldy ] &&
    bad="$bad; g said to be as it was"
  grep -q "The function h of d.fs.p could not be stored; its rows are as they were" "$dir/out" && [ "$z" != $oldz ] &&
    bad="$bad; h said to be as it was"
  [ $rc = 0 ] || grep -q "disk is full\|disk I/O error" "$dir/out" || bad="$bad; no cause given"
  if [ -n "$bad" ]; then
    echo "FAIL: store on a disk of $kb KB ($fs_kind): $bad"
    head -5 "$dir/out"
    fails=$((fails + 1))
  fi
done
[ "$failed" -gt 0 ] || { echo "FAIL: no store met a full disk ($small..$whole KB)"; fails=$((fails + 1)); }

# 2. OUT= on a full disk: a step replacing a data set of 20,000 rows with
# longer rows from DATA=, and one writing 100,000 rows by OUTPUT.  One ERROR
# with the cause, no row-by-row flood, no unknown status; the old rows stay.
mkdir "$dir/out1"
sqlite3 "$dir/out1/qklibrary.sqlite" "CREATE TABLE src (x DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000) INSERT INTO src SELECT i FROM c;"
printf 'proc zund data=d.src out=d.big;\n  z = x * 2;\nrun;\n' >"$dir/first.job"
cat >"$dir/data.job" <<'JOB'
proc zund data=d.src out=d.big;
  y = 'some text to fill the rows'; z = x * 2;
run;
JOB
cat >"$dir/output.job" <<'JOB'
proc zund out=d.big;
  do i = 1 to 100000; x = i; y = 'some text to fill the rows'; output; end;
run;
JOB
"$qk" job --library d="$dir/out1" "$dir/first.job" >/dev/null 2>&1 || { echo "FAIL: first DATA= step"; exit 1; }
kb=$(($(stat -c %s "$dir/out1/qklibrary.sqlite") / 1024 + 8))
for job in data output; do
  limited "$kb" "$dir/out1" "$qk" job --library d="$dir/out1" "$dir/$job.job" >"$dir/out" 2>&1
  rc=$?
  cause=$(grep -c "^ERROR: The output data set could not be written: the disk is full\.$" "$dir/out")
  errors=$(grep -c "^ERROR" "$dir/out")
  rows=$(sqlite3 "$dir/out1/qklibrary.sqlite" "SELECT count(*), sum(z) FROM big")
  if [ $rc != 1 ] || [ "$cause" != 1 ] || [ "$errors" -gt 4 ] || grep -q "Unknown status" "$dir/out" ||
    [ "$rows" != "20000|400020000.0" ]; then
    echo "FAIL: $job step on a full disk ($fs_kind): exit $rc, $cause cause lines, $errors ERROR lines, rows $rows"
    grep -v '^$' "$dir/out" | head -8
    fails=$((fails + 1))
  fi
done

[ "$fails" = 0 ] && echo "all full-disk cases passed ($fs_kind)"
exit $((fails > 0))
