#!/usr/bin/env bash
# The split run entries of a host procedure (prepare, call, finish: slots
# 94, 93, 162) against one observation's run in one call (slot 12) and the
# compiler object's run word (qkcmp_run) in a loop: n runs (10^6 unless
# given) of a three-statement program each, timed inside the session test
# client's RUNLOOP; the best of five jobs per kind.
# Usage: bench/runsplit.sh [build dir] [n]
set -euo pipefail
build=${1:-build}
n=${2:-1000000}
qk=$build/bin/qk
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
best() {  # best HOW: the least time a run took over five jobs, in ns
  cat >"$tmp/j.qk" <<JOB
proc qksess;
  new;
  push 'x = _n_; y = x * 2 + 1; z = y / 3;';
  push ';_q_U_i_T_;';
  runloop $n $1 time;
run;
JOB
  for _ in 1 2 3 4 5; do
    "$qk" job "$tmp/j.qk" | sed -n 's/.* code, \([0-9.]*\) ns a run$/\1/p'
  done | sort -g | head -1
}
declare -A per
for how in run once split; do
  per[$how]=$(best "$how")
  printf '%-6s %8.1f ns a run\n' "$how" "${per[$how]}"
done
printf 'split / run  %.2f\nonce / run   %.2f\n' "$(echo "${per[split]} / ${per[run]}" | bc -l)" \
  "$(echo "${per[once]} / ${per[run]}" | bc -l)"
