#!/usr/bin/env bash
# The conventions of qk's command line, a case a row: "-" reads standard
# input; -h, --help and `qk help CMD` print the usage and exit 0; --opt=value
# and --opt value alike; "--" ends the options; an unknown option names
# itself and exits 64; the program's output goes to standard output and the
# system's messages to standard error, while --log FILE keeps both in FILE in
# order; print --csv, lib LIB (packages of data sets and catalogs), store
# --cmplib and --options, and run --program LIB.CAT.ENTRY.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# case STATUS STDOUT STDERR-PATTERN STDIN qk-arguments...: the exit status,
# standard output exactly, standard error by a grep -E pattern ('^$': empty).
case_() {
  local want=$1 wantout=$2 errpat=$3 input=$4
  shift 4
  local got
  printf '%s' "$input" | timeout 120 "$qk" "$@" >"$dir/out" 2>"$dir/err"
  got=$?
  local bad=0
  [ "$got" = "$want" ] || bad=1
  [ "$(cat "$dir/out")" = "$wantout" ] || bad=1
  if [ "$errpat" = '^$' ]; then [ -s "$dir/err" ] && bad=1; else grep -Eq -- "$errpat" "$dir/err" || bad=1; fi
  if [ $bad = 1 ]; then
    echo "FAIL: qk $* -> exit $got, expected $want"
    echo "--- standard output:"; head -5 "$dir/out"
    echo "--- standard error:"; head -5 "$dir/err"
    fails=$((fails + 1))
  fi
}

printf "put 'one';\nx = sqrt(-1);\nput 'two';\n" >"$dir/err.qk"
echo "put 'dash';" >"$dir/-dash.qk"
echo "put 'hi';" >"$dir/hi.qk"
mkdir "$dir/lib"

# Standard input as FILE.
case_ 0 "in" '^$' "put 'in';" run -
case_ 0 "" '^$' "x = 1;" check -
case_ 1 "" "ERROR: " "x = ;" check -
case_ 0 $'\n\nThe ZUND Procedure' "^NOTE: Step 1 \(ZUND\) ended with return code 0\.$" $'proc zund;\n  x = 1;\nrun;\n' job -
# Help: standard output, exit 0; the same text by help CMD.
for cmd in run check job print store lib export subroutines debug; do
  case_ 0 "$("$qk" help $cmd)" '^$' "" $cmd --help
  case_ 0 "$("$qk" help $cmd)" '^$' "" $cmd -h
  grep -q "^usage: qk $cmd" "$dir/out" || { echo "FAIL: qk $cmd -h prints no usage line"; fails=$((fails + 1)); }
done
case_ 64 "" "^qk: help: unknown command 'nosuch'" "" help nosuch
# The help of help is the list of commands; --help given a value is named as --help.
case_ 0 "$("$qk" help)" '^$' "" help help
case_ 0 "$("$qk" help)" '^$' "" help --help
case_ 64 "" "^qk: run: --help takes no value$" "" run --help=yes
# Options: =, a separate value, --, unknown ones, missing values.
case_ 0 "hi
hi" '^$' "" run --threads=2 "$dir/hi.qk"
case_ 0 "hi
hi" '^$' "" run --runs 2 "$dir/hi.qk"
case_ 0 "dash" '^$' "" run -- "$dir/-dash.qk"
case_ 64 "" "^qk: job: unknown option '--frobnicate'$" "" job --frobnicate "$dir/hi.qk"
case_ 64 "" "^qk: run: unknown option '-x'$" "" run -x "$dir/hi.qk"
case_ 64 "" "^qk: run: --threads needs a value$" "" run --threads
case_ 64 "" "^qk: print: --csv takes no value$" "" print --csv=1 work.x
case_ 64 "" "^qk: run: --threads takes a number from 1 to 256, not '0'$" "" run --threads=0 "$dir/hi.qk"
# Streams: PUT's lines on standard output, the error and the notes on
# standard error; a compile error leaves standard output empty.
case_ 2 "one
two" "^ERROR: An invalid argument" "" run "$dir/err.qk"
printf 'x = ;\n' >"$dir/bad.qk"
case_ 1 "" "^$dir/bad.qk:1:5: ERROR: " "" run "$dir/bad.qk"
# --log FILE: both in one file in the order written, nothing on the streams.
case_ 2 "" '^$' "" run --log "$dir/all.log" "$dir/err.qk"
[ "$(head -1 "$dir/all.log")" = "one" ] && [ "$(sed -n 2p "$dir/all.log")" = \
  "ERROR: An invalid argument is used in the function call in statement number 2 at line 2 column 1." ] &&
  [ "$(sed -n 5p "$dir/all.log")" = "two" ] || { echo "FAIL: --log: $(cat "$dir/all.log")"; fails=$((fails + 1)); }
# A log file that cannot be written: exit 1, the reason named.
case_ 1 "" "^qk: --log $dir/none/x.log: No such file or directory$" "" run --log "$dir/none/x.log" "$dir/hi.qk"

# print --csv: a header line, fields quoted where they must be, missing empty.
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE t (name CHAR(12), x DOUBLE);
  INSERT INTO t VALUES ('a,b', 1.5), ('say \"hi\"', NULL), ('plain', 3);"
case_ 0 'name,x
"a,b",1.5
"say ""hi""",
plain,3' '^$' "" print --csv --library d="$dir/lib" d.t
# print --csv is for other programs: integers in all their digits, other
# numbers in the shortest text that reads back to the same double.
mkdir "$dir/csv"
sqlite3 "$dir/csv/qklibrary.sqlite" "CREATE TABLE n (i INTEGER, r REAL);
  INSERT INTO n VALUES (1700000000123, 1.0 / 3), (-42, 0.1), (0, 1e300), (9007199254740992, -2.5e-7), (NULL, 1e20);"
case_ 0 'i,r
1700000000123,0.3333333333333333
-42,0.1
0,1e+300
9007199254740992,-2.5e-07
,1e+20' '^$' "" print --csv --library d="$dir/csv" d.n
# lib LIB: the data sets, then the catalogs with their packages.
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >"$dir/f.qk"
"$qk" store --library d="$dir/lib" --outcat d.cat.pkg "$dir/f.qk" >/dev/null 2>&1
printf "put 'stored';\n" >"$dir/prog.qk"
"$qk" store --library d="$dir/lib" --outcat d.cat --program entry "$dir/prog.qk" >/dev/null 2>&1
printf 'function sq(x);\n  return(x * x);\nendsub;\n' >"$dir/sq.qk"
"$qk" store --library d="$dir/lib" --outlib d.funcs.p1 "$dir/sq.qk" >/dev/null 2>&1
case_ 0 "Data set FUNCS
  Package P1
Data set T
Catalog CAT
  Package PKG" '^$' "" lib --library d="$dir/lib" d
# store takes --cmplib (the stored functions may call a library's) and
# --options, as run does, by both ways of storing.
printf 'function cube(x);\n  return(sq(x) * x);\nendsub;\n' >"$dir/cube.qk"
case_ 1 "" "cube\.qk:2:12: ERROR: Function SQ not found\.$" "" store --library d="$dir/lib" --outlib d.more.p2 "$dir/cube.qk"
case_ 0 "Package P2
FUNCTION cube(x)" '^$' "" store --library d="$dir/lib" --cmplib d.funcs --outlib d.more.p2 "$dir/cube.qk"
case_ 0 $'Package CUBES\nFUNCTION cube(x)\nPackage PKG\nFUNCTION f(x)' "the function cube was stored" "" \
  store --library d="$dir/lib" --cmplib=d.funcs --outcat d.cat.cubes "$dir/cube.qk"
echo 'y = cube(3); put y=;' >"$dir/cubes.qk"
case_ 0 "y=27" '^$' "" run --library d="$dir/lib" --cmplib d.more --cmplib d.funcs "$dir/cubes.qk"
case_ 0 "y=27" '^$' "" run --library d="$dir/lib" --cmplib d.cat --cmplib d.funcs "$dir/cubes.qk"
case_ 0 "Package P1
FUNCTION sq(x)" "^WARNING: NOSUCHWORD is not a compile option; it was ignored\.$" "" \
  store --library d="$dir/lib" --options NOSUCHWORD --outlib d.funcs.p1 "$dir/sq.qk"
case_ 0 $'Package CUBES\nFUNCTION cube(x)\nPackage PKG\nFUNCTION f(x)' "^WARNING: NOSUCHWORD is not a compile option" "" \
  store --library d="$dir/lib" --cmplib d.funcs --options NOSUCHWORD --outcat d.cat.cubes "$dir/cube.qk"
case_ 64 "" "^qk: store: --cmplib takes DS, LIB.DS or LIB.DS.PKG, a catalog LIB.CAT\[.PKG\] alike \(.*\), not 'd.funcs x'$" "" \
  store --library d="$dir/lib" --cmplib "d.funcs x" --outcat d.cat.cubes "$dir/cube.qk"
case_ 1 "" "^ERROR: Library NOSUCH is not assigned\.$" "" lib nosuch
# run --program LIB.CAT.ENTRY runs the catalog's program entry.
case_ 0 "stored" '^$' "" run --library d="$dir/lib" --program d.cat.entry
case_ 0 "stored" '^$' "" run --library d="$dir/lib" --program d.cat.entry.model
case_ 1 "" "ERROR: The entry D.CAT.NONE.MODEL does not exist" "" run --library d="$dir/lib" --program d.cat.none

[ $fails = 0 ] && echo "all cases passed"
exit $((fails > 0))
