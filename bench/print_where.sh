#!/usr/bin/env bash
# qk print --where keeping 1% of N rows (default 10^6) against the sqlite3
# tool with the same WHERE on the same library file.  Whole processes, each
# run R times (default 3) in turn; the medians of their wall seconds and the
# ratio.  Figures only.
#   QK=path/to/qk (default build/bin/qk)  N=rows  R=runs
set -euo pipefail
cd "$(dirname "$0")/.."
QK=$(realpath "${QK:-build/bin/qk}")
N=${N:-1000000}
R=${R:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/lib"
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE P (NAME CHAR(8), X DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < $N - 1)
  INSERT INTO P SELECT CASE i % 4 WHEN 0 THEN 'Bob' ELSE 'Ann' END, i FROM c;"
keep=$((N / 100))
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
a=$(for _ in $(seq "$R"); do secs "$QK" print --library l="$dir/lib" --where "x < $keep" l.p; done | median)
b=$(for _ in $(seq "$R"); do secs sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT * FROM P WHERE X < $keep"; done | median)
rows=$("$QK" print --library l="$dir/lib" --where "x < $keep" l.p | wc -l)
echo "rows kept: $rows of $N"
echo "qk print --where: ${a}s  sqlite3: ${b}s  ratio: $(echo "scale=2; $a / $b" | bc)"
