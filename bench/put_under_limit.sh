#!/usr/bin/env bash
# PUT output under a limit of the address space: N PUT lines written by
# qk run with no limit and under `ulimit -v`, on 1 thread (150,000 KB) and
# on 4 threads (400,000 KB: four threads' stacks need more than the
# smaller limit leaves), best of three each, and the mappings the limited
# one-thread run makes (strace, when installed).
# Usage: bench/put_under_limit.sh [build dir] [lines]
set -euo pipefail
build=${1:-build}
n=${2:-2000000}
qk=$(cd "$build/bin" && pwd)/qk
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'do i = 1 to %d;\n  put i= "a line of output";\nend;\n' "$n" >"$tmp/put.qk"
best() {  # best ULIMIT THREADS: the least of three runs, in seconds
  for _ in 1 2 3; do
    bash -c "ulimit -v $1; /usr/bin/time -f %e '$qk' run --threads $2 '$tmp/put.qk' >/dev/null" 2>&1 | tail -1
  done | sort -g | head -1
}
for run in 1:150000 4:400000; do
  t=${run%%:*} limit=${run#*:}
  free=$(best unlimited "$t")
  limited=$(best "$limit" "$t")
  printf '%d PUT lines, %d thread(s): %.2f s without a limit, %.2f s under ulimit -v %d\n' "$n" "$t" "$free" "$limited" "$limit"
done
if command -v strace >/dev/null; then
  calls=$(bash -c "ulimit -v 150000; strace -f -c -e trace=mmap '$qk' run '$tmp/put.qk' >/dev/null" 2>&1 | awk '$NF == "mmap" {print $4, ($5 ~ /^[0-9]+$/ ? $5 : 0)}')
  printf 'mmap calls under the limit (calls, failed): %s\n' "$calls"
fi
