#!/usr/bin/env bash
# MODEL= naming a program store data set: a stored program of executable
# statements only runs in a step of MODEL= alone; a data set without the
# program is an error that names the program and the data set.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

printf "x = 3;\ny = x * 2;\nput 'model ' y=;\n" >"$dir/m.qk"
timeout 60 "$qk" store --library d="$dir/lib" --outlib d.progs --program model "$dir/m.qk" >/dev/null 2>&1 ||
  fail m "qk store --program"
timeout 60 "$qk" store --library d="$dir/lib" --outlib d.other --program pr1 "$dir/m.qk" >/dev/null 2>&1 ||
  fail m "qk store --program"
cat >"$dir/load.qk" <<'JOB'
proc zund model=d.progs;
run;
proc zund model=d.other;
run;
JOB
run load
status load 1
has load "model  y=6"
has load "ERROR: There is no stored program MODEL in d.other at line 3, column 24."

exit $((fails > 0))
