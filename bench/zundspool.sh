#!/usr/bin/env bash
# A ZUND step whose statement texts are spooled to the step's utility file
# against `qk check` of the same statements, whose texts stay in memory.
# Writes the programs and prints the farm-bench command lines to run: the
# step with NOEXECUTE (parse, layout, listings' set-up: no code), the step
# that runs once (parse, layout, code, one run) and `qk check` (parse,
# layout, code).
# Usage: bench/zundspool.sh [build dir] [statements] [folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
n=${2:-100000}
out=${3:-/tmp/zundspool}
mkdir -p "$out"
gen() {  # gen HEAD: the statements, with HEAD and "run;" around them when given
  [ -n "$1" ] && echo "$1"
  awk -v n="$n" 'BEGIN { print "  x0 = 1;"; for (i = 1; i < n; i++) printf "  x%d = x%d * 0.5 + %d;\n", i, i - 1, i }'
  [ -n "$1" ] && echo "run;"
  return 0
}
gen "" >"$out/prog.qk"
gen "proc zund noexecute;" >"$out/parse.qk"
gen "proc zund;" >"$out/step.qk"
qk=$build/bin/qk
echo "farm-bench -n 21 --pin 5 --vs \"$qk check $out/prog.qk\" -- $qk job $out/parse.qk"
echo "farm-bench -n 21 --pin 5 --vs \"$qk check $out/prog.qk\" -- $qk job $out/step.qk"
