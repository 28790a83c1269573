#!/usr/bin/env bash
# A stop signal seen inside one run that would never end by itself: the run
# ends at its next loop iteration, GOTO or user-function entry, WORK is
# removed, a NOTE says so and qk exits 128 + the signal.  Cases: an endless
# DO WHILE (SIGTERM), an endless GOTO loop on 3 threads (SIGHUP), a user
# FUNCTION whose body loops for ever (SIGINT), a FUNCTION looping over a
# long array's extent called without end (SIGTERM), a recursion that would take
# hours (each call enters the function: SIGTERM), and a ZUND step whose
# first observation loops for ever while it writes OUT= (SIGTERM: the step
# ends with no failed-run message and says it was stopped, no later step
# runs, the library stays valid; SIGINT too).  A stop asked before the first
# run (SIGINT while qk waits for its program on a pipe) runs nothing.  Each
# signal goes on an event of qk's (a line it wrote, a pipe it opened or
# read), so that a loaded machine's slow start cannot make it come early.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
mkdir "$dir/tmp" "$dir/lib"

# Each case waits on an event of qk's before it signals, never on a clock:
# stopped_at LINE SIGNAL STATUS NAME qk-arguments...: qk's output comes
# through a pipe, and the signal goes once qk has written LINE (a PUT at the
# start of the long work: qk handles signals and the work is under way);
# stopped SIGNAL STATUS NAME qk-arguments... PROGRAM: qk reads PROGRAM from
# a pipe, and the signal goes once it has read it (for runs whose output
# waits for their end).  Then the exit status, last line and WORK are
# checked; a qk that did not stop is ended after a minute, failing the case.
stopcheck() {
  local sig=$1 want=$2 name=$3 pid=$4
  reap "$pid" 60
  local rc=$reaped
  [ $rc = "$want" ] || fail "$name: exit $rc, expected $want: $(tail -3 "$dir/out")"
  [ "$(tail -1 "$dir/out")" = "NOTE: qk was stopped by SIG$sig: the work ended at a statement boundary and WORK was removed." ] ||
    fail "$name: $(tail -2 "$dir/out")"
  [ -z "$(ls -A "$dir/tmp")" ] || fail "$name left $(ls -A "$dir/tmp")"
}
stopped_at() {
  local line=$1 sig=$2 want=$3 name=$4 l
  shift 4
  rm -f "$dir/out.pipe"
  mkfifo "$dir/out.pipe"
  TMPDIR="$dir/tmp" "$qk" "$@" >"$dir/out.pipe" 2>&1 &
  local pid=$!
  exec 3<"$dir/out.pipe"
  : >"$dir/out"
  while IFS= read -r -t 120 l <&3; do
    printf '%s\n' "$l" >>"$dir/out"
    [ "$l" = "$line" ] && break
  done
  kill -"$sig" $pid
  timeout 120 cat <&3 >>"$dir/out"
  exec 3<&-
  stopcheck "$sig" "$want" "$name" $pid
}
stopped() {
  local sig=$1 want=$2 name=$3
  shift 3
  local args=("$@")
  local program=${args[-1]}
  rm -f "$dir/prog.pipe"
  mkfifo "$dir/prog.pipe"
  args[-1]=$dir/prog.pipe
  TMPDIR="$dir/tmp" "$qk" "${args[@]}" >"$dir/out" 2>&1 &
  local pid=$!
  timeout 120 cp "$program" "$dir/prog.pipe" || fail "$name: the program could not be written to the pipe"
  kill -"$sig" $pid
  stopcheck "$sig" "$want" "$name" $pid
}

printf 'put "looping";\nx = 0;\ndo while (1);\n  x = x + 1;\nend;\nput x=;\n' >"$dir/while.qk"
stopped_at looping TERM 143 "endless DO WHILE" run "$dir/while.qk"
# The note counts the runs that ended before the stop, not the one it cut
# short.
[ "$(wc -l <"$dir/out")" = 3 ] && [ "$(sed -n 2p "$dir/out")" = "NOTE: 0 runs ended before the stop." ] ||
  fail "endless DO WHILE wrote $(head -3 "$dir/out")"

printf 'top: x = sum(x, 1);\ngoto top;\n' >"$dir/goto.qk"
stopped HUP 129 "endless GOTO on 3 threads" run --threads 3 --runs 10 "$dir/goto.qk"

# A series whose third run loops for ever: two runs ended before the stop.
cat >"$dir/third.qk" <<'PRG'
retain n 0;
n = n + 1;
if n = 3 then do;
  put 'looping';
  do while (1);
  end;
end;
PRG
stopped_at looping TERM 143 "the third run of a series loops for ever" run --runs 10 "$dir/third.qk"
grep -qx "NOTE: 2 runs ended before the stop." "$dir/out" ||
  fail "the third run of a series loops for ever: $(head -3 "$dir/out")"

cat >"$dir/func.qk" <<'PRG'
function spin(n);
  do until (n < 0);
    n = n + 1;
  end;
  return (n);
endsub;
put 'looping';
x = spin(1);
put x=;
PRG
stopped_at looping INT 130 "endless loop in a FUNCTION" run "$dir/func.qk"

# The loop of a FUNCTION over its array parameter's extent reads the stop
# request once per run of passes, and its callers at each of theirs.
cat >"$dir/extent.qk" <<'PRG'
function total(x[*]);
  t = 0;
  do k = 1 to dim(x);
    t = t + x[k];
  end;
  return(t);
endsub;
array big[300000];
do i = 1 to 300000;
  big[i] = i;
end;
put 'looping';
do while (1);
  s = total(big);
end;
PRG
stopped_at looping TERM 143 "a FUNCTION's loops over a long array, called without end" run "$dir/extent.qk"

cat >"$dir/calls.qk" <<'PRG'
function f(n);
  if n < 2 then return (n);
  return (f(n - 1) + f(n - 2));
endsub;
put 'looping';
x = f(60);
put x=;
PRG
stopped_at looping TERM 143 "a recursion of 10^12 calls" run "$dir/calls.qk"

# A stop asked before the first run, here while qk waits for its program on
# a pipe: the program is read and compiled, but no run starts.  qk is a
# background job of this script, so it starts with SIGINT ignored, as a
# shell without job control starts such jobs; a SIGINT sent to it still
# stops it.  The signal goes once qk has opened the pipe to read it (the
# open for writing here returns then): qk takes its signals before any of
# its code runs, so by then its handling is in place, which its /proc
# status shows (SIGINT blocked and caught, not ignored).  Then the program
# is written, so qk reads it after the signal was sent.
sigbit() { printf '%x' $((1 << ($1 - 1))); }
has_bit() { [ $(( 0x$1 & 0x$(sigbit $2) )) != 0 ]; }
mkfifo "$dir/prog.fifo"
TMPDIR="$dir/tmp" "$qk" run --threads 2 "$dir/prog.fifo" >"$dir/out" 2>&1 &
pid=$!
exec 4>"$dir/prog.fifo"
blk=$(awk '/^SigBlk/ {print $2}' /proc/$pid/status)
cgt=$(awk '/^SigCgt/ {print $2}' /proc/$pid/status)
ign=$(awk '/^SigIgn/ {print $2}' /proc/$pid/status)
has_bit "$blk" 2 && has_bit "$cgt" 2 && ! has_bit "$ign" 2 ||
  fail "qk reading its program does not hold SIGINT for itself: blocked $blk caught $cgt ignored $ign"
kill -INT $pid
printf 'put "ran";\n' >&4
exec 4>&-
wait $pid
rc=$?
[ $rc = 130 ] || fail "stop before the first run: exit $rc"
[ "$(cat "$dir/out")" = "NOTE: qk was stopped by SIGINT: the work ended at a statement boundary and WORK was removed." ] ||
  fail "stop before the first run: $(head -3 "$dir/out")"

# SIGHUP that qk's parent ignores (nohup) stays ignored: qk outlives its
# terminal.  Sent while qk has the pipe open, as above: the program runs.
rm -f "$dir/prog.fifo"
mkfifo "$dir/prog.fifo"
(trap '' HUP; TMPDIR="$dir/tmp" exec "$qk" run "$dir/prog.fifo" >"$dir/out" 2>&1) &
pid=$!
exec 4>"$dir/prog.fifo"
kill -HUP $pid
printf 'put "ran";\n' >&4
exec 4>&-
wait $pid
rc=$?
[ $rc = 0 ] && [ "$(cat "$dir/out")" = "ran" ] || fail "SIGHUP under nohup: exit $rc: $(head -3 "$dir/out")"

sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE inp (x DOUBLE); INSERT INTO inp VALUES (1), (2), (3);"
cat >"$dir/job.qk" <<'JOB'
proc zund data=d.inp out=d.res;
  s = x;
  put 'looping';
  do while (s > 0);
    s = s + 1;
  end;
run;
proc zund data=d.inp out=d.second;
  y = x;
run;
JOB
stopped_at looping TERM 143 "endless first observation of a ZUND step" job --library d="$dir/lib" "$dir/job.qk"
grep -q "ERROR" "$dir/out" && fail "stopped ZUND step: $(grep ERROR "$dir/out")"
grep -qx "NOTE: Step 1 (ZUND) was stopped by SIGTERM." "$dir/out" || fail "stopped ZUND step: $(cat "$dir/out")"
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "PRAGMA integrity_check; SELECT count(*) FROM res;
  SELECT count(*) FROM sqlite_master WHERE name = 'second';")
[ "$got" = "ok
0
0" ] || fail "library after the stopped step: $got"

# Ctrl-C in a job: the step in progress says that it was stopped (not
# that it ended with a return code), and the step after it never runs.
cat >"$dir/two.job" <<'JOB'
proc zund;
  x = 0;
  put 'looping';
  do while (1);
    x = x + 1;
  end;
run;
proc zund;
  put 'second step';
run;
JOB
stopped_at looping INT 130 "ZUND step stopped by SIGINT" job "$dir/two.job"
[ "$(grep -c '^NOTE: Step' "$dir/out")" = 1 ] && grep -qx "NOTE: Step 1 (ZUND) was stopped by SIGINT." "$dir/out" &&
  ! grep -q "second step" "$dir/out" || fail "ZUND step stopped by SIGINT: $(cat "$dir/out")"

[ "$fails" = 0 ] && echo "qk stop in a run: all cases passed"
exit $((fails > 0))
