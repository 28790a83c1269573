#!/usr/bin/env bash
# MODEL= naming stored programs: a program store data set (LIB.DS reads its
# program MODEL, LIB.DS.PROGRAM any program it holds by name), a model
# document and a binary catalog entry.  Each program comes before the
# step's own statements, in the order MODEL= names them; a stored program
# of executable statements only runs in a step of MODEL= alone; a data set
# without the program is an error that names the program and the data set
# (166/323); a program read says so (166/328), one with a record it cannot
# use names the record's kind (166/326, 327, 276, 646).
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

storeit() { # OPTIONS... FILE
  timeout 60 "$qk" store --library d="$dir/lib" "$@" >"$dir/store.out" 2>&1 ||
    { echo "FAIL (store $*):"; cat "$dir/store.out"; fails=$((fails + 1)); }
}
printf "x = 3;\ny = x * 2;\nput 'model ' y=;\n" >"$dir/m.qk"
printf "length w \$ 8;\nw = 'declared';\nput 'pr2 ' w=;\n" >"$dir/p2.qk"
storeit --outlib d.progs --program model "$dir/m.qk"
storeit --outlib d.progs --program pr2 "$dir/p2.qk"
storeit --outlib d.other --program pr1 "$dir/m.qk"
storeit --outcat d.cat --document doc1 "$dir/p2.qk"
storeit --outcat d.cat --program bin1 "$dir/m.qk"
cat >"$dir/load.qk" <<'JOB'
proc zund model=d.progs;
run;
proc zund model=d.other;
run;
JOB
run load
status load 1
has load "model  y=6"
has load "NOTE: d.progs: the stored program MODEL was read. [166/328]"
has load "ERROR: The data set d.other holds no program records of the key M.MODEL. [166/323]"

# One order for every kind of stored program: before the step's own
# statements, in the order of the list.
cat >"$dir/order.qk" <<'JOB'
proc zund model=d.progs;
  put 'own 1';
run;
proc zund model=d.cat.doc1;
  put 'own 2';
run;
proc zund model=d.cat.bin1;
  put 'own 3';
run;
proc zund model=(d.progs.pr2 d.other.pr1 d.cat.doc1);
  put 'own 4';
run;
JOB
run order
status order 0
got=$(grep -E "^(own|model|pr2) " "$dir/order.out" | tr '\n' '|')
want="model  y=6|own 1|pr2  w=declared|own 2|model  y=6|own 3|pr2  w=declared|model  y=6|pr2  w=declared|own 4|"
[ "$got" = "$want" ] || fail order "the order of the lines is $got"
has order "NOTE: d.other: the stored program PR1 was read. [166/328]"

# The loaded program and the step's own statements make one program: no
# RUN or RESET comes between them, so the own statements read what the
# loaded ones computed and the step's options (OUT=) hold for both.
cat >"$dir/one.qk" <<'JOB'
proc zund model=d.progs out=d.o;
  z = y + 1;
  put 'own ' z=;
run;
JOB
run one
status one 0
has one "own  z=7"
row=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT x, y, z FROM o")
[ "$row" = "3.0|6.0|7.0" ] || fail one "the OUT= row is $row"

# LIB.DS.PROGRAM that the store does not hold names a catalog entry.
cat >"$dir/absent.qk" <<'JOB'
proc zund model=d.progs.nosuch;
  put 'own';
run;
JOB
run absent
status absent 1
has absent "ERROR: The stored program progs.nosuch (type MODEL) could not be loaded. [166/57]"
hasnot absent "own"

# Damaged records of a stored program: each names what it could not use
# (a symbol 166/326, a statement 166/327, a SUBMIT line over 255 bytes
# 166/276, an array's elements 166/646), then the program is not read
# (166/329) and none of it runs.
printf "array a[2] (1 2);\nx = 3;\ny = x * 2 + a[2];\nput 'damaged ' y=;\n" >"$dir/dmg.qk"
storeit --outlib d.dmg --program model "$dir/dmg.qk"
printf "proc zund model=d.dmg;\nrun;\n" >"$dir/dmgjob.qk"
long=$(printf 'a%.0s' $(seq 256))
for c in "sym|Value = '<L n=\"Symbol\"></L>'|Type = 'Symbol' AND Name = 'x'|d.dmg: a symbol record of the key M.MODEL could not be used. [166/326]" \
         "stmt|Subtype = 'Declarative', NValue = 1|ltrim(Value, char(10)) = 'x = 3 ;'|d.dmg: a statement record of the program MODEL could not be used. [166/327]" \
         "line|Name = 'SUBMITSR', Value = '$long'|ltrim(Value, char(10)) = 'x = 3 ;'|A line of a SUBMIT block in a stored program is longer than 255 bytes. [166/276]" \
         "arr|Value = '<L n=\"Array\"><S'|Type = 'Array'|d.dmg: the element list of an array record of the key M.MODEL could not be used. [166/646]"; do
  IFS='|' read -r name set where said <<<"$c"
  rm -rf "$dir/$name"
  cp -r "$dir/lib" "$dir/$name"
  sqlite3 "$dir/$name/qklibrary.sqlite" "UPDATE dmg SET $set WHERE $where"
  timeout 120 "$qk" job --library d="$dir/$name" "$dir/dmgjob.qk" >"$dir/$name.out" 2>&1
  echo $? >"$dir/$name.rc"
  status "$name" 1
  has "$name" "ERROR: $said"
  has "$name" "ERROR: d.dmg: the stored program M.MODEL could not be read. [166/329]"
  hasnot "$name" "damaged "
done
# A SUBMIT block's line of 255 bytes is still taken (and runs as a
# statement of the program).
cp -r "$dir/lib" "$dir/line255"
sqlite3 "$dir/line255/qklibrary.sqlite" \
  "UPDATE dmg SET Name = 'SUBMITSR', Value = 'x = 3' || printf('%*s', 249, '') || ';' WHERE ltrim(Value, char(10)) = 'x = 3 ;'"
timeout 120 "$qk" job --library d="$dir/line255" "$dir/dmgjob.qk" >"$dir/line255.out" 2>&1
echo $? >"$dir/line255.rc"
status line255 0
has line255 "damaged  y=8"

exit $((fails > 0))
