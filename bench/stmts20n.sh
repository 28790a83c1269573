#!/usr/bin/env bash
# Per-run cost of 20 statements that read _N_ (bench/programs/stmts20n.qk:
# nothing folds) through `qk run`, on libtcc's code and on the second
# tier's, against the same statements in C at gcc -O2, a call per run
# (bench/programs/stmts20n_ref.c).  A run's cost is the CPU time of
# `--runs R` minus that of `--runs 1`, over R-1, the better of five tries
# each (QK_TIER2=now compiles the second tier before the first run in
# both).
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/ref" bench/programs/stmts20n_ref.c

# CPU seconds of a command: perf's task clock where perf can count it
# (/usr/bin/time counts in hundredths, too coarse for a million short runs).
if perf stat -x, -e task-clock -o "$dir/t" true >/dev/null 2>&1; then
    cpu() { perf stat -x, -e task-clock -o "$dir/t" "$@" >/dev/null 2>&1; awk -F, '/task-clock/ {print $1 / 1000}' "$dir/t"; }
else
    cpu() { /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >/dev/null 2>&1; awk '{print $1 + $2}' "$dir/t"; }
fi
best() { local b=1e9 t; for _ in 1 2 3 4 5; do t=$(cpu "$@"); b=$(awk -v a="$b" -v c="$t" 'BEGIN{print (c < a) ? c : a}'); done; echo "$b"; }
# ns per run: (best(R) - best(1)) / (R - 1).
perrun() {
    local n=$1 many one; shift
    many=$(best "$@" "$n"); one=$(best "$@" 1)
    awk "BEGIN{printf \"%.1f\", ($many - $one) * 1e9 / ($n - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"

g=$(perrun $((R * 20)) "$dir/ref")
t=$(QK_TIER2=off perrun "$R" "$dir/qkrun" bench/programs/stmts20n.qk)
o=$(QK_TIER2=now perrun "$R" "$dir/qkrun" bench/programs/stmts20n.qk)
echo "20 statements reading _N_, ns per run: gcc -O2 $g  qk libtcc $t  qk second tier $o"
awk "BEGIN{printf \"  libtcc/gcc %.1fx  second tier/gcc %.1fx\n\", $t/$g, $o/$g}"
