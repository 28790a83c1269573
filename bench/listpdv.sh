#!/usr/bin/env bash
# The PDV print of a ZUND step (`_list_ = 1` over DATA= of 10,000
# observations of 50 variables, which the step's program assigns again)
# against PUT _PDV_ in `qk run --runs 10000` of the same assignments.  Each side's cost is the time
# with the print less the time without it (best of five), per observation.
# Usage: bench/listpdv.sh [build dir]
set -euo pipefail
build=${1:-build}
qk=$build/bin/qk
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/lib"
assign=$(for i in $(seq 1 50); do printf 'v%d = _n_ + %d; ' "$i" "$i"; done)
cat >"$tmp/make.qk" <<JOB
proc zund out=d.obs;
  do i = 1 to 10000;
    $assign
    output;
  end;
run;
JOB
"$qk" job --library d="$tmp/lib" "$tmp/make.qk" >/dev/null
for list in 0 1; do
  cat >"$tmp/list$list.qk" <<JOB
proc zund data=d.obs;
  $assign
  _list_ = $list;
run;
JOB
done
echo "$assign put _pdv_;" >"$tmp/put1.qk"
echo "$assign" >"$tmp/put0.qk"
best() {  # best CMD...: the least wall time of five runs, in seconds
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    echo "$t1 - $t0" | bc -l
  done | sort -g | head -1
}
j0=$(best "$qk" job --library d="$tmp/lib" "$tmp/list0.qk")
j1=$(best "$qk" job --library d="$tmp/lib" "$tmp/list1.qk")
r0=$(best "$qk" run --runs 10000 "$tmp/put0.qk")
r1=$(best "$qk" run --runs 10000 "$tmp/put1.qk")
list=$(echo "($j1 - $j0) * 100" | bc -l)
put=$(echo "($r1 - $r0) * 100" | bc -l)
printf 'PDV print (ZUND _list_)  %8.2f us an observation (job %.3f s, without %.3f s)\n' "$list" "$j1" "$j0"
printf 'PUT _PDV_ (qk run)       %8.2f us a run (%.3f s, without %.3f s)\n' "$put" "$r1" "$r0"
printf 'ratio                    %8.2f\n' "$(echo "$list / $put" | bc -l)"
