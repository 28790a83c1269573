#!/usr/bin/env bash
# CheckEntry of a subroutine of N lines (default 10,000) through qk
# subroutines against qk check of the same source.  Whole processes, each
# run R times (default 5) in turn; the medians of their wall seconds and the
# ratio.  Figures only.
#   QK=path/to/qk (default build/bin/qk)  N=lines  R=runs
set -euo pipefail
cd "$(dirname "$0")/.."
QK=$(realpath "${QK:-build/bin/qk}")
N=${N:-10000}
R=${R:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{
  echo "subroutine big(x, t);"
  echo "  outargs t;"
  for i in $(seq 1 $((N - 3))); do echo "  t = t + x * $((i % 97)) - $((i % 13)) / (x + 1);"; done
  echo "endsub;"
} >"$dir/big.qk"
{
  echo "NewEntry work.subs.pkg"
  echo "CheckEntry"
  printf '<subroutine><qorcode><![CDATA['
  cat "$dir/big.qk"
  echo ']]></qorcode></subroutine>'
  echo "."
} >"$dir/req.txt"
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
secs() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
a=$(for _ in $(seq "$R"); do secs "$QK" subroutines "$dir/req.txt"; done | median)
b=$(for _ in $(seq "$R"); do secs "$QK" check "$dir/big.qk"; done | median)
grep -q 'syntax valid="true"' <("$QK" subroutines "$dir/req.txt") || { echo "the subroutine did not compile"; exit 1; }
echo "CheckEntry of $N lines: ${a}s  qk check: ${b}s  ratio: $(echo "scale=2; $a / $b" | bc)"
