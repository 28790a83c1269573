#!/usr/bin/env bash
# Bounded resources through qk: a generated statement of 100,000 terms
# through check, check --list PROG, run and second derivatives under a
# memory limit; a statement nested 100,000 parentheses deep refused with
# its place; IF nested 25,000 deep compiled and run; a run writing 10^6 error messages on 8 threads under a
# 1 GB limit with its output complete and in thread order; a job stopped by
# SIGTERM in a step that writes a data set (the step stops before its next
# observation, no further step runs, WORK is removed, the library is intact
# with the rows written so far, exit 143); a run stopped by
# SIGINT between runs (exit 130).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# x = y + 1 + y + 1 ... of 100,000 terms: 50,000 of y (y = 2) and 50,000 of 1.
{ printf 'y = 2;\nx = y'; for ((i = 1; i < 100000; i++)); do if ((i % 2)); then printf ' + 1'; else printf ' + y'; fi; done
  printf ';\nd = getder(x, y);\nput x= d=;\n'; } >"$dir/long.qk"
# Address-space limits do not mix with the sanitizers' shadow memory: a
# sanitizer build runs these cases without the limit (the outputs are still
# checked).
sanitizer=0
{ ldd "$qk" 2>/dev/null | grep -Eq 'lib(a|t)san' || grep -Eq ' __(a|t)san_init$' <<<"$(nm -D "$qk" 2>/dev/null)"; } && sanitizer=1
vlimit() { [ $sanitizer = 1 ] || ulimit -v "$1"; }
limited() { (vlimit 2097152; "$qk" "$@" 2>&1); }
nocomp="WARNING: Requested derivative symbol @x/@y not computed."
out=$(limited check "$dir/long.qk"); rc=$?
[ $rc = 0 ] && [ "$out" = "$nocomp" ] || fail "check of 100,000 terms: exit $rc: ${out:0:300}"
out=$(limited check --list PROG "$dir/long.qk"); rc=$?
[ $rc = 0 ] && [[ "$out" == *"+ y + 1 + y + 1;"* ]] || fail "check --list PROG of 100,000 terms: exit $rc: ${out: -300}"
out=$(limited run "$dir/long.qk"); rc=$?
[ $rc = 0 ] && [ "$out" = "$nocomp
x=150000 d=." ] || fail "run of 100,000 terms: exit $rc: ${out:0:300}"
out=$(limited run --derivatives "x / y" --order 2 "$dir/long.qk"); rc=$?
[ $rc = 0 ] && [ "$out" = "x=150000 d=50000" ] || fail "derivatives of 100,000 terms: exit $rc: ${out:0:300}"

# A statement nested 100,000 parentheses deep passes the parser's stack: it
# is refused with where that happened, not as a shortage of memory.
{ printf 'x = 1;\ny = '; head -c 100000 /dev/zero | tr '\0' '('; printf 'x'; head -c 100000 /dev/zero | tr '\0' ')'
  printf ';\nput y=;\n'; } >"$dir/deep.qk"
out=$(limited run "$dir/deep.qk"); rc=$?
[ $rc = 1 ] && [[ "$out" =~ ^"$dir/deep.qk:2:"[0-9]+": ERROR: The statement nests too deeply to be parsed."$ ]] ||
  fail "100,000 parentheses: exit $rc: ${out:0:300}"

# IF within IF 25,000 deep: the C compiler's recursive parse of the
# generated text outgrew a worker-sized stack (the process died of SIGSEGV).
{ echo 'x = 1;'; for ((i = 0; i < 25000; i++)); do echo "if x > -$i then do;"; done
  echo 'y = x + 1;'; for ((i = 0; i < 25000; i++)); do echo 'end;'; done; echo 'put y=;'; } >"$dir/nestif.qk"
out=$(limited run "$dir/nestif.qk"); rc=$?
[ $rc = 0 ] && [ "$out" = "y=2" ] || fail "IF nested 25,000 deep: exit $rc: ${out:0:300}"

# 10^6 error messages (three lines each) on 8 threads: whole, each thread's
# runs in order, then its note of missing values.
echo 'z = sqrt(-1);' >"$dir/sqrt.qk"
(vlimit 1048576; "$qk" run --threads 8 --runs 125000 "$dir/sqrt.qk" >"$dir/sqrt.out" 2>&1); rc=$?
[ $rc = 2 ] || fail "10^6 error messages: exit $rc"
got=$(awk '
  /^ERROR: An invalid argument/ { errors++ }
  /^ *[0-9]+ +\(1:1\) +z = / { n = $1; if (n != want + 1) bad++; want = n }
  /^      125000 at 1:9$/ { notes++; if (want != 125000) bad++; want = 0 }
  END { print errors + 0, notes + 0, bad + 0, NR }' "$dir/sqrt.out")
[ "$got" = "1000000 8 0 3000024" ] || fail "10^6 error messages: errors, notes, out of order, lines: $got"

# A job stopped by SIGTERM while its first step writes a data set.
mkdir "$dir/lib" "$dir/tmp"
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE inp (x DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000)
  INSERT INTO inp SELECT i FROM c;"
cat >"$dir/job.qk" <<'JOB'
proc zund data=d.inp out=d.res;
  s = 0;
  if _n_ = 1 then put 'writing';
  do k = 1 to 1000000;
    s = s + x;
  end;
run;
proc zund data=d.inp out=d.second;
  y = x;
run;
JOB
# The log comes through a pipe: the signal goes once the first observation
# has begun (its line is written), however slowly qk reached the step.
mkfifo "$dir/job.pipe"
TMPDIR="$dir/tmp" "$qk" job --library d="$dir/lib" "$dir/job.qk" >"$dir/job.pipe" 2>&1 &
pid=$!
exec 3<"$dir/job.pipe"
: >"$dir/job.out"
while IFS= read -r -t 120 line <&3; do
  printf '%s\n' "$line" >>"$dir/job.out"
  [ "$line" = writing ] && break
done
kill -TERM $pid
timeout 120 cat <&3 >>"$dir/job.out"
exec 3<&-
wait $pid; rc=$?
[ $rc = 143 ] || fail "job stopped by SIGTERM: exit $rc"
[ "$(tail -2 "$dir/job.out")" = "NOTE: Step 1 (ZUND) was stopped by SIGTERM.
NOTE: qk was stopped by SIGTERM: the work ended at a statement boundary and WORK was removed." ] ||
  fail "job stopped by SIGTERM: $(tail -3 "$dir/job.out")"
[ -z "$(ls -A "$dir/tmp")" ] || fail "job stopped by SIGTERM left $(ls -A "$dir/tmp")"
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "PRAGMA integrity_check; SELECT count(*) < 3000 FROM res;
  SELECT count(*) FROM sqlite_master WHERE name = 'second';")
[ "$got" = "ok
1
0" ] || fail "library after SIGTERM: $got"

# A run stopped by SIGINT: the threads end after their current run.  The
# output waits for the end, so the signal goes on the progress line (shown
# at once, through a pipe): once it counts a run that ended.
echo 'do i = 1 to 100000; x = i; end; put x=;' >"$dir/loop.qk"
mkfifo "$dir/loop.pipe"
QK_PROGRESS_DELAY_MS=0 TMPDIR="$dir/tmp" "$qk" run --progress --threads 2 --runs 100000 "$dir/loop.qk" \
  >"$dir/loop.out" 2>"$dir/loop.pipe" &
pid=$!
exec 3<"$dir/loop.pipe"
: >"$dir/loop.err"
while IFS= read -r -d $'\r' -t 120 shown <&3; do
  printf '%s\r' "$shown" >>"$dir/loop.err"
  [[ "$shown" =~ ^qk\ run:\ [1-9][0-9,]*\ of ]] && break
done
kill -INT $pid
timeout 120 cat <&3 >>"$dir/loop.err"
exec 3<&-
wait $pid; rc=$?
[ $rc = 130 ] || fail "run stopped by SIGINT: exit $rc"
last=$(tail -1 "$dir/loop.err" | sed 's/.*\r//; s/\x1b\[K//g')
[ "$last" = "NOTE: qk was stopped by SIGINT: the work ended at a statement boundary and WORK was removed." ] ||
  fail "run stopped by SIGINT: $last"
n=$(grep -c '^x=100000$' "$dir/loop.out")
[ "$n" -gt 0 ] && [ "$n" -lt 200000 ] || fail "run stopped by SIGINT: $n runs"
[ -z "$(ls -A "$dir/tmp")" ] || fail "run stopped by SIGINT left $(ls -A "$dir/tmp")"

[ "$fails" = 0 ] && echo "qk bounds: all cases passed"
exit $((fails > 0))
