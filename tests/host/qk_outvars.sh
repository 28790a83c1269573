#!/usr/bin/env bash
# OUT= variables: each variable of the program becomes a variable of the
# data set under a valid name (cut to 32 bytes, 8 under VALIDVARNAME=V6,
# characters a name may not hold replaced), with its label and format; a
# matrix gives one variable per element (its name and the element's
# number); automatic variables only when the program uses them.  The data
# sets are read back with DATA=.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/wide.qk" <<'JOB'
proc zund out=d.wide;
  abcdefghijklmnopqrstuvwxyz_abcdefghijklmn = 5;
  array q[3] / nosymbols;
  q[1] = 1.5; q[2] = 2; q[3] = 3;
  length c $ 12;
  c = 'hello';
  label c = 'Greeting text';
  format w 8.2;
  w = 3.14159;
  'my var'n = 7;
run;
proc zund data=d.wide;
  length c $ 12;
  put abcdefghijklmnopqrstuvwxyz_abcde= q1= q2= q3=;
  put c= w= my_var=;
run;
JOB
run wide
status wide 0
has wide "NOTE: The variable name abcdefghijklmnopqrstuvwxyz_abcdefghijklmn is cut to 32 bytes. [167/321]"
has wide "NOTE: The variable name my var is not a valid data-set variable name: its first 6 bytes become my_var. [167/320]"
has wide "abcdefghijklmnopqrstuvwxyz_abcde=5 q1=1.5 q2=2 q3=3"
# w comes from DATA= with its column's format 8.2.
has wide "c=hello w=    3.14 my_var=7"
got=$(sqlite3 "$db" "SELECT group_concat(name, ' ') FROM pragma_table_info('wide')")
[ "$got" = "abcdefghijklmnopqrstuvwxyz_abcde q1 q2 q3 c w my_var" ] || fail wide "columns: $got"
got=$(sqlite3 "$db" "SELECT group_concat(name || ':' || label || ':' || format, ' ') FROM \"qk\$columns\" WHERE dataset = 'wide'")
[ "$got" = "c:Greeting text: w::8.2" ] || fail wide "labels and formats: $got"

# Edge cases, one job: a 120-element matrix under the 8-byte name rule
# (base name of 5 bytes, elements 1 to 120); _N_ written only by the step
# that uses it; a variable DROP names, none; a matrix element whose name
# the program also gives a variable, once (the variable first).
cat >"$dir/edges.qk" <<'JOB'
options validvarname=v6;
proc zund out=d.six;
  array longname[120] / nosymbols;
  do i = 1 to 120; longname[i] = i; end;
run;
options validvarname=v7;
proc zund out=d.auto;
  x = 1;
  put _n_=;
run;
proc zund out=d.noauto;
  x = 1;
  drop tmp;
  tmp = 2;
run;
proc zund out=d.clash;
  m2 = 9;
  array m[3] / nosymbols;
  m[2] = 4;
run;
JOB
run edges
status edges 0
has edges "NOTE: The variable name longname is cut to 5 bytes. [167/321]"
got=$(sqlite3 "$db" "SELECT count(*), min(name), max(length(name)) FROM pragma_table_info('six') WHERE name LIKE 'longn%'")
[ "$got" = "120|longn1|8" ] || fail edges "matrix under the 8-byte rule: $got"
got=$(sqlite3 "$db" "SELECT longn1, longn120, i FROM six")
[ "$got" = "1.0|120.0|121.0" ] || fail edges "matrix values: $got"
for t in auto:_N_,x noauto:x clash:m2,m1,m3; do
  got=$(sqlite3 "$db" "SELECT group_concat(name) FROM pragma_table_info('${t%%:*}')")
  [ "$got" = "${t#*:}" ] || fail edges "columns of ${t%%:*}: $got"
done
got=$(sqlite3 "$db" "SELECT m2 FROM clash")
[ "$got" = "9.0" ] || fail edges "the variable m2 was not the one written: $got"

[ "$fails" -eq 0 ] || exit 1
echo "qk_outvars: all cases passed"
