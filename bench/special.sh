#!/usr/bin/env bash
# INVCDF, LIMMOMENT and SOLVE through `qk run` against the same quantile
# search, integration and damped secant with the function in C at -O2
# (bench/programs/special_ref.cpp): 1000 calls per run; then DYNAMIC_ARRAY of
# 1,000,000 elements against allocating and filling them in C, and READ_ARRAY
# of 100,000 x 3 doubles against a loop of the SQLite C API
# (bench/programs/special_data_ref.c).  The cost of a run is the user CPU
# time of `--runs R` minus that of `--runs 1`, over R-1.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-20}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
g++ -O2 -std=c++20 -I. -o "$dir/ref" bench/programs/special_ref.cpp matrix/zquant.cpp matrix/zgkquad.cpp base/zln1px.cpp

cpu() { /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null; cat "$dir/t"; }
perrun() {
    local many one; many=$(cpu "$@" "$R"); one=$(cpu "$@" 1)
    awk "BEGIN{printf \"%.3f\", ($many - $one) * 1000 / ($R - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"
printf '#!/bin/sh\nexec "%s" "$1" "$2"\n' "$dir/ref" >"$dir/refrun"
chmod +x "$dir/refrun"

gcc -O2 -o "$dir/dref" bench/programs/special_data_ref.c -lsqlite3 -lm
mkdir "$dir/lib"
sqlite3 "$dir/lib/qklibrary.sqlite" "create table big (a DOUBLE, b DOUBLE, c DOUBLE);
  with recursive i(n) as (select 1 union all select n + 1 from i where n < 100000)
  insert into big select n, n * 0.5, n / 3.0 from i;"
printf '#!/bin/sh\nexec "%s" run --library B="%s" --data B.big --runs "$2" "$1"\n' "$QK" "$dir/lib" >"$dir/qkdata"
chmod +x "$dir/qkdata"
printf '#!/bin/sh\nexec "%s" "$1" "$2" "%s"\n' "$dir/dref" "$dir/lib/qklibrary.sqlite" >"$dir/drefrun"
chmod +x "$dir/drefrun"

for pair in invcdf:q limmoment:m solve:s; do
    name=${pair%%:*} code=${pair##*:}
    q=$(perrun "$dir/qkrun" "bench/programs/special_$name.qk")
    c=$(R=$((R * 5)) perrun "$dir/refrun" "$code")
    awk "BEGIN{printf \"%-9s us per call: qk %.2f  C -O2 %.2f  ratio %.1fx\n\", \"$name\", $q, $c, $q / $c}"
done
# A run of DYNAMIC_ARRAY is short: fifty times the runs.
for pair in dynarray:d:50 readarray:r:2; do
    name=${pair%%:*} rest=${pair#*:} code=${rest%%:*} k=${pair##*:}
    q=$(R=$((R * k)) perrun "$dir/qkdata" "bench/programs/special_$name.qk")
    c=$(R=$((R * k)) perrun "$dir/drefrun" "$code")
    awk "BEGIN{printf \"%-9s ms per run: qk %.3f  C -O2 %.3f  ratio %.1fx\n\", \"$name\", $q, $c, $q / $c}"
done
