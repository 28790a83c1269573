#!/usr/bin/env bash
# RAND through whole `qk run` processes: bench/programs/rand.qk (a uniform
# and a normal draw a run, reading _N_) at --threads 1 and 8, under the
# default tier setting and QK_TIER2=off, against the same logic in C at -O2
# (bench/programs/rand_ref.c).  Each thread makes R runs; a run's cost is
# (time of --runs R) - (time of --runs 1) over R - 1 runs of every thread:
# CPU per run, and wall time per run of all threads together (what the
# threads gain).  Each figure is the median of three.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/ref" bench/programs/rand_ref.c bench/random_ref.c -lm

# "user+sys wall" of a command, the median of three by CPU.
times() {
    for _ in 1 2 3; do
        /usr/bin/time -f '%U %S %e' -o "$dir/t" "$@" >/dev/null
        awk '{printf "%.3f %.3f\n", $1 + $2, $3}' "$dir/t"
    done | sort -n | sed -n 2p
}
# C takes ten times the runs: a tenth of qk's time, in a clock of 10 ms.
ref=$(times "$dir/ref" $((R * 10)))
refone=$(times "$dir/ref" 1)
c=$(awk -v a="$ref" -v b="$refone" -v r=$((R * 10)) 'BEGIN{split(a, x, " "); split(b, y, " "); printf "%.1f", (x[1] - y[1]) * 1e9 / (r - 1)}')
echo "C -O2: $c ns a run"
for tier in default off; do
    for t in 1 8; do
        if [ $tier = off ]; then export QK_TIER2=off; else unset QK_TIER2; fi
        many=$(times "$QK" run --threads "$t" --runs "$R" bench/programs/rand.qk)
        one=$(times "$QK" run --threads "$t" --runs 1 bench/programs/rand.qk)
        awk -v a="$many" -v b="$one" -v r="$R" -v t="$t" -v c="$c" -v tier="$tier" 'BEGIN{
            split(a, x, " "); split(b, y, " "); n = (r - 1) * t
            cpu = (x[1] - y[1]) * 1e9 / n; wall = (x[2] - y[2]) * 1e9 / n
            printf "%-7s --threads %d: CPU %.1f ns a run (%.1fx C), wall %.1f ns a run\n", tier, t, cpu, cpu / c, wall}'
    done
done
