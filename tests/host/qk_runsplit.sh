#!/usr/bin/env bash
# qk job: a host procedure (the session test client) runs a program once
# per observation of a data set through the split run entries: prepare,
# a parameter set, call, finish, write.  The parameter reaches every run,
# _N_ counts each observation once, _LIST_ prints the PDV of the one
# observation that sets it, a run that ends with a nonzero code (ABORT)
# writes no row and its code is reported; then the report of each return
# code 1-7 (7 has none).
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/split.qk" <<'JOB'
proc zund out=d.three;
  do x = 1 to 4;
    output;
  end;
run;
proc qksess;
  new;
  push 'y = x * p; _list_ = (x = 2); put x= y= _n_=; if x = 3 then abort;';
  push ';_q_U_i_T_;';
  rundata d.three d.scaled p=10;
  rcmsg 1;
  rcmsg 2;
  rcmsg 3;
  rcmsg 4;
  rcmsg 5;
  rcmsg 6;
  rcmsg 7;
run;
JOB
run split
status split 1  # the reports are ERROR lines of a QKSESS step: the step failed
want="x=1 y=10 _N_=1
observation 1: code 0
x=2 y=20 _N_=2
Program Data Vector [167/106]
--- Listing of Program Data Vector (4 lines) --- [167/35]
_LIST_:          1    _N_:             2    p:              10    x:               2    y:              20
observation 2: code 0
x=3 y=30 _N_=3
ERROR: ABORT ended the run in statement number 5 at line 1 column 60.
observation 3: code 4
ERROR: The program run ended with return code 4. [167/30]
x=4 y=40 _N_=4
observation 4: code 0
WARNING: The program run was ended early (return code 1). [167/27]
WARNING: The program run ended with return code 2. [167/28]
ERROR: The program run ended with return code 3: no further observations are run. [167/29]
ERROR: The program run ended with return code 4. [167/30]
ERROR: The program cannot run: its compile failed (return code 5). [167/31]
ERROR: The program ended with an error. [167/4]
NOTE: Step 2 (QKSESS) ended with return code 0."
got=$(sed -n '/^push \[;_q_U_i_T_;\]/,$p' "$dir/split.out" | sed 1d)
[ "$got" = "$want" ] || { fail split "split runs"; diff <(echo "$want") <(echo "$got"); }
rows=$("$qk" print --library d="$dir/lib" d.scaled 2>&1)
# The automatic variables the program uses (_N_ in the PUT, _LIST_
# assigned) are written too.
want="_N_=1 _LIST_=0 y=10 x=1 p=10
_N_=2 _LIST_=1 y=20 x=2 p=10
_N_=4 _LIST_=0 y=40 x=4 p=10"
[ "$rows" = "$want" ] || { echo "FAIL (rows written): $rows"; fails=$((fails + 1)); }

[ "$fails" -eq 0 ] || exit 1
echo "qk_runsplit: all cases passed"
