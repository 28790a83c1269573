#!/usr/bin/env bash
# Python CALL per row through `qk run` (10^6 calls of a one-line function,
# bench/programs/python_call.qk) against the same calls made in a C loop
# through the CPython API (bench/programs/python_ref.c, -O2), on one thread
# and on 4 (each thread its 10^6 calls; Python runs one call at a time).
# The CALL cost is the program's CPU time (user + system) minus that of
# the same loop without the call (bench/programs/python_loop.qk), best of N;
# the C cost is its run minus a run that makes no call (interpreter start).
#   QK=path/to/qk (default build-bench/bin/qk)  N=repeats (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cc -O2 -o "$dir/ref" bench/programs/python_ref.c $(python3-config --includes) \
  $(python3-config --embed --ldflags) -lpthread
best() {
    local b=999999 t
    for _ in $(seq "$N"); do
        /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >/dev/null
        t=$(awk '{print $1 + $2}' "$dir/t")
        b=$(awk "BEGIN{print ($t < $b) ? $t : $b}")
    done
    echo "$b"
}
for threads in 1 4; do
    loop=$(best "$QK" run --threads $threads bench/programs/python_loop.qk)
    calls=$(best "$QK" run --threads $threads bench/programs/python_call.qk)
    ref=$(best "$dir/ref" $threads)
    start=$(best "$dir/ref" $threads 0)
    ref=$(awk "BEGIN{print $ref - $start}")
    awk "BEGIN{printf \"Python CALL, %d thread(s) x 10^6 calls: qk %.3f s  C API loop %.3f s  ratio %.2fx\n\", $threads, $calls - $loop, $ref, ($calls - $loop) / $ref}"
done
