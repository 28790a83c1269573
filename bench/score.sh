#!/usr/bin/env bash
# SCORE per row through `qk run` (10^5 rows of the two-tree test model,
# bench/programs/score_rows.qk) against the same predictions made one row
# at a time through the engine's C interface at -O2 in the cheapest way a
# caller can (bench/programs/score_ref.c: the engine's own cost per call).
# The SCORE cost is the user CPU time of the program minus that of the same
# loop without the call (bench/programs/score_loop.qk), best of N runs.
# Then the floor of a row: the same rows predicted in one batch call
# (bench/programs/score_batch_ref.c), its cost per batch the CPU time of 51 calls minus that of 1, over 50.
#   QK=path/to/qk (default build-bench/bin/qk)  N=repeats (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cc -O2 -o "$dir/ref" bench/programs/score_ref.c -lxgboost -lgomp
cc -O2 -o "$dir/batch" bench/programs/score_batch_ref.c -lxgboost
best() {
    local b=999999 t
    for _ in $(seq "$N"); do
        /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null
        t=$(cat "$dir/t")
        b=$(awk "BEGIN{print ($t < $b) ? $t : $b}")
    done
    echo "$b"
}
loop=$(best "$QK" run bench/programs/score_loop.qk)
rows=$(best "$QK" run bench/programs/score_rows.qk)
ref=$(best "$dir/ref" tests/programs/objects/models/two_trees.json)
awk "BEGIN{printf \"SCORE 10^5 rows: qk %.3f s  C one-row predict %.3f s  ratio %.2fx\n\", $rows - $loop, $ref, ($rows - $loop) / $ref}"
model=tests/programs/objects/models/two_trees.json
batch1=$(best "$dir/batch" "$model" 1)
batch51=$(best "$dir/batch" "$model" 51)
awk "BEGIN{b = ($batch51 - $batch1) / 50; if (b <= 0) b = 0.001;
  printf \"SCORE 10^5 rows: qk %.3f s  C batch predict %.4f s  ratio %.0fx (goal 3x)\n\", $rows - $loop, b, ($rows - $loop) / b}"
