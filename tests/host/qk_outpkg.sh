#!/usr/bin/env bash
# The output package of OUTLIB=, COPYFUNC and CONVERT: a data set that is
# there and is no package data set (a table another tool made) is refused
# with 166/682 before anything is written, and stays as it was; a data set
# not there yet, or one holding other packages, takes the package (also
# with CMPMODEL=XML).
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

sqlite3 "$db" "CREATE TABLE plain(a TEXT, b REAL); INSERT INTO plain VALUES ('keep me', 1);"
plain() { # NAME: the foreign table holds its one row and its two columns
  local got
  got=$(sqlite3 "$db" "SELECT group_concat(a || '|' || b), (SELECT count(*) FROM pragma_table_info('plain')) FROM plain")
  [ "$got" = "keep me|1.0|2" ] || fail "$1" "the table plain now holds: $got"
}

for mode in default xml; do
  opts=""
  [ "$mode" = default ] || opts="options cmpmodel=$mode;"
  cat >"$dir/new$mode.qk" <<JOB
$opts
proc zund outlib=d.funcs$mode.one;
  function cube(x);
    return (x * x * x);
  endfunc;
run;
proc zund outlib=d.funcs$mode.two;
  function sq(x);
    return (x * x);
  endfunc;
run;
options cmplib=d.funcs$mode;
proc zund;
  a = cube(2) + sq(3);
  put a=;
run;
JOB
  run "new$mode"
  status "new$mode" 0
  has "new$mode" "a=17"
  got=$(sqlite3 "$db" "SELECT group_concat(_Key_, ' ') FROM (SELECT _Key_ FROM funcs$mode WHERE Type = 'Header' AND Subtype = 'Package' ORDER BY 1)")
  [ "$got" = "ONE TWO" ] || fail "new$mode" "package headers: $got"

  cat >"$dir/outlib$mode.qk" <<JOB
$opts
proc zund outlib=d.plain.pkg;
  function cube(x);
    return (x * x * x);
  endfunc;
run;
JOB
  run "outlib$mode"
  status "outlib$mode" 1
  has "outlib$mode" "ERROR: The output package d.plain.pkg cannot be written: its data set cannot be read as a package data set. [166/682]"
  plain "outlib$mode"

  cat >"$dir/copy$mode.qk" <<JOB
$opts
proc zund;
  copyfunc outpackage=d.plain.cp package=d.funcs$mode.one;
run;
proc zund;
  copyfunc outfunction=d.plain.cp.cube function=d.funcs$mode.one.cube;
run;
JOB
  run "copy$mode"
  status "copy$mode" 1
  count "copy$mode" "ERROR: The output package d.plain.cp cannot be written: its data set cannot be read as a package data set. [166/682]" 2
  hasnot "copy$mode" "COPYFUNC copied"
  plain "copy$mode"
done

# CONVERT into the table: refused before the catalog package is read.
printf 'function sq(x);\n  return (x * x);\nendfunc;\n' >"$dir/catfuncs.qk"
timeout 120 "$qk" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/catfuncs.qk" >"$dir/catstore.out" 2>&1 ||
  fail catstore "qk store --outcat failed"
printf 'proc zund;\n  convert outlib=d.plain.conv package=d.fcat.maths;\nrun;\n' >"$dir/convert.qk"
run convert
status convert 1
has convert "ERROR: The output package d.plain.conv cannot be written: its data set cannot be read as a package data set. [166/682]"
hasnot convert "was converted"
plain convert

exit $((fails > 0))
