#!/usr/bin/env bash
# Per-run cost of compiled programs through `qk run`, against the same logic
# hand-written in C (gcc -O2) and in Python.  A run's cost is the time of
# `--runs R` minus that of `--runs 1`, divided by R-1 (the compile and the
# start-up cancel out); each figure is the median of three.  Then the same
# runs on 1, 2, 4 and 8 threads (each thread does R runs: throughput is
# threads x R over the time).
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
# libtcc's figures unless asked: a second-tier compile started in the
# background would count in the many-runs CPU time and not in the one-run
# time (QK_TIER2=now gives the second tier's, its compile in both).
export QK_TIER2=${QK_TIER2:-off}
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-1000000}
PR=${PR:-100000}   # Python is slow: fewer runs, scaled
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/arith_ref" bench/programs/arith_ref.c
gcc -O2 -o "$dir/math_ref" bench/programs/math_ref.c -lm

# Median wall time in ns of a command, three tries.
ns() {
    local a=() s e
    for _ in 1 2 3; do
        s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
        a+=($((e - s)))
    done
    printf '%s\n' "${a[@]}" | sort -n | sed -n 2p
}
perrun() {  # name command-prefix... (the run count is appended)
    local n=$1 many one; shift
    many=$(ns "$@" "$R"); one=$(ns "$@" 1)
    echo $(((many - one) / (R - 1)))
}

printf '%-8s %12s %12s %12s %10s %10s\n' program "qk ns/run" "C ns/run" "Python" "qk/C" "Python/C"
for p in arith math; do
    qmany=$(ns "$QK" run --runs "$R" "bench/programs/$p.qk")
    qone=$(ns "$QK" run --runs 1 "bench/programs/$p.qk")
    q=$(((qmany - qone) / (R - 1)))
    cm=$(ns "$dir/${p}_ref" "$R"); c1=$(ns "$dir/${p}_ref" 1)
    c=$(((cm - c1) / (R - 1)))
    pm=$(ns python3 "bench/programs/${p}_ref.py" "$PR"); p1=$(ns python3 "bench/programs/${p}_ref.py" 1)
    py=$(((pm - p1) / (PR - 1)))
    [ "$c" -lt 1 ] && c=1
    printf '%-8s %12d %12d %12d %10s %10s\n' "$p" "$q" "$c" "$py" \
        "$(awk "BEGIN{printf \"%.1fx\", $q/$c}")" "$(awk "BEGIN{printf \"%.1fx\", $py/$c}")"
done

echo
echo "threads (each thread $R runs of arith.qk; throughput against 1 thread)"
base=0
for t in 1 2 4 8; do
    tm=$(ns "$QK" run --threads "$t" --runs "$R" bench/programs/arith.qk)
    t1=$(ns "$QK" run --threads "$t" --runs 1 bench/programs/arith.qk)
    d=$((tm - t1))
    [ "$t" = 1 ] && base=$d
    printf '%2d threads: %8.1f ms  throughput %.2fN\n' "$t" "$(awk "BEGIN{print $d/1e6}")" \
        "$(awk "BEGIN{print $t*$base/$d}")"
done
