#!/usr/bin/env bash
# WRITE_ARRAY of a 1000 x 1000 matrix, then APPEND_ARRAY of 100 rows of
# 1000 onto it, in a ZUND step of `qk job`, against the same rows inserted
# through SQLite's C API in one transaction each (arrayio_ref.c at gcc -O2).
# A call's cost is the time of the job less that of the same job without
# the calls (the matrices are filled in both), over the number of calls:
# WRITE_ARRAY three times (three data sets), then APPEND_ARRAY ten times
# onto the first; best of 5 each.  The reference does the same.
#   QK=path/to/qk (default build-bench/bin/qk)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/lib"
gcc -O2 -o "$dir/ref" bench/arrayio_ref.c -lsqlite3

# Two steps: a 1000 x 1000 matrix m, then 100 rows of 1000 under the same
# name (APPEND_ARRAY names the columns after the array, m1 ... m1000).
job() {
  cat <<JOB
proc zund;
  array m[1000,1000] / nosymbols;
  do i = 1 to 1000;
    do j = 1 to 1000;
      m[i, j] = i + j / 1000;
    end;
  end;
  $1
run;
proc zund;
  array m[100,1000] / nosymbols;
  do i = 1 to 100;
    do j = 1 to 1000;
      m[i, j] = 1000 + i + j / 1000;
    end;
  end;
  $2
run;
JOB
}
writes="rc = write_array('d.m', m); rc = write_array('d.m2', m); rc = write_array('d.m3', m);"
appends=$(for k in $(seq 1 10); do printf "rc = append_array('d.m', m); "; done)
job "" "" >"$dir/base.qk"
job "$writes" "" >"$dir/write.qk"
job "$writes" "$appends" >"$dir/both.qk"

# Seconds of wall time of one job, best of 3.
best() {
  local b=999999 w
  for _ in 1 2 3 4 5; do
    rm -f "$dir/lib/qklibrary.sqlite"
    /usr/bin/time -f "%e" -o "$dir/t" "$QK" job --library d="$dir/lib" "$1" >"$dir/out"
    w=$(tail -1 "$dir/t")
    b=$(awk "BEGIN{print ($w < $b) ? $w : $b}")
  done
  echo "$b"
}
base=$(best "$dir/base.qk")
write=$(best "$dir/write.qk")
both=$(best "$dir/both.qk")
[ "$(sqlite3 "$dir/lib/qklibrary.sqlite" 'SELECT count(*) FROM m')" = 2000 ] || { echo "the data set has not 2000 rows"; exit 1; }
rw=999999 ra=999999
for _ in 1 2 3 4 5; do
  rm -f "$dir/ref.sqlite"
  read -r w a < <("$dir/ref" "$dir/ref.sqlite" 1000 1000 100)
  rw=$(awk "BEGIN{print ($w < $rw) ? $w : $rw}")
  ra=$(awk "BEGIN{print ($a < $ra) ? $a : $ra}")
done
awk "BEGIN{w = ($write - $base) / 3; a = ($both - $write) / 10;
  printf \"WRITE_ARRAY 1000 x 1000:      %.3f s per call; C/SQLite %.3f s; ratio %.2fx (goal 1.3x)\n\", w, $rw, w / $rw;
  printf \"APPEND_ARRAY 100 x 1000:      %.3f s; C/SQLite %.3f s; ratio %.2fx (goal 1.3x)\n\", a, $ra, a / $ra}"
