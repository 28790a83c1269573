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
row 64 "usage: qk"
row 64 "qk: run needs a FILE
Try 'qk run --help' for more information." run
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

# The table, command by command.  Usage errors (64): an unknown option, a
# bad value of a known option and a missing or extra operand, each named on
# one line with a second pointing at the command's --help, never the whole
# usage.
printf 'go\n' >"$dir/go.cmd"
printf 'GetEntry\n' >"$dir/req.txt"
try() { echo "Try 'qk ${1:+$1 }--help' for more information."; }
for cmd in check run debug print store lib job subroutines export; do
  row 64 "qk: $cmd: unknown option '--frob'
$(try $cmd)" $cmd --frob "$dir/ok.qk"
  out=$("$qk" $cmd --frob "$dir/ok.qk" 2>&1)
  [ "$(wc -l <<<"$out")" = 2 ] || { echo "FAIL: qk $cmd --frob wrote more than two lines: $out"; fails=$((fails + 1)); }
  row 64 "qk: --library 1x=d: a libref is 1 to 8 letters" $cmd --library 1x=d "$dir/ok.qk"
  row 64 "qk: --library work=d: a libref is 1 to 8 letters" $cmd --library work=d "$dir/ok.qk"
  row 64 "qk: --library abcdefghi=d: a libref is 1 to 8 letters" $cmd --library abcdefghi=d "$dir/ok.qk"
  row 64 "qk: $cmd: --library takes REF=DIR, not 'nodir'
$(try $cmd)" $cmd --library nodir "$dir/ok.qk"
  row 64 "qk: $cmd: --library needs a value
$(try $cmd)" $cmd "$dir/ok.qk" --library
done
row 64 "qk: unknown command 'frob'
$(try)" frob
row 64 "qk: help: unknown command 'frob'
$(try)" help frob
row 64 "qk: --version takes no arguments, not 'x'" --version x
row 64 "qk: check: --list takes the words PROG, SYMBOLS, CODE and DER, not 'FROB'" check --list FROB "$dir/ok.qk"
row 64 "qk: check: --order needs --derivatives" check --order 2 "$dir/ok.qk"
row 64 "qk: run: --threads takes a number from 1 to 256, not '0'" run --threads 0 "$dir/ok.qk"
row 64 "qk: run: --runs takes a number from 1 to 1000000, not 'x'" run --runs x "$dir/ok.qk"
row 64 "qk: run: --data takes LIB.DS or DS" run --data 1.x "$dir/ok.qk"
row 64 "qk: run: --cmplib takes DS, LIB.DS or LIB.DS.PKG" run --cmplib a.b.c.d "$dir/ok.qk"
row 64 "qk: export: --cmplib takes DS, LIB.DS or LIB.DS.PKG" export --cmplib 1x --file - "$dir/ok.qk"
row 64 "qk: run takes one FILE, not also 'x'" run "$dir/ok.qk" x
row 64 "qk: run: --threads takes a number from 1 to 256, not '0'" debug --threads 0 --commands "$dir/go.cmd" "$dir/ok.qk"
row 64 "qk: debug needs a FILE" debug --commands "$dir/go.cmd"
row 64 "qk: print: --where needs an expression" print --where "" l.funcs
row 64 "qk: print: 'a.b.c' is not LIB.DS" print a.b.c
row 64 "qk: store: --outlib takes LIB.DS.PKG, not 'zz'" store --outlib zz "$dir/f.qk"
row 64 "qk: lib takes LIB or LIB.NAME" lib 1x
row 64 "qk: job: --ranks takes a number of at least 1, not 'x'" job --ranks x "$dir/zund.job"
row 64 "qk: export: the path takes 1 to 1024 characters, not ''" export --store "" "$dir/ok.qk"
row 64 "qk: export needs --store PATH or --file PATH" export "$dir/ok.qk"
row 64 "qk: subroutines takes one FILE, not also 'x'" subroutines "$dir/req.txt" x
# Read errors (1): a FILE, a library or a commands file that cannot be read.
for cmd in check run job subroutines debug "store --library l=$dir/lib --outlib l.funcs.p" "export --file -"; do
  row 1 "qk: cannot read '$dir/nosuch.qk': No such file or directory" $cmd "$dir/nosuch.qk"
done
row 1 "qk: cannot read '$dir/lib': Is a directory" subroutines "$dir/lib"
row 1 "qk: cannot read '$dir/lib': Is a directory" run "$dir/lib"
row 1 "qk: debug: cannot read the commands file '$dir/lib': Is a directory" debug --commands "$dir/lib" "$dir/ok.qk"
row 1 "qk: --library l=$dir/nodir: the folder does not exist or is not a folder" run --library l="$dir/nodir" "$dir/ok.qk"
row 1 "ERROR: Library nolib is not assigned." print nolib.funcs
row 1 "ERROR: Library nolib is not assigned." lib nolib.funcs
# Compile errors (1), whatever command compiles.
row 1 "compile.qk:2:8: ERROR: " debug --commands "$dir/go.cmd" "$dir/compile.qk"
row 1 "compile.qk:2:8: ERROR: " export --file - "$dir/compile.qk"
row 1 "compile.qk:2:8: ERROR: " store --library l="$dir/lib" --outlib l.funcs.bad "$dir/compile.qk"
# Run errors (2).
row 2 "Division by zero" debug --commands "$dir/go.cmd" "$dir/runerr.qk"
row 2 "Division by zero" run --threads 2 --runs 3 "$dir/runerr.qk"

# Signals (128+N): the command stops at a boundary, says so and exits with
# the signal's status.  qk reads its program (or job) from a pipe: the
# signal is sent once it has read it, so qk handles signals by then however
# slowly it started.
signalled() {
  local sig=$1 want=$2
  shift 2
  local args=("$@")
  local program=${args[-1]}
  rm -f "$dir/sig.pipe"
  mkfifo "$dir/sig.pipe"
  args[-1]=$dir/sig.pipe
  "$qk" "${args[@]}" >"$dir/sig.out" 2>&1 &
  local pid=$!
  timeout 120 cp "$program" "$dir/sig.pipe"
  kill -"$sig" $pid
  reap $pid 60
  local got=$reaped
  if [ $got != "$want" ] || ! grep -q "stopped by SIG$sig" "$dir/sig.out"; then
    echo "FAIL: qk $* stopped by SIG$sig -> exit $got, expected $want"
    tail -3 "$dir/sig.out"
    fails=$((fails + 1))
  fi
}
printf 'x = 0;\ndo while (1);\n  x = x + 1;\nend;\n' >"$dir/while.qk"
printf 'proc zund;\n  x = 0;\n  do while (1); x = x + 1; end;\nrun;\n' >"$dir/while.job"
signalled INT 130 run "$dir/while.qk"
signalled TERM 143 run --threads 2 "$dir/while.qk"
signalled HUP 129 job "$dir/while.job"
signalled INT 130 debug --commands "$dir/go.cmd" "$dir/while.qk"

[ "$fails" = 0 ] && echo "qk_exit_status: all passed"
exit "$fails"
