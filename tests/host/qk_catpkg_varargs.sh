#!/usr/bin/env bash
# A catalog package that holds a VARARGS function and subroutine beside
# plain ones: stored as a data-set package of the same blocks is, its
# functions run from a job step's CMPLIB= and from qk run --cmplib with the
# results of the same program from source.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/funcs.qk" <<'PROG'
function total(x[*]) varargs;
  t = 0;
  do i = 1 to dim(x);
    t = t + x[i];
  end;
  return (t);
endfunc;
subroutine addall(s, v[*]) varargs;
  outargs s;
  s = 0;
  do i = 1 to dim(v);
    s = s + v[i] * i;
  end;
endsub;
function sq(x);
  return (x * x);
endfunc;
PROG
cat >"$dir/calls.qk" <<'PROG'
t = total(1, 2, 3, 4);
s = 0;
call addall(s, 10, 20, 30);
q = sq(5);
put t= s= q=;
PROG
want="t=10 s=140 q=25"
cat "$dir/funcs.qk" "$dir/calls.qk" >"$dir/whole.qk"
out=$(timeout 120 "$qk" run "$dir/whole.qk" 2>&1)
[ "$out" = "$want" ] || { echo "FAIL (source): $out"; fails=$((fails + 1)); }

out=$(timeout 120 "$qk" store --library d="$dir/lib" --outcat d.fcat.va "$dir/funcs.qk" 2>&1)
grep -qxF "NOTE: The catalog entry fcat.va (type FUNDCL) was stored. [166/74]" <<<"$out" ||
  { echo "FAIL (store): $out"; fails=$((fails + 1)); }

{ echo "options cmplib=d.fcat;"; echo "proc zund;"; cat "$dir/calls.qk"; echo "run;"; } >"$dir/use.qk"
run use
status use 0
has use "$want"
hasnot use "ERROR"

out=$(timeout 120 "$qk" run --library d="$dir/lib" --cmplib d.fcat "$dir/calls.qk" 2>&1)
[ "$out" = "$want" ] || { echo "FAIL (qk run --cmplib): $out"; fails=$((fails + 1)); }

exit $((fails > 0))
