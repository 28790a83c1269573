#!/usr/bin/env bash
# User FUNCTION calls through `qk run`: fib(27) as a recursive FUNCTION per
# run against the same recursion in C (gcc -O2 and tcc) and CPython, and the
# cost of one call of f(x) = x*x + 1 (1000 calls per run minus the same loop
# with the expression inline), and 1000 calls of a FUNCTION taking an array of
# variables (bench/programs/arraycall.qk) against the same calls in C at
# gcc -O2 with the function kept out of line, and 1000 calls of a FUNCTION
# whose body is a DO loop (bench/programs/loopcall.qk) against the same in
# C at gcc -O2, also out of line, and 1000 calls of a FUNCTION whose loop
# runs over its array parameter's own extent (bench/programs/arraysum.qk)
# against the same in C at gcc -O2, out of line, and 1000 calls of a
# FUNCTION summing its matrix parameter by row and column
# (bench/programs/matsum.qk) against the same in C, and the calls of
# arraycall.qk made checked, with an array of variables
# (bench/programs/arrayvars.qk), against the same C.  A run's cost is the
# user CPU time of `--runs R` minus that of `--runs 1`, over R-1, so that
# compile and start-up cancel out (user time: a loaded machine distorts
# wall time the most).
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
gcc -O2 -o "$dir/fib_gcc" bench/programs/fib_ref.c
tcc -o "$dir/fib_tcc" bench/programs/fib_ref.c
gcc -O2 -o "$dir/arraycall_gcc" bench/programs/arraycall_ref.c
gcc -O2 -o "$dir/loopcall_gcc" bench/programs/loopcall_ref.c
gcc -O2 -o "$dir/arraysum_gcc" bench/programs/arraysum_ref.c
gcc -O2 -o "$dir/matsum_gcc" bench/programs/matsum_ref.c

# User CPU seconds of a command.
cpu() { /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null; cat "$dir/t"; }
# ms per run (us with US=1): (cpu(R) - cpu(1)) / (R - 1).
perrun() {
    local many one scale=1000; many=$(cpu "$@" "$R"); one=$(cpu "$@" 1)
    [ "${US:-0}" = 1 ] && scale=1000000
    awk "BEGIN{printf \"%.2f\", ($many - $one) * $scale / ($R - 1)}"
}
# qk with the run count last, as the references take it.
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"

q=$(perrun "$dir/qkrun" bench/programs/fib.qk)
g=$(R=$((R * 50)) perrun "$dir/fib_gcc")
t=$(R=$((R * 10)) perrun "$dir/fib_tcc")
p=$(R=3 perrun python3 bench/programs/fib_ref.py)
echo "fib(27) ms per run: qk $q  gcc -O2 $g  tcc $t  CPython $p"
awk "BEGIN{printf \"  qk/tcc %.1fx  CPython/qk %.1fx  qk/gcc %.1fx\n\", $q/$t, $p/$q, $q/$g}"

c=$(R=$((R * 200)) perrun "$dir/qkrun" bench/programs/call.qk)
i=$(R=$((R * 200)) perrun "$dir/qkrun" bench/programs/call_inline.qk)
awk "BEGIN{printf \"f(x) = x*x + 1: %.0f ns per call (loop with calls %.3f ms, inline %.3f ms per 1000)\n\", ($c - $i) * 1000, $c, $i}"

a=$(US=1 R=$((R * 1000)) perrun "$dir/qkrun" bench/programs/arraycall.qk)
ag=$(US=1 R=$((R * 10000)) perrun "$dir/arraycall_gcc")
awk "BEGIN{printf \"array parameter, 1000 calls: us per run qk %.2f  gcc -O2 %.2f  qk/gcc %.1fx\n\", $a, $ag, $a/$ag}"

l=$(US=1 R=$((R * 1000)) perrun "$dir/qkrun" bench/programs/loopcall.qk)
lg=$(US=1 R=$((R * 10000)) perrun "$dir/loopcall_gcc")
awk "BEGIN{printf \"loop body, 1000 calls: us per run qk %.2f  gcc -O2 %.2f  qk/gcc %.1fx\n\", $l, $lg, $l/$lg}"

x=$(US=1 R=$((R * 1000)) perrun "$dir/qkrun" bench/programs/arraysum.qk)
xg=$(US=1 R=$((R * 10000)) perrun "$dir/arraysum_gcc")
awk "BEGIN{printf \"loop over an array parameter, 1000 calls: us per run qk %.2f  gcc -O2 %.2f  qk/gcc %.1fx\n\", $x, $xg, $x/$xg}"

m=$(US=1 R=$((R * 100)) perrun "$dir/qkrun" bench/programs/matsum.qk)
mg=$(US=1 R=$((R * 1000)) perrun "$dir/matsum_gcc")
awk "BEGIN{printf \"loops over a matrix parameter, 1000 calls: us per run qk %.2f  gcc -O2 %.2f  qk/gcc %.1fx\n\", $m, $mg, $m/$mg}"

v=$(US=1 R=$((R * 50)) perrun "$dir/qkrun" bench/programs/arrayvars.qk)
awk "BEGIN{printf \"checked calls with an array of variables, 1000 calls: us per run qk %.2f  gcc -O2 %.2f  qk/gcc %.1fx\n\", $v, $ag, $v/$ag}"
