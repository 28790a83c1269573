#!/usr/bin/env bash
# OUT= of 10^5 observations of ten numbers and a 100-element array (110
# columns), written through the variable list slot 76 makes, against the
# same rows inserted through SQLite's C API (outvars_ref.c at gcc -O2: one
# prepared INSERT, one transaction).  The cost of OUT= is the time of the
# job less that of the same job without OUT= (the program runs and its
# OUTPUT statements are executed in both); best of 5 each.
#   QK=path/to/qk (default build-bench/bin/qk)   N=observations (100000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-100000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/lib"
gcc -O2 -o "$dir/ref" bench/outvars_ref.c -lsqlite3

job() {
  cat <<JOB
proc zund $1;
  array m[100] / nosymbols;
  do i = 1 to $N;
    x1 = i; x2 = i + 1; x3 = i + 2; x4 = i + 3; x5 = i + 4;
    x6 = i + 5; x7 = i + 6; x8 = i + 7; x9 = i + 8; x10 = i + 9;
    do k = 1 to 100; m[k] = i * k; end;
    output;
  end;
  drop i k;
run;
JOB
}
job "" >"$dir/base.qk"
job "out=d.big" >"$dir/out.qk"

# Seconds (user + system) of one command, best of 5.
best() {
  local b=999999 w
  for _ in 1 2 3 4 5; do
    rm -f "$dir/lib/qklibrary.sqlite"
    /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >"$dir/out"
    w=$(awk '{print $1 + $2}' "$dir/t")
    b=$(awk "BEGIN{print ($w < $b) ? $w : $b}")
  done
  echo "$b"
}
base=$(best "$QK" job --library d="$dir/lib" "$dir/base.qk")
out=$(best "$QK" job --library d="$dir/lib" "$dir/out.qk")
rows=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT count(*) FROM big")
ref=$(best "$dir/ref" "$dir/lib/qklibrary.sqlite" "$N")
awk -v b="$base" -v o="$out" -v r="$ref" -v n="$rows" 'BEGIN {
  printf "rows written: %d\n", n
  printf "job without OUT=: %.2f s, with OUT=: %.2f s, OUT= cost: %.2f s\n", b, o, o - b
  printf "SQLite C API, prepared, one transaction: %.2f s\n", r
  printf "ratio: %.2f\n", (o - b) / r
}'
