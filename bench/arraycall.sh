#!/usr/bin/env bash
# A FUNCTION with an array parameter called in a loop through `qk run`:
# 1000 calls of a cubic polynomial whose coefficients come as an array of
# variables (bench/programs/arraycall.qk) per run, against the same calls in
# C at gcc -O2 (the function kept out of line).  A run's cost is the user
# CPU time of `--runs R` minus that of `--runs 1`, over R-1 (compile and
# start-up cancel out).  Pin it: `taskset -c 2 bench/arraycall.sh`.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-20000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/ref" bench/programs/arraycall_ref.c

cpu() { /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null; cat "$dir/t"; }
# us per run: (cpu(R) - cpu(1)) / (R - 1).
perrun() {
    local many one; many=$(cpu "$@" "$R"); one=$(cpu "$@" 1)
    awk "BEGIN{printf \"%.3f\", ($many - $one) * 1e6 / ($R - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"

q=$(perrun "$dir/qkrun" bench/programs/arraycall.qk)
c=$(R=$((R * 10)) perrun "$dir/ref")
echo "arraycall (1000 calls) us per run: qk $q  gcc -O2 $c"
awk "BEGIN{printf \"  qk/gcc %.1fx\n\", $q/$c}"
