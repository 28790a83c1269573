#!/usr/bin/env bash
# A whole `qk run` of a program that calls 10 functions kept in a library of
# 1,000 (prototypes read at set-up, the 10 bodies read and parsed when the
# program's calls are resolved) against the same program with the 10
# functions in its source.  Wall and user time of N whole runs each (start-up,
# library read, compile and one run), best of 3.
#   QK=path/to/qk (default build-bench/bin/qk)  N=runs (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-10}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/lib"
for k in $(seq 1 1000); do printf 'function f%d(x);\n  return (x * %d + 1);\nendsub;\n' "$k" "$k"; done >"$dir/funcs.qk"
for k in $(seq 1 10); do printf 'function f%d(x);\n  return (x * %d + 1);\nendsub;\n' "$k" "$k"; done >"$dir/ten.qk"
{
  printf 'y = 0;\n'
  for k in $(seq 1 10); do printf 'y = y + f%d(%d);\n' "$k" "$k"; done
  printf 'put y=;\n'
} >"$dir/main.qk"
cat "$dir/ten.qk" "$dir/main.qk" >"$dir/source.qk"
"$QK" store --library L="$dir/lib" --outlib L.FUNCS.BIG "$dir/funcs.qk" >/dev/null
a=$("$QK" run --library L="$dir/lib" --cmplib L.FUNCS "$dir/main.qk")
b=$("$QK" run "$dir/source.qk")
[ "$a" = "$b" ] || { echo "results differ: $a / $b"; exit 1; }

# Seconds (wall and user) of N runs of a command, best of 3.
best() {
  local w u bw=999999 bu=999999
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U" -o "$dir/t" bash -c 'for i in $(seq 1 '"$N"'); do "$@" >/dev/null; done' _ "$@"
    read -r w u <"$dir/t"
    bw=$(awk "BEGIN{print ($w < $bw) ? $w : $bw}")
    bu=$(awk "BEGIN{print ($u < $bu) ? $u : $bu}")
  done
  echo "$bw $bu"
}
read -r lw lu < <(best "$QK" run --library L="$dir/lib" --cmplib L.FUNCS "$dir/main.qk")
read -r sw su < <(best "$QK" run "$dir/source.qk")
awk "BEGIN{printf \"10 calls from a library of 1000: %.1f ms wall, %.1f ms user per qk run\n\", $lw*1000/$N, $lu*1000/$N}"
awk "BEGIN{printf \"10 functions in the source:     %.1f ms wall, %.1f ms user per qk run\n\", $sw*1000/$N, $su*1000/$N}"
awk "BEGIN{printf \"library/source: %.2fx wall, %.2fx user (goal 2x)\n\", $lw/$sw, $lu/$su}"
