#!/usr/bin/env bash
# Mutated declarations of a catalog package: each FUNDCL entry below differs
# from the stored one in one member (an argument renamed or retyped, two
# arguments exchanged, the body entry of another function, a flag, the
# result's type or size, the count of arguments, a function renamed).
# Called from a job step and from qk run --cmplib, every one either runs
# with the source program's results or is refused with an ERROR that names
# the function and its package: none runs with wrong results and exit 0,
# none fails without a message.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/funcs.qk" <<'PROG'
function sq(x);
  return (x * x);
endfunc;
subroutine acc(x, t);
  outargs t;
  t = t + x;
endsub;
function greet(name $) $ 20;
  return ('hi ' || name);
endfunc;
function diff(a, b);
  return (a - b);
endfunc;
PROG
cat >"$dir/calls.qk" <<'PROG'
length g $ 20;
t = 0;
do i = 1 to 3;
  call acc(sq(i), t);
end;
g = greet('you');
d = diff(10, 3);
put t= g= d=;
PROG
want="t=14 g=hi you d=7"
got=$(cat "$dir/funcs.qk" "$dir/calls.qk" | timeout 120 "$qk" run /dev/stdin 2>&1)
[ "$got" = "$want" ] || { echo "FAIL (source): $got"; exit 1; }
timeout 120 "$qk" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/funcs.qk" >"$dir/store.out" 2>&1 ||
  { echo "FAIL (store): $(cat "$dir/store.out")"; exit 1; }
{ echo "options cmplib=d.fcat;"; echo "proc zund;"; cat "$dir/calls.qk"; echo "run;"; } >"$dir/use.qk"

# mutate NAME PYTHON-EXPRESSION: a copy of the library whose FUNDCL text is
# the expression's value over `text`; the record's and the entry's sizes
# follow it (a record is a 32-bit type and length, then the data).
mutate() {
  rm -rf "$dir/m" && cp -r "$dir/lib" "$dir/m"
  python3 - "$dir/m/qklibrary.sqlite" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for c, n, q, data in db.execute("SELECT catalog, name, seq, data FROM \"qk$catrecord\" WHERE type = 'FUNDCL'").fetchall():
    text = data[8:].decode()
    new = eval(sys.argv[2]).encode()
    if new == data[8:]:
        sys.exit("the mutation changes nothing")
    db.execute("UPDATE \"qk$catrecord\" SET data = ? WHERE catalog = ? AND name = ? AND type = 'FUNDCL' AND seq = ?",
               (data[:4] + len(new).to_bytes(4, "little") + new, c, n, q))
    db.execute("UPDATE \"qk$catentry\" SET size = ? WHERE catalog = ? AND name = ? AND type = 'FUNDCL'", (len(new), c, n))
db.commit()
PY
}

# judge NAME HOW FUNCTION STATUS LOG: right, or refused.  A refusal of the
# package or of a body (an ERROR that speaks of the package or of a CMPSUB
# entry) names the function and the package on one line; a call the
# declaration no longer fits is refused at the call, naming the function.
judge() {
  local name=$1 how=$2 fn=$3 rc=$4 log=$5 errors
  errors=$(grep -E "^([^ ]*:[0-9]+:[0-9]+: )?ERROR: " <<<"$log")
  if [ "$rc" = 0 ]; then
    grep -qxF "$want" <<<"$log" && return
    echo "FAIL ($name, $how): exit 0 with other results"
  elif grep -qiE "package|CMPSUB" <<<"$errors"; then
    grep -iE "\\b$fn\\b" <<<"$errors" | grep -qiE "\\bmaths\\b" && return
    echo "FAIL ($name, $how): exit $rc without an ERROR naming both $fn and the package"
  elif grep -qiE "\\b$fn\\b" <<<"$errors"; then
    return
  else
    echo "FAIL ($name, $how): exit $rc without an ERROR naming $fn"
  fi
  sed 's/^/    /' <<<"$log" | head -20
  fails=$((fails + 1))
}

# NAME | FUNCTION it concerns | the mutation
while IFS='|' read -r name fn expr; do
  [ -z "$name" ] && continue
  mutate "$expr" || { echo "FAIL ($name): no mutation"; fails=$((fails + 1)); continue; }
  log=$(timeout 120 "$qk" job --library d="$dir/m" "$dir/use.qk" 2>&1)
  judge "$name" job "$fn" $? "$log"
  log=$(timeout 120 "$qk" run --library d="$dir/m" --cmplib d.fcat "$dir/calls.qk" 2>&1)
  judge "$name" run "$fn" $? "$log"
done <<'TABLE'
renamed argument|sq|text.replace('<l name="x">', '<l name="y">', 1)
renamed second argument|diff|text.replace('<l name="b">', '<l name="bb">')
arguments exchanged|diff|text.replace('<l name="a">', '<l name="@">').replace('<l name="b">', '<l name="a">').replace('<l name="@">', '<l name="b">')
body of another function|sq|text.replace('SQ      ', 'DIFF    ')
body of a function of fewer arguments|diff|text.replace('DIFF    ', 'SQ      ')
body of a numeric function for a text one|greet|text.replace('GREET   ', 'SQ      ')
body of a function for a subroutine|acc|text.replace('ACC     ', 'DIFF    ')
fewer arguments counted|acc|text.replace('<s name="Nargs">2</s>', '<s name="Nargs">1</s>', 1)
more arguments counted|sq|text.replace('<s name="Nargs">1</s>', '<s name="Nargs">2</s>', 1)
function declared a subroutine|sq|text.replace('<s name="flag1">0</s>\n   <s name="flag2">128', '<s name="flag1">32</s>\n   <s name="flag2">128', 1)
subroutine declared a function|acc|text.replace('<s name="flag1">32</s>', '<s name="flag1">0</s>', 1)
text result declared numeric|greet|text.replace('<i name="rettype">3</i>', '<i name="rettype">2</i>')
numeric result declared text|sq|text.replace('<i name="rettype">2</i>', '<i name="rettype">3</i>', 1)
shorter text result|greet|text.replace('<s name="retsize">20</s>', '<s name="retsize">3</s>')
numeric argument declared text|sq|text.replace('<s name="TYPE">110</s>\n     <i name="argtype">2</i>', '<s name="TYPE">99</s>\n     <i name="argtype">3</i>', 1)
text argument declared numeric|greet|text.replace('<s name="TYPE">99</s>\n     <i name="argtype">3</i>', '<s name="TYPE">110</s>\n     <i name="argtype">2</i>', 1)
argument declared an array|sq|text.replace('<s name="kind">118</s>', '<s name="kind">97</s>', 1)
output argument declared input|acc|text.replace('<s name="flag2">8</s>', '<s name="flag2">0</s>', 1)
renamed function|sq|text.replace('<l name="sq">', '<l name="sqq">')
function not to be read|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">129</s>', 1)
scoring function without a repository|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">130</s>', 1)
installed function|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">136</s>', 1)
variable-argument function of no array|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">144</s>', 1)
external C function|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">192</s>', 1)
flag2 4|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">132</s>', 1)
flag2 32|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">160</s>', 1)
flag2 cleared|sq|text.replace('<s name="flag2">128</s>', '<s name="flag2">0</s>', 1)
flag1 1|sq|text.replace('<s name="flag1">0</s>\n   <s name="flag2">128', '<s name="flag1">1</s>\n   <s name="flag2">128', 1)
flag1 2|sq|text.replace('<s name="flag1">0</s>\n   <s name="flag2">128', '<s name="flag1">2</s>\n   <s name="flag2">128', 1)
flag1 8|sq|text.replace('<s name="flag1">0</s>\n   <s name="flag2">128', '<s name="flag1">8</s>\n   <s name="flag2">128', 1)
flag1 64|sq|text.replace('<s name="flag1">0</s>\n   <s name="flag2">128', '<s name="flag1">64</s>\n   <s name="flag2">128', 1)
flag1 128|sq|text.replace('<s name="flag1">0</s>\n   <s name="flag2">128', '<s name="flag1">128</s>\n   <s name="flag2">128', 1)
argument flags|sq|text.replace('<s name="flag0">192</s>', '<s name="flag0">64</s>', 1)
TABLE
[ "$fails" = 0 ] && echo "all mutated declarations refused or run right"
exit $((fails > 0))
