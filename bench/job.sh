#!/usr/bin/env bash
# qk job against its yardsticks:
#  (a) a ZUND step over DATA= of 10^6 observations of 5 variables, a
#      20-statement program, OUT= of every program variable (x1-x5, u, v, w),
#      against the same work in C at gcc -O2 through SQLite's C API
#      (prepared statements, one transaction; bench/programs/job_data_ref.c);
#  (b) a job storing one function against `qk run` of a one-line program.
# Whole processes timed with /usr/bin/time, A and B in turn; the medians of
# their CPU (user + system) and wall seconds and the ratios A/B.
#   QK=path/to/qk (default build-bench/bin/qk)  N=observations (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
QK=$(realpath "$QK")
N=${N:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/job_data_ref" bench/programs/job_data_ref.c -lsqlite3
mkdir "$dir/lib" "$dir/flib"
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE inp (x1 DOUBLE, x2 DOUBLE, x3 DOUBLE, x4 DOUBLE, x5 DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < $N)
  INSERT INTO inp SELECT i * 0.5, i % 7, (i % 13) * 0.25, i % 101, (i % 11) + 0.5 FROM c;"
{ echo "proc zund data=b.inp out=b.res;"; cat bench/programs/job_data.stmts; echo "run;"; } >"$dir/data.qk"

# Both write the same rows: checked once before timing.
"$QK" job --library b="$dir/lib" "$dir/data.qk" >/dev/null
sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT x1, x2, x3, x4, x5, u, v, w FROM res" | md5sum >"$dir/qk.sum"
"$dir/job_data_ref" "$dir/lib/qklibrary.sqlite" >/dev/null
sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT x1, x2, x3, x4, x5, u, v, w FROM res" | md5sum >"$dir/c.sum"
cmp -s "$dir/qk.sum" "$dir/c.sum" || { echo "qk and C wrote different rows"; exit 1; }

# paired RUNS "A command" "B command": the two in turn RUNS times each (one
# warm-up run of each first, not counted); prints the medians and ratios.
paired() {
  local runs=$1 a=$2 b=$3 k which
  : >"$dir/A.times"
  : >"$dir/B.times"
  for ((k = 0; k <= runs; k++)); do
    for which in A B; do
      local cmd=$a
      [ "$which" = B ] && cmd=$b
      # shellcheck disable=SC2086
      /usr/bin/time -f "%U %S %e" -o "$dir/t" $cmd >/dev/null 2>&1
      [ "$k" -gt 0 ] && awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$dir/t" >>"$dir/$which.times"
    done
  done
  median() { sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  local ac bc aw bw
  ac=$(median "$dir/A.times" 1) bc=$(median "$dir/B.times" 1)
  aw=$(median "$dir/A.times" 2) bw=$(median "$dir/B.times" 2)
  awk -v ac="$ac" -v bc="$bc" -v aw="$aw" -v bw="$bw" -v n="$runs" 'BEGIN {
    printf "  median of %d runs: A cpu %.3f s wall %.3f s; B cpu %.3f s wall %.3f s; A/B cpu %.2f wall %.2f\n",
      n, ac, aw, bc, bw, (bc > 0 ? ac / bc : 0), (bw > 0 ? aw / bw : 0) }'
}

echo "(a) DATA= of $N observations, 20 statements, OUT=: qk job (A) against C through SQLite (B)"
paired 5 "$QK job --library b=$dir/lib $dir/data.qk" "$dir/job_data_ref $dir/lib/qklibrary.sqlite"

printf 'proc zund outlib=f.funcs.pkg;\n  function sq(x);\n    return (x * x);\n  endfunc;\nrun;\n' >"$dir/store.qk"
printf 'y = 3 * 3;\n' >"$dir/one.qk"
echo "(b) a job storing one function (A) against qk run of a one-line program (B)"
paired 20 "$QK job --library f=$dir/flib $dir/store.qk" "$QK run $dir/one.qk"
