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

source bench/paired.sh

echo "(a) DATA= of $N observations, 20 statements, OUT=: qk job (A) against C through SQLite (B)"
paired 5 "$QK job --library b=$dir/lib $dir/data.qk" "$dir/job_data_ref $dir/lib/qklibrary.sqlite"

printf 'proc zund outlib=f.funcs.pkg;\n  function sq(x);\n    return (x * x);\n  endfunc;\nrun;\n' >"$dir/store.qk"
printf 'y = 3 * 3;\n' >"$dir/one.qk"
echo "(b) a job storing one function (A) against qk run of a one-line program (B)"
paired 20 "$QK job --library f=$dir/flib $dir/store.qk" "$QK run $dir/one.qk"
