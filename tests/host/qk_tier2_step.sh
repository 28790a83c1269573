#!/usr/bin/env bash
# A job step over a data set moves to the optimising second tier between
# two observations: a program whose observations take about a millisecond
# each asks for it once its expected work (the work of the observations
# made so far, again) repays the compile, and its
# later observations run the new code (the kernel's trace says when the
# program's entry first answers from it).  The log (the PUT lines, the
# execution errors of the observations that divide by zero, the missing
# values' summary) and the OUT= data set are the same to the byte as
# libtcc's alone (QK_TIER2=off) and as the second tier's from the first
# observation (QK_TIER2=now).  The switch is looked for under QK_TIER2=wait,
# where the step asks as it would anyway and its next observation waits for
# the compile (under the default setting a machine with no idle processor
# never lets the compile, at the lowest priority, finish).  Without a
# second tier in the build the four are the same run and the switch is not
# looked for.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

sqlite3 "$db" "CREATE TABLE rows (x DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 6000) INSERT INTO rows SELECT i FROM c;"
cat >"$dir/step.qk" <<'JOB'
proc zund data=d.rows out=d.res;
  s = 0;
  do i = 1 to 20000;
    s = s + i * 0.5 - mod(i + x, 7) / 3;
  end;
  if mod(x, 700) = 0 then s = s / 0;
  if mod(x, 500) = 0 then put x= s=;
run;
JOB
# step MODE: the job's log without the kernel's trace in $dir/MODE.log, the
# trace in $dir/MODE.trace, the OUT= rows in $dir/MODE.rows.  The bound
# only catches a hang: a loaded machine takes minutes over the 120 million
# passes and the second tier's compile.
step() {
  QK_TIER2=$1 QK_KERNEL_TRACE=1 timeout 900 "$qk" job --library d="$dir/lib" "$dir/step.qk" >"$dir/$1.out" 2>&1
  echo "exit $?" >>"$dir/$1.out"
  grep -v '^qk kernel: ' "$dir/$1.out" >"$dir/$1.log"
  grep '^qk kernel: qkcg: ' "$dir/$1.out" >"$dir/$1.trace"
  timeout 60 "$qk" print --library d="$dir/lib" d.res >"$dir/$1.rows" 2>&1
}
step off
step auto
step wait
step now
grep -qxF "x=1500 s=99985000" "$dir/off.log" || fail off "no PUT line of observation 1500"
grep -qxF "ERROR: Execution Errors for OBS 2100:" "$dir/off.log" || fail off "no execution errors of observation 2100"
[ "$(wc -l <"$dir/off.rows")" = 6000 ] || fail off "$(wc -l <"$dir/off.rows") OUT= rows, expected 6000"
for m in auto wait now; do
  cmp -s "$dir/off.log" "$dir/$m.log" || fail "$m" "log differs: $(diff "$dir/off.log" "$dir/$m.log" | head -20)"
  cmp -s "$dir/off.rows" "$dir/$m.rows" || fail "$m" "OUT= rows differ: $(diff "$dir/off.rows" "$dir/$m.rows" | head -10)"
done
[ -s "$dir/off.trace" ] && fail off "the second tier ran with QK_TIER2=off: $(cat "$dir/off.trace")"
if grep -q "the second tier compiled" "$dir/now.trace"; then
  grep -qxF "qk kernel: qkcg: the second tier's code answers main_0" "$dir/wait.trace" ||
    fail wait "the step did not move to the second tier: $(cat "$dir/wait.trace")"
else
  echo "no second tier in this build: the switch is not looked for"
fi
[ "$fails" = 0 ] && echo "qk tier2 step: all cases passed"
exit $((fails > 0))
