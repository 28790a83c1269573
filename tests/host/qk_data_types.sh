#!/usr/bin/env bash
# A stored program run with DATA= whose variables are not of their columns'
# types: each such variable is named with both types and the data set, is
# not read from the data set, and the run goes on with the others.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
mkdir "$dir/lib"
printf 'length v $ 4;\nput name= v= i=;\n' >"$dir/prog.qk"
cat >"$dir/job.qk" <<'JOB'
proc zund out=d.rows;
  length name $ 8;
  do i = 1 to 2;
    name = 'r' || put(i, 1.);
    v = i * 10;
    output;
  end;
run;
proc zund data=d.rows model=d.models.prog;
run;
JOB
"$qk" store --library d="$dir/lib" --outcat d.models --program prog "$dir/prog.qk" >/dev/null 2>&1 ||
  { echo "FAIL: store"; fails=$((fails + 1)); }
out=$("$qk" job --library d="$dir/lib" "$dir/job.qk" 2>&1)
holds "WARNING: The variable name is numeric in the program but d.rows holds it as character: it is not read from the data set. [166/10]" "$out" job
holds "WARNING: The variable v is character in the program but d.rows holds it as numeric: it is not read from the data set. [166/10]" "$out" job
holds "name=. v=  i=1
name=. v=  i=2" "$out" job
[ "$(grep -c '\[166/10\]' <<<"$out")" = 2 ] || { echo "FAIL: 166/10 not once per variable:"; echo "$out"; fails=$((fails + 1)); }
[ "$fails" = 0 ] && echo "DATA= variables of other types: all cases passed"
exit $((fails > 0))
