#!/usr/bin/env bash
# qk's exit statuses, command by command: 0 all went well, 1 an error before
# anything ran (a file, a library or a compile that failed) or a job step that
# failed (a step that wrote an ERROR, whatever its return code), 2 errors while
# running (the runs of programs, a ZUND step's too), 64 a usage error.  Each
# row also names a text the combined output (standard output and error
# together, in whatever stream each line goes) must hold, so that no failure
# is silent.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# row STATUS TEXT qk-arguments...: the status, and TEXT somewhere in the output.
row() {
  local want=$1 text=$2
  shift 2
  local out got
  out=$(timeout 120 "$qk" "$@" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: qk $* -> exit $got, expected $want with: $text"
    echo "$out" | head -5
    fails=$((fails + 1))
  fi
}

mkdir -p "$dir/lib" "$dir/bad"
printf 'x = 1;\nput x=;\n' >"$dir/ok.qk"
printf 'x = 1;\nput x=;\nabort;\nput "not reached";\n' >"$dir/abort.qk"
printf 'x = 1;\ny = abs(1, 2);\n' >"$dir/compile.qk"
printf 'x = 1;\ny = x / 0;\n' >"$dir/runerr.qk"
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >"$dir/f.qk"
echo "not a database at all, only text long enough to look like a header" >"$dir/bad/qklibrary.sqlite"
cat >"$dir/proto.job" <<'JOB'
proc proto;
  convertproto l.nocat l.conv;
run;
JOB
cat >"$dir/link.job" <<'JOB'
proc proto package=l.lk.p;
  link 'libnosuch.so';
  double cbrt(double x);
run;
JOB
cat >"$dir/zund.job" <<'JOB'
proc zund;
  x = 1; y = x / 0;
run;
JOB
"$qk" store --library l="$dir/lib" --outlib l.funcs.pkg "$dir/f.qk" >/dev/null 2>&1

row 0 "x=1" run "$dir/ok.qk"
row 0 "usage: qk" --help
row 64 "usage: qk" run
row 64 "unknown option '--nosuch'" run --nosuch "$dir/ok.qk"
row 1 "cannot" run "$dir/nosuch.qk"
row 1 "compile.qk:2:8: ERROR: " run "$dir/compile.qk"
row 1 "compile.qk:2:8: ERROR: " check "$dir/compile.qk"
# A run ended by ABORT says so, with the place of the statement.
row 2 "ERROR: ABORT ended the run in statement number 3 at line 3 column 1." run "$dir/abort.qk"
row 2 "Division by zero" run "$dir/runerr.qk"
# A compile option word qk does not know is named, and the run goes on.
row 0 "WARNING: FLWO is not a compile option; it was ignored." run --options "FLWO" "$dir/ok.qk"
row 0 "WARNING: FLWO and 1 more words are not compile options; they were ignored." run --options "FLWO PRNT" "$dir/ok.qk"
# A function library that cannot be used: nothing runs.
row 1 "ERROR: Library NOLIB is not assigned." run --cmplib nolib.funcs "$dir/ok.qk"
row 1 "ERROR: Library NOLIB is not assigned." check --cmplib nolib.funcs "$dir/ok.qk"
out=$(timeout 120 "$qk" run --cmplib nolib.funcs "$dir/ok.qk" 2>&1)
[[ "$out" != *"x=1"* ]] || { echo "FAIL: a run with an unusable --cmplib ran: $out"; fails=$((fails + 1)); }
row 0 "FUNCTION f(x)" lib --library l="$dir/lib" l.funcs
row 1 "ERROR: The function library l.nope does not exist." lib --library l="$dir/lib" l.nope
# A damaged library names SQLite's cause before the failure.
row 1 "is not a database this library can read." lib --library l="$dir/bad" l.funcs
row 2 "Division by zero" job "$dir/zund.job"
# A PROC PROTO step that writes an ERROR has failed even when it ends with 0.
row 1 "ERROR: The prototype packages of l.nocat could not be loaded. [673/1516]" job --library l="$dir/lib" "$dir/proto.job"
row 1 "ERROR: Unable to load the module 'libnosuch.so'. [673/492]" job --library l="$dir/lib" "$dir/link.job"

[ "$fails" = 0 ] && echo "qk_exit_status: all passed"
exit "$fails"
