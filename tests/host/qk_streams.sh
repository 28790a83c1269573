#!/usr/bin/env bash
# Which stream each line goes to, command by command: what the program
# writes (PUT) and what a listing shows on standard output; the system's
# messages on standard error, each with all its lines (the lines under an
# ERROR, the reports of a run: its execution errors, the missing values it
# made), and qk's own lines there too.  Every command runs with `> out
# 2> err` on a small fixture; a row names its exit status and lines that
# must be whole lines of one stream and absent from the other.  Whatever
# the row, no message line (a severity head, with its place or without)
# and no line of qk's own reaches standard output.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# row STATUS OUT-LINES ERR-LINES qk-arguments...: the exit status; each line
# of OUT-LINES a line of standard output and of no line of standard error,
# each of ERR-LINES the other way round; "-" for a stream that must stay
# empty.  Runs in the fixture folder, so that places name the files as given.
row() {
  local want=$1 outs=$2 errs=$3
  shift 3
  local got bad=0 line
  (cd "$dir" && timeout 120 "$qk" "$@" >"$dir/out" 2>"$dir/err" </dev/null)
  got=$?
  [ "$got" = "$want" ] || { echo "  exit $got, expected $want"; bad=1; }
  if [ "$outs" = - ]; then
    [ -s "$dir/out" ] && { echo "  standard output is not empty"; bad=1; }
  else
    while IFS= read -r line; do
      grep -Fxq -- "$line" "$dir/out" || { echo "  not on standard output: $line"; bad=1; }
      grep -Fxq -- "$line" "$dir/err" && { echo "  on standard error: $line"; bad=1; }
    done <<<"$outs"
  fi
  if [ "$errs" = - ]; then
    [ -s "$dir/err" ] && { echo "  standard error is not empty"; bad=1; }
  else
    while IFS= read -r line; do
      grep -Fxq -- "$line" "$dir/err" || { echo "  not on standard error: $line"; bad=1; }
      grep -Fxq -- "$line" "$dir/out" && { echo "  on standard output: $line"; bad=1; }
    done <<<"$errs"
  fi
  if grep -Eq '^(.*:[0-9]+:[0-9]+: )?(ERROR|WARNING|NOTE): |^qk: ' "$dir/out"; then
    echo "  a message on standard output: $(grep -E '^(.*:[0-9]+:[0-9]+: )?(ERROR|WARNING|NOTE): |^qk: ' "$dir/out" | head -1)"
    bad=1
  fi
  if [ $bad = 1 ]; then
    echo "FAIL: qk $*"
    echo "--- standard output:"; head -8 "$dir/out"
    echo "--- standard error:"; head -8 "$dir/err"
    fails=$((fails + 1))
  fi
}

mkdir "$dir/lib"
printf 'x = 1;\nput x=;\nc = "abc";\nd = c + 1;\ny = x / 0;\nz = . + 1;\n' >"$dir/p.qk"
printf 'x = 1;\ny = abs(1, 2);\n' >"$dir/bad.qk"
printf 'x = 1;\ny = x + 2;\nput y=;\n' >"$dir/ok.qk"
printf 'x = 1;\ndo i = 1 to 2;\n  y = 2;\n' >"$dir/open.qk"
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >"$dir/f.qk"
cat >"$dir/j.job" <<'EOF'
proc zund;
  x = .;
  y = x + 1;
  z = 1 / 0;
  put y= z=;
run;
EOF
cat >"$dir/list.job" <<'EOF'
proc zund listcode;
  a = 2;
run;
EOF
cat >"$dir/opts.job" <<'EOF'
options cmplb=lib.funcs;
proc zund;
  put 'ran';
run;
EOF
printf 'NewPackage d.subs.pkg\n' >"$dir/s.txt"
printf 'step\ncontinue\n' >"$dir/cmds.txt"
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE t (name CHAR(8), x DOUBLE); INSERT INTO t VALUES ('a', 1.5);"

# run: PUT's line out; the compile note, the run-time error with its lines
# and the missing-value notes with theirs to standard error.
row 2 "x=1" "p.qk:4:7: NOTE: Character value converted to numeric for argument 1 of '+' operation.
ERROR: Division by zero in statement number 5 at line 5 column 1.
       The statement was:
NOTE: Missing values were generated as a result of performing an operation on missing values or of a run-time error.
      Each place is given by: (Number of times) at (Line):(Column)." run p.qk
row 1 - "bad.qk:2:8: ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS." run bad.qk
row 1 - "qk: cannot read 'nosuch.qk': No such file or directory" run nosuch.qk
row 64 - "qk: run: unknown option '--nosuch'" run --nosuch ok.qk
# check: its listings are its output; the unbalanced DO is one message.
row 0 "| STMT |   Statements as parsed 
|  2  |   y = x + 2;
Symbol: x v  n Def Ref .
Listing of Program Code" - check --list prog,symbols,code ok.qk
row 1 - "open.qk:2:1: ERROR: Missing END statement. 1 END statement(s) are needed for unmatched DO statements.
       The DO statement at line 2, column 1 has no END." check open.qk
row 1 - "bad.qk:2:8: ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS." check bad.qk
# job: the procedure's title, PUT and a listing out; the execution errors of
# the run, the missing values it made and the step's note to standard error.
row 2 "The ZUND Procedure
y=. z=." "ERROR: Execution Errors for OBS 1:
ERROR: Division by zero in statement number 3 at line 4 column 3.
       The statement was:
3(4:9):
Missing values were generated as a result of performing an operation on missing values. [167/103]
Missing Values [167/107]
  1 times [167/3]: 2/3:9
  1 times [167/3]: 3/4:9
NOTE: Step 1 (ZUND) ended with return code 0." job j.job
row 0 "Listing of Program Code" "NOTE: Step 1 (ZUND) ended with return code 0." job list.job
row 1 "ran" "opts.job:1:9: ERROR: Unknown option CMPLB.
NOTE: Step 1 (ZUND) ended with return code 0." job opts.job
# The other commands: what they list out, their messages to standard error.
row 0 "Package P1
FUNCTION f(x)" - store --library l=lib --outlib l.funcs.p1 f.qk
row 0 "Data set FUNCS
  Package P1
Data set T" - lib --library l=lib l
row 1 - "ERROR: Library NOSUCH is not assigned." lib nosuch
row 0 "name=a x=1.5" - print --library l=lib l.t
row 0 "x = 1 ;
put y = ;" - export --file - ok.qk
row 0 "> NewPackage rc=0" - subroutines --library d=lib s.txt
row 0 "> step
> continue" - debug --commands cmds.txt ok.qk
row 0 "y=3" "WARNING: FLWO is not a compile option; it was ignored." run --options FLWO ok.qk

[ "$fails" = 0 ] && echo "qk_streams: all passed"
exit "$fails"
