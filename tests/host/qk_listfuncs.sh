#!/usr/bin/env bash
# qk job: the LISTFUNCS table of a ZUND step (columns Name, Type, RType,
# Prototype; an empty row after each routine, an OUTARGS row and another
# empty row after one with output arguments) for the routines a step
# defines and those it reads through CMPLIB= and INLIB=, the header alone
# when it knows none; and the exit status of a job whose CMPLIB= list is
# refused: the step fails, the job exits 1.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/define.qk" <<'JOB'
proc zund outlib=d.funcs.pkg listfuncs;
  function sq(x);
    return (x * x);
  endfunc;
  function greet(s $) $ 20;
    return ('hi ' || s);
  endfunc;
  subroutine split(x, hi, lo);
    outargs hi, lo;
    hi = floor(x);
    lo = x - hi;
  endsub;
  subroutine bump(arr[*], w[3]);
    outargs arr;
    arr[1] = arr[1] + w[1];
  endsub;
  subroutine nothing();
  endsub;
run;
JOB
run define
status define 0
# The table as the step prints it, between the title and the step's note.
table() { sed -n '/^Functions and Subroutines \[167\/255\]$/,/^NOTE: Step/p' "$dir/$1.out" | sed '$d'; }
want="Functions and Subroutines [167/255]
Name [167/256]  Type [167/257]   RType [167/258]  Prototype [167/259]
sq              ZUND Function    Num              sq( x );

greet           ZUND Function    Char             greet( s \$ 32 );

split           ZUND Subroutine  Void             split( x, hi, lo );

                                                  OUTARGS  hi,lo;

bump            ZUND Subroutine  Void             bump( arr[], w[3] );

                                                  OUTARGS  arr;

nothing         ZUND Subroutine  Void             nothing( );"
got=$(table define)
[ "$got" = "$want" ] || { fail define "LISTFUNCS table"; diff <(echo "$want") <(echo "$got"); }

# Read through CMPLIB= and INLIB=: the package's routines, then the step's
# own (a matrix argument read from a package shows no extent).
cat >"$dir/cmplib.qk" <<'JOB'
options cmplib=d.funcs;
proc zund listfuncs;
  function own(y);
    return (y + 1);
  endfunc;
  a = own(sq(3));
  put a=;
run;
JOB
run cmplib
status cmplib 0
has cmplib "a=10"
has cmplib "bump            ZUND Subroutine  Void             bump( arr[], w[] );"
got=$(table cmplib | grep "ZUND" | tail -1)
[ "$got" = "own             ZUND Function    Num              own( y );" ] || fail cmplib "the step's own routine last: $got"
cat >"$dir/inlib.qk" <<'JOB'
proc zund inlib=d.funcs listfuncs;
  call split(2.5, h, l);
  put h= l=;
run;
JOB
run inlib
status inlib 0
has inlib "h=2 l=0.5"
count inlib "split           ZUND Subroutine  Void             split( x, hi, lo );" 1
count inlib "                                                  OUTARGS  hi,lo;" 1
# A step that knows no routine: the title and the header alone.
printf 'proc zund listfuncs;\n  x = 1;\nrun;\n' >"$dir/none.qk"
run none
status none 0
got=$(table none)
[ "$got" = "Functions and Subroutines [167/255]
Name [167/256]  Type [167/257]  RType [167/258]  Prototype [167/259]" ] || fail none "table of a step without routines: $got"

# A CMPLIB= range the list refuses fails its step (exit 1, not 2); the
# steps after it run.
cat >"$dir/range.qk" <<'JOB'
options cmplib=(work.f1-work.f300);
proc zund;
  x = 1;
run;
options cmplib=(work.f1-work.f3);
proc zund;
  put 'after the range';
run;
JOB
run range
status range 1
has range "ERROR: A library list or range holds more than 256 members. [166/125]"
count range "NOTE: Step 1 (ZUND) ended with return code 0." 0
has range "after the range"
has range "NOTE: Step 2 (ZUND) ended with return code 0."

[ "$fails" = 0 ] && echo "qk listfuncs: all cases passed"
exit $((fails > 0))
