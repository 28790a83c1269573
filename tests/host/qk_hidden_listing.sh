#!/usr/bin/env bash
# A function stored with ENCRYPT or HIDE is never listed by a later step
# that calls it (LISTPROG, LISTCODE): it runs, its statements stay unseen.
# Copied by COPYFUNC into another package it stays encoded there: no row of
# the copy holds its text in clear.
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

  cat >"$dir/copy$opt.qk" <<JOB
proc zund;
  copyfunc outpackage=d.copies.$opt package=d.funcs.$opt;
run;
options cmplib=d.copies;
proc zund listprog listcode;
  y = secret(2);
  put y=;
run;
JOB
  run "copy$opt"
  status "copy$opt" 0
  has "copy$opt" "y=8434"
  hasnot "copy$opt" "4217"
  rows=$(sqlite3 "$dir/lib/qklibrary.sqlite" \
    "SELECT count(*), sum(typeof(Encoded) = 'real' AND Encoded > 0), sum(instr(Value, '4217') > 0) FROM copies
     WHERE _Key_ = upper('F.$opt.secret') AND Type = 'Statement Source'")
  [ "$rows" = "3|3|0" ] || fail "copy$opt" "the copy's statement rows (count|encoded|in clear) are $rows"
  hdr=$(sqlite3 "$dir/lib/qklibrary.sqlite" \
    "SELECT instr(Value, '<N n=\"Obfuscate\">1</N>') > 0 FROM copies WHERE _Key_ = upper('F.$opt.secret') AND Type = 'Header'")
  [ "$hdr" = "1" ] || fail "copy$opt" "the copy's header does not say it is encoded: $hdr"
done

exit $((fails > 0))
