#!/usr/bin/env bash
# Function packages kept in a library's catalog: qk store --outcat
# LIB.CAT.PKG writes a CMPSUB entry per FUNCTION and SUBROUTINE block and
# the FUNDCL entry that declares them; qk lib lists them; a later job's
# CMPLIB= names the catalog (or the one package) and its calls read the
# compiled bodies, with the output of the same program from source.
# Re-storing replaces a function; damaged or missing entries are refused
# with their messages and no step runs with them.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/funcs.qk" <<'PROG'
function sq(x);
  return (x * x);
endfunc;
subroutine acc(x, t);
  outargs t;
  t = t + x;
endsub;
function greet(name $) $ 20;
  return ('hi ' || name);
endfunc;
function span(a[*]);
  lo = a[1]; hi = a[1];
  do i = 2 to dim(a);
    lo = min(lo, a[i]); hi = max(hi, a[i]);
  end;
  return (hi - lo);
endfunc;
PROG
cat >"$dir/calls.qk" <<'PROG'
array v[4] (4 9 1 7);
t = 0;
do i = 1 to 4;
  call acc(sq(i), t);
end;
g = greet('you');
r = span(v);
put t= g= r=;
PROG
cat "$dir/funcs.qk" "$dir/calls.qk" >"$dir/whole.qk"
source_out=$("$qk" run "$dir/whole.qk" 2>&1)

check() { # NAME WANT-STATUS WANT-OUTPUT qk-arguments...
  local name=$1 want=$2 text=$3 out got
  shift 3
  out=$(timeout 120 "$qk" "$@" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || [ "$out" != "$text" ]; then
    echo "FAIL ($name): exit $got, expected $want"
    diff <(echo "$text") <(echo "$out") | head -20
    fails=$((fails + 1))
  fi
}
listing="Package MATHS
FUNCTION sq(x)
SUBROUTINE acc(x, t)
FUNCTION greet(name)
FUNCTION span(a)"
check store 0 "NOTE: D.fcat.maths: the function sq was stored. [167/4003]
NOTE: D.fcat.maths: the function acc was stored. [167/4003]
NOTE: D.fcat.maths: the function greet was stored. [167/4003]
NOTE: D.fcat.maths: the function span was stored. [167/4003]
NOTE: The catalog entry fcat.maths (type FUNDCL) was stored. [166/74]
$listing" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/funcs.qk"
check lib 0 "$listing
Entry ACC.CMPSUB V701
Entry GREET.CMPSUB V701
Entry SPAN.CMPSUB V701
Entry SQ.CMPSUB V701" lib --library d="$dir/lib" d.fcat

# Called from jobs: the catalog, the one package; a name of four levels.
{ echo "options cmplib=d.fcat;"; echo "proc zund;"; cat "$dir/calls.qk"; echo "run;"
  echo "options cmplib=(d.fcat.maths);"; echo "proc zund;"; cat "$dir/calls.qk"; echo "run;"; } >"$dir/use.qk"
run use
status use 0
count use "$source_out" 2

# Called from qk run: the catalog, the one package, several threads.
printf 'd.fcat\nd.fcat.maths\n' | while read -r lib; do
  check "run $lib" 0 "$source_out" run --library d="$dir/lib" --cmplib "$lib" "$dir/calls.qk"
done
check threads 0 "$(for i in 1 2 3 4 5 6; do echo "$source_out"; done)" run --threads 3 --runs 2 --library d="$dir/lib" --cmplib d.fcat "$dir/calls.qk"

# Converted into data-set packages (the whole package, one function, a
# function it does not have), then called from qk run as those.
cat >"$dir/conv.qk" <<'JOB'
proc zund;
  convert outlib=d.conv.maths package=d.fcat.maths;
run;
proc zund;
  convertfunc outcat=d.conv.one package=d.fcat.maths.greet;
run;
proc zund;
  convert outlib=d.conv.none package=d.fcat.maths.nosuch;
run;
JOB
run conv
status conv 1
for f in sq acc greet span; do has conv "NOTE: CONVERT d.fcat.maths into d.conv.maths: the function $f was converted. [166/676]"; done
has conv "NOTE: CONVERT d.fcat.maths into d.conv.one: the function greet was converted. [166/676]"
has conv "ERROR: The catalog package d.fcat.maths has no function nosuch to convert. [166/678]"
check convlib 0 "$listing
Package ONE
FUNCTION greet(name)" lib --library d="$dir/lib" d.conv
check convrun 0 "$source_out" run --library d="$dir/lib" --cmplib d.conv "$dir/calls.qk"

# Re-stored: the function is replaced; what the file does not define is
# refused with nothing written.
printf 'function sq(x);\n  return (x * x * x);\nendfunc;\n' >"$dir/cube.qk"
"$qk" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/cube.qk" >/dev/null 2>&1
printf 'options cmplib=d.fcat;\nproc zund;\n  a = sq(3);\n  put a=;\nrun;\n' >"$dir/cube.qk"
run cube
has cube "a=27"
printf 'x = 1;\n' >"$dir/none.qk"
"$qk" store --library d="$dir/lib" --outcat d.fcat.none "$dir/none.qk" >"$dir/none.out" 2>&1
[ $? = 1 ] && grep -qxF "ERROR: The program defines no FUNCTION or SUBROUTINE block to store as d.fcat.none." "$dir/none.out" &&
  grep -qxF "ERROR: The catalog entry fcat.none (type FUNDCL) was not stored. [166/75]" "$dir/none.out" ||
  { echo "FAIL (none): $(cat "$dir/none.out")"; fails=$((fails + 1)); }
printf 'function f(x); return (x); endfunc;\nrun;\nproc zund;\n' >"$dir/steps.qk"
"$qk" store --library d="$dir/lib" --outcat d.fcat.steps "$dir/steps.qk" >"$dir/steps.out" 2>&1
[ $? = 1 ] && grep -qF "holds no PROC, RUN or OPTIONS statement" "$dir/steps.out" ||
  { echo "FAIL (steps): $(cat "$dir/steps.out")"; fails=$((fails + 1)); }
[ "$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$catentry\" WHERE name IN ('none', 'steps', 'F')")" = 0 ] ||
  { echo "FAIL (none): an entry was left"; fails=$((fails + 1)); }

# Damaged entries, each in a copy of the library.  (The rows hold packed
# records: a 32-bit type and length, then the data; a FUNDCL entry is one
# record of XML text, a CMPSUB entry's header takes bytes 1-29 and the
# first symbol's name length starts at byte 38.)
damage() { # NAME SQL
  rm -rf "$dir/$1" && cp -r "$dir/lib" "$dir/$1" && sqlite3 "$dir/$1/qklibrary.sqlite" "$2"
  timeout 120 "$qk" job --library d="$dir/$1" "$dir/use.qk" >"$dir/$1.out" 2>&1
  echo $? >"$dir/$1.rc"
}
xmlfix() { echo "UPDATE \"qk\$catrecord\" SET data = substr(data, 1, 8) || CAST(replace(CAST(substr(data, 9) AS TEXT), '$1', '$2') AS BLOB) WHERE type = 'FUNDCL'"; }
damage nomember "$(xmlfix EntryNme EntryNmx)"
status nomember 1
has nomember "ERROR: The function declarations of the catalog package D.fcat.MATHS are not loaded: the function sq has no EntryNme."
hasnot nomember "$source_out"
damage badxml "$(xmlfix '<t name="fncgroup"/>' '<t name="fncgroup"> ')"
status badxml 1
grep -qF "ERROR: The function declarations of the catalog package D.fcat.MATHS are not loaded: the FUNDCL entry is damaged" "$dir/badxml.out" ||
  fail badxml "no damaged-entry error"
hasnot badxml "$source_out"
damage body "UPDATE \"qk\$catrecord\" SET data = substr(data, 1, 37) || x'FFFF' || substr(data, 40) WHERE name = 'SQ'"
status body 1
grep -qF "of D.fcat.SQ.CMPSUB is damaged" "$dir/body.out" || fail body "no damaged-record error"
has body "ERROR: The subroutine sq could not be loaded from its package. [167/4006]"
damage nobody "DELETE FROM \"qk\$catrecord\" WHERE name = 'SQ'; DELETE FROM \"qk\$catentry\" WHERE name = 'SQ'"
status nobody 1
has nobody "ERROR: The subroutine sq of the catalog package D.fcat.MATHS cannot be read: its CMPSUB entry cannot be opened. [166/231]"
"$qk" lib --library d="$dir/nomember" d.fcat >"$dir/libbad.out" 2>&1
[ $? = 1 ] && grep -qxF "ERROR: The function declarations of the catalog package d.fcat.MATHS cannot be read: the function sq has no EntryNme." "$dir/libbad.out" ||
  { echo "FAIL (libbad): $(cat "$dir/libbad.out")"; fails=$((fails + 1)); }

# The same damage seen by qk run: refused with the message, the first
# failure ends the loading.
check "run nomember" 1 "ERROR: The function declarations of the catalog package d.fcat.MATHS cannot be read: the function sq has no EntryNme." \
  run --library d="$dir/nomember" --cmplib d.fcat "$dir/calls.qk"
check "run body" 1 "ERROR: The record 2 (type 20) of d.fcat.SQ.CMPSUB is damaged: its name length is not valid
ERROR: The function sq of the package MATHS cannot be read from d.fcat.SQ.CMPSUB." \
  run --library d="$dir/body" --cmplib d.fcat "$dir/calls.qk"
check "run nobody" 1 "ERROR: The subroutine sq of the catalog package d.fcat.MATHS cannot be read: its CMPSUB entry d.fcat.SQ.CMPSUB cannot be opened." \
  run --library d="$dir/nobody" --cmplib d.fcat "$dir/calls.qk"

# A body that calls a function of its package stored after it, recursion,
# names that share their first 8 characters, a longer character result.
cat >"$dir/chain.qk" <<'PROG'
function twice(x);
  return (helper(x) * 2);
endfunc;
function helper(x);
  return (x + 1);
endfunc;
function fact(n);
  if n <= 1 then return (1);
  return (n * fact(n - 1));
endfunc;
function abcdefghone(x);
  return (x);
endfunc;
function abcdefghtwo(x);
  return (-x);
endfunc;
function shout(s $) $ 40;
  return (trim(s) || '!');
endfunc;
PROG
"$qk" store --library d="$dir/lib" --outcat d.chain.p "$dir/chain.qk" >/dev/null 2>&1
printf 'length d $ 40;\na = twice(3); b = fact(5); c = abcdefghone(1) + abcdefghtwo(5); d = shout(\x27yo\x27);\nput a= b= c= d=;\n' >"$dir/chaincalls.qk"
check chainrun 0 "a=8 b=120 c=-4 d=yo!" run --library d="$dir/lib" --cmplib d.chain "$dir/chaincalls.qk"
{ echo "options cmplib=d.chain;"; echo "proc zund;"; cat "$dir/chaincalls.qk"; echo "run;"; } >"$dir/chain.qk"
run chain
has chain "a=8 b=120 c=-4 d=yo!"
check chainlib 0 "Package P
FUNCTION twice(x)
FUNCTION helper(x)
FUNCTION fact(n)
FUNCTION abcdefghone(x)
FUNCTION abcdefghtwo(x)
FUNCTION shout(s)
Entry ABCDEFG1.CMPSUB V701
Entry ABCDEFGH.CMPSUB V701
Entry FACT.CMPSUB V701
Entry HELPER.CMPSUB V701
Entry SHOUT.CMPSUB V701
Entry TWICE.CMPSUB V701" lib --library d="$dir/lib" d.chain

# DELETEFUNC with both storage kinds (the default): the function leaves the
# catalog package of the OUTLIB= name (its FUNDCL entry rewritten, its
# CMPSUB entry deleted); no data set is made for it.  (The re-store above
# left sq the package's only function and deleted the others' entries.)
printf 'options cmplib=d.fcat;\nproc zund outlib=d.fcat.maths;\n  deletefunc sq;\nrun;\n' >"$dir/del.qk"
run del
status del 0
count del "NOTE: d.fcat.maths: the function sq was deleted. [167/4010]" 1
check afterdel 0 "Package MATHS" lib --library d="$dir/lib" d.fcat
[ "$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$datasets\" WHERE \"MEMBER\" = 'FCAT'")" = 0 ] ||
  { echo "FAIL (del): a data set was made"; fails=$((fails + 1)); }


# A FUNCTION's LABEL= is its label in the FUNDCL entry (it was dropped).
printf "function half(x) label='halves its argument';\n  return (x / 2);\nendfunc;\n" >"$dir/label.qk"
"$qk" store --library d="$dir/lib" --outcat d.lcat.pkg "$dir/label.qk" >/dev/null 2>&1
label=$(sqlite3 "$db" "SELECT CAST(substr(data, 9) AS TEXT) FROM \"qk\$catrecord\" WHERE catalog = 'LCAT' AND type = 'FUNDCL'")
[[ "$label" == *'<t name="Label">halves its argument</t>'* ]] ||
  { echo "FAIL (label): $label"; fails=$((fails + 1)); }

exit $((fails > 0))
