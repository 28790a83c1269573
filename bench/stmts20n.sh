#!/usr/bin/env bash
# Per-run cost of 20 statements that read _N_ (bench/programs/stmts20n.qk:
# nothing folds) through `qk run`, on libtcc's code and on the second
# tier's, against the same statements in C at gcc -O2, a call per run
# (bench/programs/stmts20n_ref.c).  A run's cost is the CPU time of
# `--runs R` minus that of `--runs 1`, over R-1, the best of TRIES tries
# each (QK_TIER2=now compiles the second tier before the first run in
# both).  The compile process's own CPU time is left out of qk's: it varies
# from one compile to the next by more than a million runs of the code
# take, and the compile is the same in both (bench/compiles.sh).
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 1000000)
#   TRIES=tries of each command (default 9: on a busy machine qk's own CPU
#     time before its first run varies by several ms from one try to the next)
#   MODULES=qk's module folder (default the lib folder beside its bin)
#   CORE=the core every process is pinned to (default: none)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
MODULES=${MODULES:-$(dirname "$QK")/../lib}
R=${R:-1000000}
TRIES=${TRIES:-9}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pin=()
[[ -n ${CORE:-} ]] && pin=(taskset -c "$CORE")
gcc -O2 -o "$dir/ref" bench/programs/stmts20n_ref.c
command -v perf >/dev/null && perf stat -x, -e task-clock -o "$dir/t" true >/dev/null 2>&1 ||
    { echo "stmts20n.sh: needs perf's task clock" >&2; exit 1; }

source bench/compiles.sh
compiles_setup "$dir" "$MODULES"

# CPU milliseconds of a command, less those of the compiles it started.
cpu() {
    compiles_reset
    perf stat -x, -e task-clock -o "$dir/t" "${pin[@]}" "$@" >/dev/null 2>&1
    awk -F, -v c="$(compiles_cpu_ms)" '/task-clock/ {print $1 - c}' "$dir/t"
}
best() { local b=1e9 t; for ((i = 0; i < TRIES; i++)); do t=$(cpu "$@"); b=$(awk -v a="$b" -v c="$t" 'BEGIN{print (c < a) ? c : a}'); done; echo "$b"; }
# ns per run: (best(R) - best(1)) / (R - 1).
perrun() {
    local n=$1 many one; shift
    many=$(best "$@" "$n"); one=$(best "$@" 1)
    awk "BEGIN{printf \"%.1f\", ($many - $one) * 1e6 / ($n - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "$1"\n' "$QK" >"$dir/qkrun"
chmod +x "$dir/qkrun"

g=$(perrun $((R * 20)) "$dir/ref")
t=$(QK_TIER2=off perrun "$R" "$dir/qkrun" bench/programs/stmts20n.qk)
o=$(QK_MODULE_DIR=$compiles_modules QK_TIER2=now perrun "$R" "$dir/qkrun" bench/programs/stmts20n.qk)
echo "20 statements reading _N_, ns per run: gcc -O2 $g  qk libtcc $t  qk second tier $o"
awk "BEGIN{printf \"  libtcc/gcc %.1fx  second tier/gcc %.1fx\n\", $t/$g, $o/$g}"
