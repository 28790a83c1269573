#!/usr/bin/env bash
# DO loops over the 10^6 elements of a temporary array through `qk run`
# (bench/programs/temparray.qk, which reads _N_ so that nothing folds)
# against the same loops in C at gcc -O2 (bench/programs/temparray_ref.c),
# on libtcc's code and on the second tier's.  A run's cost is the CPU time
# of `--runs R` minus that of `--runs 1`, over R-1, the better of three
# tries each, so that compile and start-up cancel out (QK_TIER2=now
# compiles the second tier before the first run in both).
# The second tier's compile varies by tens of milliseconds: it is timed
# over more runs.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-20}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/ref" bench/programs/temparray_ref.c

cpu() { /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >/dev/null 2>&1; awk '{print $1 + $2}' "$dir/t"; }
best() { local b=1e9 t; for _ in 1 2 3; do t=$(cpu "$@"); b=$(awk -v a="$b" -v c="$t" 'BEGIN{print (c < a) ? c : a}'); done; echo "$b"; }
# ms per run: (best(R) - best(1)) / (R - 1).
perrun() {
    local n=$1 many one; shift
    many=$(best "$@" "$n"); one=$(best "$@" 1)
    awk "BEGIN{printf \"%.3f\", ($many - $one) * 1000 / ($n - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"

g=$(perrun $((R * 5)) "$dir/ref")
t=$(QK_TIER2=off perrun "$R" "$dir/qkrun" bench/programs/temparray.qk)
o=$(QK_TIER2=now perrun $((R * 10)) "$dir/qkrun" bench/programs/temparray.qk)
echo "DO loops over 10^6 temporary array elements, ms per run: gcc -O2 $g  qk libtcc $t  qk second tier $o"
awk "BEGIN{printf \"  libtcc/gcc %.2fx  second tier/gcc %.2fx\n\", $t/$g, $o/$g}"
