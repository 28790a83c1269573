#!/usr/bin/env bash
# Programs kept as binary entries of a library's catalog: qk store --outcat
# writes one (hidden with --hide), qk lib lists the catalog, and a later
# job's MODEL= loads it without its source and runs it with the output of
# the source.  A missing entry, a type that is no program's and an entry
# damaged on disk are refused with their messages; FUNCTION blocks are not
# stored as a program entry.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/prog.qk" <<'PROG'
array m[2,3] (1 2 3 4 5 6);
length w $ 8;
t = 0;
do i = 1, 3, 5 to 9 by 2;
  t = t + i;
end;
n = 0;
do until (n >= 4);
  n = n + 1;
end;
k = 0;
do j = 1 to 10 while (k < 20);
  k = k + j;
end;
select (n);
  when (4) w = 'four';
  otherwise w = 'other';
end;
if t > 100 then goto skip;
q = m[2,3] * t;
skip: r = round(sqrt(q), 0.01);
put t= n= k= j= w= q= r=;
PROG
source_out=$("$qk" run "$dir/prog.qk" 2>&1)

check() { # NAME WANT-STATUS WANT-OUTPUT qk-arguments...
  local name=$1 want=$2 text=$3 out got
  shift 3
  out=$(timeout 120 "$qk" "$@" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || [ "$out" != "$text" ]; then
    echo "FAIL ($name): exit $got, expected $want"
    diff <(echo "$text") <(echo "$out") | head -10
    fails=$((fails + 1))
  fi
}
# Each store ends saying what was stored (the catalog listing follows).
check store 0 "NOTE: The catalog entry models.prog (type MODEL) was stored. [166/74]
Entry PROG.MODEL V701" store --library d="$dir/lib" --outcat d.models --program prog "$dir/prog.qk"
check hide 0 "NOTE: The catalog entry models.hid (type MODEL) was stored. [166/74]
Entry HID.MODEL V802
Entry PROG.MODEL V701" store --library d="$dir/lib" --outcat d.models --program hid.model --hide "$dir/prog.qk"
check lib 0 "Entry HID.MODEL V802
Entry PROG.MODEL V701" lib --library d="$dir/lib" d.models
# Entries of both program types, listed by name and type.
check cmpsub 0 "NOTE: The catalog entry subs.prog (type CMPSUB) was stored. [166/74]
Entry PROG.CMPSUB V701" store --library d="$dir/lib" --outcat d.subs --program prog.cmpsub "$dir/prog.qk"
check subs 0 "NOTE: The catalog entry subs.prog (type MODEL) was stored. [166/74]
Entry PROG.CMPSUB V701
Entry PROG.MODEL V701" store --library d="$dir/lib" --outcat d.subs --program prog "$dir/prog.qk"
# A data set and a catalog of one name: both are listed.
check outlib 0 "" store --library d="$dir/lib" --outlib d.models --program p1 "$dir/prog.qk"
"$qk" lib --library d="$dir/lib" d.models >"$dir/both.out" 2>&1
grep -qxF "Entry PROG.MODEL V701" "$dir/both.out" && [ "$(head -1 "$dir/both.out")" != "Entry HID.MODEL V802" ] ||
  { echo "FAIL (both): $(cat "$dir/both.out")"; fails=$((fails + 1)); }
# Usage errors and refusals leave the catalog as it was.
"$qk" store --library d="$dir/lib" --outcat d.models --program prog.source "$dir/prog.qk" >"$dir/type.out" 2>&1
[ $? = 64 ] && [ "$(head -1 "$dir/type.out")" = "qk: store: the entry type is MODEL or CMPSUB, not 'prog.source'" ] ||
  { echo "FAIL (type): $(cat "$dir/type.out")"; fails=$((fails + 1)); }
cat >"$dir/fn.qk" <<'PROG'
function f(x);
  return (x + 1);
endfunc;
y = f(1);
PROG
"$qk" store --library d="$dir/lib" --outcat d.models --program fn "$dir/fn.qk" >"$dir/fn.out" 2>&1
[ $? = 1 ] && grep -qF "FUNCTION or SUBROUTINE blocks" "$dir/fn.out" ||
  { echo "FAIL (fn): $(cat "$dir/fn.out")"; fails=$((fails + 1)); }
[ "$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$catentry\" WHERE name = 'fn'")" = 0 ] ||
  { echo "FAIL (fn): an entry was left"; fails=$((fails + 1)); }

# Loaded by MODEL= in later jobs: the output of the source; the hidden one too.
cat >"$dir/load.qk" <<'JOB'
proc zund model=d.models.prog;
run;
proc zund model=(d.models.hid);
run;
JOB
run load
status load 0
has load "NOTE: The stored program models.prog (type MODEL) was loaded. [166/59]"
count load "$source_out" 2
for s in 1 2; do has load "NOTE: Step $s (ZUND) ended with return code 0."; done

# A program store data set of the name comes first (XML records, then the
# catalog entry).
"$qk" store --library d="$dir/lib" --outlib d.pgms --program model "$dir/prog.qk" >/dev/null 2>&1
printf 'proc zund model=d.pgms;\nrun;\n' >"$dir/xml.qk"
run xml
status xml 0
has xml "NOTE: d.pgms: the stored program MODEL was read. [166/328]"
has xml "$source_out"

# A missing entry, a type that is no program's, an entry damaged on disk.
# (The records are packed in rows: a 32-bit type and length before each;
# the header record takes bytes 1-29, the first symbol's descriptor starts
# at byte 38 with its name length.)
sqlite3 "$db" "UPDATE \"qk\$catrecord\" SET data = substr(data, 1, 37) || x'FFFF' || substr(data, 40) WHERE name = 'hid'"
cat >"$dir/bad.qk" <<'JOB'
proc zund model=work.nosuch;
run;
proc zund model=d.models.prog.source;
run;
proc zund model=d.models.hid;
run;
JOB
run bad
status bad 1
has bad "ERROR: The stored program MODELS.nosuch (type MODEL) could not be loaded. [166/57]"
has bad "ERROR: The entry type SOURCE is not MODEL or CMPSUB. [166/127]"
has bad "ERROR: The stored program models.prog (type SOURCE) could not be loaded. [166/57]"
has bad "$dir/bad.qk:5:29: ERROR: The record 2 (type 20) of d.models.hid.MODEL is damaged: its name length is not valid"
has bad "ERROR: The stored program models.hid (type MODEL) could not be loaded. [166/57]"
hasnot bad "$source_out"

exit $((fails > 0))
