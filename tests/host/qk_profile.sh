#!/usr/bin/env bash
# qk run --profile and PROFILE: the rows of the profile data set, read back
# with the sqlite3 tool (times vary, so only names, texts, counts and the
# program's percentage are compared), the print of WORK._QKPGMTIME_ after
# the runs, two processes appending to one data set, and profile names that
# cannot be used.
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
mkdir "$dir/lib"
db="$dir/lib/qklibrary.sqlite"

check() { # what expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    diff <(echo "$2") <(echo "$3") | head -20
    fails=$((fails + 1))
  fi
}
q() { sqlite3 "$db" "$1"; }

# A 71-byte statement text (cut to 61 bytes and "..."), a 64-byte one
# (whole), and one whose 61st and 62nd bytes are one character (cut before
# it).
long=$(printf ' + 1%.0s' {1..16})
whole=$(printf ' + 1%.0s' {1..14})
aaa=$(printf 'a%.0s' {1..55})
cat >"$dir/prog.qk" <<PROGRAM
function fact(n);
  if n <= 1 then return(1);
  return(n * fact(n - 1));
endsub;
function sq(v);
  return(v * v);
endsub;
function never(v);
  return(v);
endsub;
array a[3] (1 2 3);
y = 0;
do i = 1 to 5;
  y = y + sq(i);
end;
z = mean(1, 2, 3);
f = fact(4);
x = 1${long};
xy = 1${whole};
c = '${aaa}é';
PROGRAM

out=$("$qk" run --runs 3 --threads 4 --library pl="$dir/lib" --profile pl.prof "$dir/prog.qk" 2>&1)
check "run with --profile" "" "$out"
check "program row" "main|3.0|100.0" "$(q "SELECT Name, Count, PCT_TIME FROM prof WHERE Desc = 'Program Execution Time'")"
check "statement rows" "y = 0 ;|Y|3.0
do i = 1 to 5 ;|Y|15.0
y = y + sq ( i ) ;|Y|15.0
end ;|N|
z = mean ( 1 , 2 , 3 ) ;|Y|3.0
f = fact ( 4 ) ;|Y|3.0
x = 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1...|Y|3.0
xy = 1${whole} ;|Y|3.0
c = '${aaa}...|Y|3.0" \
  "$(q "SELECT Text, Exec, Count FROM prof WHERE Name = '' AND Desc = '' ORDER BY rowid")"
check "no numbers on END" "null null null" "$(q "SELECT typeof(TOT_TIME) || ' ' || typeof(AVG_TIME) || ' ' || typeof(PCT_TIME) FROM prof WHERE Text = 'end ;'")"
check "no ARRAY row" "0" "$(q "SELECT count(*) FROM prof WHERE Text LIKE 'array%'")"
check "function rows" "fact|Function Execution Time|3.0
sq|Function Execution Time|15.0" \
  "$(q "SELECT Name, Desc, Count FROM prof WHERE Desc LIKE 'Function%' ORDER BY rowid")"
check "statements of a function" "function sq ( v ) ;|N|
return ( v * v ) ;|Y|15.0
endsub ;|N|" "$(q "SELECT Text, Exec, Count FROM prof WHERE Name = 'sq' AND Desc = '' ORDER BY rowid")"
check "a function never called" "0" "$(q "SELECT count(*) FROM prof WHERE Name = 'never'")"
check "host function" "MEAN|Y|3.0" "$(q "SELECT Text, Exec, Count FROM prof WHERE Desc = 'QOR Function'")"
check "labels and format" "Stnum|Statement Number|
DTNum|Date/Time Program Executed|DATETIME19.2" \
  "$(q "SELECT name, label, format FROM \"qk\$columns\" WHERE dataset = 'PROF' AND name IN ('Stnum', 'DTNum') ORDER BY position")"

# Two processes appending at once: every row of both is kept.
rows=$(q "SELECT count(*) FROM prof")
"$qk" run --library pl="$dir/lib" --profile pl.prof "$dir/prog.qk" >/dev/null 2>&1 &
"$qk" run --library pl="$dir/lib" --profile pl.prof "$dir/prog.qk" >/dev/null 2>&1
wait
check "two processes append" "$((rows * 3)) 3" "$(q "SELECT count(*) FROM prof") $(q "SELECT count(*) FROM prof WHERE Name = 'main'")"

# PROFILE alone: the rows are printed from WORK after the runs (the times
# left out here).
printf 'x = 1;\nput x=;\n' >"$dir/small.qk"
out=$("$qk" run --runs 2 --options PROFILE "$dir/small.qk" 2>&1 |
  sed 's/TOT_TIME=[^ ]* //; s/AVG_TIME=[^ ]* //; s/ PCT_TIME=[^ ]* DTNum=.*//')
check "PROFILE prints WORK._QKPGMTIME_" "x=1
x=1
Stnum=. Name=main Desc=Program Execution Time Text= Exec= Count=2
Stnum=1 Name= Desc= Text=x = 1 ; Exec=Y Count=2
Stnum=2 Name= Desc= Text=put x = ; Exec=Y Count=2" "$out"

# Straight-line arithmetic runs as one block timed statement by statement;
# a block that fails its test (a division by zero, a missing input) runs
# its checked code instead, and each statement still counts once a run.
printf 'a = 2; b = a - 2; c = a / b; d = c + 1;\ne = .; f = e * 2; g = f + a;\nh = a * 3; i = h + a;\n' >"$dir/blocks.qk"
out=$("$qk" run --runs 2 --options PROFILE "$dir/blocks.qk" 2>&1 | grep '^Stnum' |
  sed 's/TOT_TIME=[^ ]* //; s/AVG_TIME=[^ ]* //; s/ PCT_TIME=[^ ]* DTNum=.*//')
check "PROFILE of blocks" "Stnum=. Name=main Desc=Program Execution Time Text= Exec= Count=2
Stnum=1 Name= Desc= Text=a = 2 ; Exec=Y Count=2
Stnum=2 Name= Desc= Text=b = a - 2 ; Exec=Y Count=2
Stnum=3 Name= Desc= Text=c = a / b ; Exec=Y Count=2
Stnum=4 Name= Desc= Text=d = c + 1 ; Exec=Y Count=2
Stnum=5 Name= Desc= Text=e = . ; Exec=Y Count=2
Stnum=6 Name= Desc= Text=f = e * 2 ; Exec=Y Count=2
Stnum=7 Name= Desc= Text=g = f + a ; Exec=Y Count=2
Stnum=8 Name= Desc= Text=h = a * 3 ; Exec=Y Count=2
Stnum=9 Name= Desc= Text=i = h + a ; Exec=Y Count=2" "$out"

# A profile that cannot be kept warns with its name; the run still succeeds.
out=$("$qk" run --profile nolib.prof "$dir/small.qk" 2>&1)
code=$?
check "unusable library" "x=1
WARNING: The profile data set nolib.prof could not be written; the profile is not kept. 0" "$out $code"
out=$("$qk" run --profile 'a.b"c' "$dir/small.qk" 2>&1 | head -1)
code=$("$qk" run --profile 'a.b"c' "$dir/small.qk" >/dev/null 2>&1; echo $?)
check "bad profile name" "qk: run: --profile takes LIB.DS (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with a digit nor with sqlite_), not 'a.b\"c' 64" "$out $code"

if [ $fails -gt 0 ]; then
  echo "$fails case(s) failed"
  exit 1
fi
echo "all cases passed"
