#!/usr/bin/env bash
# What a back end that keeps values in registers would give on the C text the
# generator writes: backend_bench's programs run as libtcc compiles them and
# as the system C compiler compiles the same text, beside the same logic
# written in C, in paired rounds on one pinned core.  Each round runs one
# program's three benchmarks one after another; the figures are the medians
# over the rounds of each benchmark's CPU time and of its ratio to the C
# reference within its round (the cores change speed within minutes, so only
# ratios taken close together mean anything).
#   BUILD_DIR (default build-rel)  ROUNDS (default 11)  CORE (default 2)
#   QK_BACKEND_CFLAGS (default -O2) reaches the bench.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BUILD_DIR:-build-rel}/bin/backend_bench
rounds=${ROUNDS:-11}
core=${CORE:-2}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# median FILE: the middle of a column of numbers.
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row TITLE REFERENCE BENCHMARK...: the rounds of one program.
row() {
  local title=$1 ref=$2 r b
  shift 2
  rm -f "$dir"/*.ns "$dir"/*.ratio
  for ((r = 0; r < rounds; r++)); do
    local filter
    filter="^($(IFS='|'; echo "$*|$ref"))\$"
    taskset -c "$core" "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.1 \
      --benchmark_out="$dir/round.csv" --benchmark_out_format=csv >/dev/null 2>&1
    # name,iterations,real_time,cpu_time,...
    local refns
    refns=$(awk -F, -v n="\"$ref\"" '$1 == n { print $4 }' "$dir/round.csv")
    for b in "$@"; do
      awk -F, -v n="\"$b\"" -v ref="$refns" '$1 == n { print $4 > "/dev/stderr"; print $4 / ref }' \
        "$dir/round.csv" >>"$dir/$b.ratio" 2>>"$dir/$b.ns"
    done
    echo "$refns" >>"$dir/$ref.ns"
  done
  printf '%s (C reference %.1f ns)\n' "$title" "$(median "$dir/$ref.ns")"
  for b in "$@"; do
    printf '  %-18s %10.1f ns  %5.2fx C\n' "$b" "$(median "$dir/$b.ns")" "$(median "$dir/$b.ratio")"
  done
}

echo "load: $(uptime | sed 's/.*load average: //')  cc options: ${QK_BACKEND_CFLAGS:--O2}  core $core, $rounds rounds"
row "20 statements with math" BM_ReferenceMath20 BM_Math20Tcc BM_Math20Cc
row "20 plain statements" BM_Reference20 BM_Arith20Tcc BM_Arith20Cc
row "fib(20), recursive FUNCTION" BM_ReferenceFib BM_FibTcc BM_FibCc
