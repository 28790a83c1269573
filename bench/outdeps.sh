#!/usr/bin/env bash
# The dependency data set of a chain of N assignments (x1 = x0 + 1; x2 = x1
# + 1; ...): a ZUND step with OUTDEPS= and NOEXECUTE through `qk job`
# (parse, dataflow analysis with its closure, N * (N + 1) / 2 records
# written), against the same step without OUTDEPS=.  Wall seconds and peak
# resident memory (GNU time) of each, best of 3.
#   QK=path/to/qk (default build-bench/bin/qk)  N=assignments (default 5000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-5000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/lib"
body() { for k in $(seq 1 "$N"); do printf '  x%d = x%d + 1;\n' "$k" $((k - 1)); done; }
{ echo "proc zund outdeps=d.deps noexecute;"; body; echo "run;"; } >"$dir/deps.qk"
{ echo "proc zund noexecute;"; body; echo "run;"; } >"$dir/plain.qk"

# Best wall seconds and the peak resident kilobytes of that run.
measure() {
  local best=999999 kb=0 w m
  for _ in 1 2 3; do
    rm -f "$dir/lib/qklibrary.sqlite"
    /usr/bin/time -f "%e %M" -o "$dir/time" "$QK" job --library d="$dir/lib" "$1" >"$dir/log" 2>&1
    read -r w m <"$dir/time"
    if awk -v a="$w" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$w; kb=$m; fi
  done
  echo "$best $kb"
}
read -r dw dk < <(measure "$dir/deps.qk")
rows=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT count(*) FROM deps")
read -r pw pk < <(measure "$dir/plain.qk")
echo "chain of $N assignments: $rows dependency records"
echo "with OUTDEPS=:    ${dw}s  peak ${dk} KiB"
echo "without OUTDEPS=: ${pw}s  peak ${pk} KiB"
