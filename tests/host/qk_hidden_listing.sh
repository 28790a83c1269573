#!/usr/bin/env bash
# A function stored with ENCRYPT or HIDE is never listed by a later step
# that calls it (LISTPROG, LISTCODE): it runs, its statements stay unseen.
# Copied by COPYFUNC into another package, or a hidden catalog function
# converted by CONVERT into a data-set package, it stays encoded there: no
# row of the copy holds its text in clear.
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

# A hidden body of a catalog package (its CMPSUB entry of the hidden
# version) converted into a data-set package stays encoded there, and
# is not listed by a step that calls it.
printf 'function secret(x);\n  return (x * 4217);\nendfunc;\n' >"$dir/catfuncs.qk"
timeout 120 "$qk" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/catfuncs.qk" >"$dir/catstore.out" 2>&1 ||
  fail catstore "qk store --outcat failed"
sqlite3 "$dir/lib/qklibrary.sqlite" "UPDATE \"qk\$catentry\" SET version = 'V802' WHERE name = 'SECRET' AND type = 'CMPSUB'"
cat >"$dir/convert.qk" <<'JOB'
proc zund;
  convert outlib=d.conv.maths package=d.fcat.maths;
run;
options cmplib=d.conv;
proc zund listprog listcode;
  y = secret(3);
  put y=;
run;
JOB
run convert
status convert 0
has convert "y=12651"
hasnot convert "4217"
rows=$(sqlite3 "$dir/lib/qklibrary.sqlite" \
  "SELECT count(*), sum(typeof(Encoded) = 'real' AND Encoded > 0), sum(instr(Value, '4217') > 0) FROM conv
   WHERE _Key_ = 'F.MATHS.SECRET' AND Type = 'Statement Source'")
[ "$rows" = "3|3|0" ] || fail convert "the converted statement rows (count|encoded|in clear) are $rows"
hdr=$(sqlite3 "$dir/lib/qklibrary.sqlite" \
  "SELECT instr(Value, '<N n=\"Obfuscate\">1</N>') > 0 FROM conv WHERE _Key_ = 'F.MATHS.SECRET' AND Type = 'Header'")
[ "$hdr" = "1" ] || fail convert "the converted header does not say it is encoded: $hdr"

exit $((fails > 0))
