#!/usr/bin/env bash
# OUTPUT statements of a ZUND step against SQLite's C API: DATA= of N
# observations (default 10^5), the program "y = x * 2; output;" writing one
# OUT= row per OUTPUT, against the same rows inserted in C at gcc -O2
# (prepared statements, one transaction; bench/programs/output_ref.c).
# Whole processes timed with /usr/bin/time, A and B in turn; the medians of
# their CPU (user + system) and wall seconds and the ratios A/B.
#   QK=path/to/qk (default build-bench/bin/qk)  N=observations
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
QK=$(realpath "$QK")
N=${N:-100000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/output_ref" bench/programs/output_ref.c -lsqlite3
mkdir "$dir/lib"
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE inp (x DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < $N)
  INSERT INTO inp SELECT i * 0.5 FROM c;"
printf 'proc zund data=b.inp out=b.res;\n  y = x * 2;\n  output;\nrun;\n' >"$dir/output.qk"

# Both write the same rows: checked once before timing.
"$QK" job --library b="$dir/lib" "$dir/output.qk" >/dev/null
sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT x, y FROM res" | md5sum >"$dir/qk.sum"
"$dir/output_ref" "$dir/lib/qklibrary.sqlite" >/dev/null
sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT x, y FROM res" | md5sum >"$dir/c.sum"
cmp -s "$dir/qk.sum" "$dir/c.sum" || { echo "qk and C wrote different rows"; exit 1; }

source bench/paired.sh
echo "DATA= of $N observations, one OUTPUT each: qk job (A) against C through SQLite (B)"
paired 5 "$QK job --library b=$dir/lib $dir/output.qk" "$dir/output_ref $dir/lib/qklibrary.sqlite"
