#!/usr/bin/env bash
# A function stored with ENCRYPT or HIDE is never listed by a later step
# that calls it (LISTPROG, LISTCODE): it runs, its statements stay unseen.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

for opt in encrypt hide; do
  cat >"$dir/$opt.qk" <<JOB
proc zund outlib=d.funcs.$opt $opt;
  function secret(x);
    return (x * 4217);
  endfunc;
run;
options cmplib=d.funcs;
proc zund listprog listcode;
  y = secret(1);
  put y=;
run;
JOB
  run "$opt"
  status "$opt" 0
  has "$opt" "y=4217"
  hasnot "$opt" "4217;"
  hasnot "$opt" "x 4217"
  hasnot "$opt" "function secret"
done

exit $((fails > 0))
