#!/usr/bin/env bash
# qk job: the enumeration constants of a PROTO package that a ZUND step's
# CMPLIB= loads are macro variables of the session, read with SYMGET, also
# through a one-level CMPLIB= item (a data set of WORK) and in later steps;
# an unset name is blank with the invalid-argument error; under qk run no
# macro variable is set.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/enum.qk" <<'JOB'
proc proto package=d.src.pkg;
  enum colors {RED, GREEN = 5, BLUE};
  double addone(double x);
run;
proc proto package=work.protos.more;
  enum sizes {SMALL = -2, LARGE = 40};
  double addtwo(double x);
run;
options cmplib=d.src;
proc zund;
  g = symget('GREEN'); b = symget('blue'); n = symget('NOPE');
  put 'two levels ' g= b= n=;
run;
options cmplib=protos;
proc zund;
  s = symget('SMALL'); l = symget('large '); g = symget('GREEN');
  put 'one level ' s= l= g=;
run;
JOB
run enum
status enum 2
has enum "two levels  g=5 b=6 n= "
has enum "one level  s=-2 l=40 g=5"
count enum "    1     (11:44)    n = SYMGET( \"NOPE\" )" 1

printf "g = symget('GREEN');\nput 'run ' g=;\n" >"$dir/plain.qk"
timeout 60 "$qk" run "$dir/plain.qk" >"$dir/plain.out" 2>&1
has plain "run  g= "
has plain "ERROR: An invalid argument is used in the function call in function 'SYMGET' in statement number 1 at line 1 column 1."

exit $((fails > 0))
