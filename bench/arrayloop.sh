#!/usr/bin/env bash
# DO loops over the 10^6 elements of an array through `qk run`
# (bench/programs/arrayloop.qk) against the same loops in C at gcc -O2 and
# tcc (bench/programs/arrayloop_ref.c).  A run's cost is the user CPU time
# of `--runs R` minus that of `--runs 1`, over R-1, so that compile and
# start-up cancel out.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
# libtcc's figures unless asked: a second-tier compile started in the
# background would count in the many-runs CPU time and not in the one-run
# time (QK_TIER2=now gives the second tier's, its compile in both).
export QK_TIER2=${QK_TIER2:-off}
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-20}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/ref_gcc" bench/programs/arrayloop_ref.c
tcc -o "$dir/ref_tcc" bench/programs/arrayloop_ref.c

cpu() { /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null; cat "$dir/t"; }
# ms per run: (cpu(R) - cpu(1)) / (R - 1).
perrun() {
    local many one; many=$(cpu "$@" "$R"); one=$(cpu "$@" 1)
    awk "BEGIN{printf \"%.3f\", ($many - $one) * 1000 / ($R - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"

q=$(perrun "$dir/qkrun" bench/programs/arrayloop.qk)
g=$(R=$((R * 5)) perrun "$dir/ref_gcc")
t=$(R=$((R * 2)) perrun "$dir/ref_tcc")
echo "DO loops over 10^6 array elements, ms per run: qk $q  gcc -O2 $g  tcc $t"
awk "BEGIN{printf \"  qk/gcc %.1fx  qk/tcc %.1fx\n\", $q/$g, $q/$t}"
