#!/usr/bin/env bash
# A CMPLIB= name that is both a data set of function packages and a catalog
# of the same name: with both storage kinds (the default) the packages of
# both are read, with CMPMODEL=XML the data set's only, with CATALOG the
# catalog's only; a package of one name in both keeps the data set's form
# of a function both declare.  And a catalog package stored whole or not at all: a
# re-store that fails on one function's entry leaves the package as it was.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

printf 'function fds(x);\n  return (x + 100);\nendfunc;\n' >"$dir/ds.qk"
printf 'function fcat(x);\n  return (x + 200);\nendfunc;\n' >"$dir/cat.qk"
"$qk" store --library d="$dir/lib" --outlib d.funcs.pk "$dir/ds.qk" >/dev/null 2>&1 || { echo "FAIL: store --outlib"; exit 1; }
"$qk" store --library d="$dir/lib" --outcat d.funcs.cp "$dir/cat.qk" >/dev/null 2>&1 || { echo "FAIL: store --outcat"; exit 1; }

# mode, then the function found and the one not found in that mode.
while read -r mode found missing; do
  name=mode_$mode
  {
    [ "$mode" = default ] || echo "options cmpmodel=$mode;"
    echo "options cmplib=d.funcs;"
    echo "proc zund;"
    [ "$found" = both ] && echo "  a = fds(1); b = fcat(1); put a= b=;" || echo "  a = $found(1); put a=;"
    echo "run;"
  } >"$dir/$name.qk"
  run "$name"
  if [ "$found" = both ]; then
    status "$name" 0
    has "$name" "a=101 b=201"
  else
    has "$name" "a=$([ "$found" = fds ] && echo 101 || echo 201)"
    # The other kind's function is not found in this mode.
    printf 'options cmpmodel=%s cmplib=d.funcs;\nproc zund;\n  a = %s(1);\nrun;\n' "$mode" "$missing" >"$dir/${name}_no.qk"
    run "${name}_no"
    # At the call: the column of its parenthesis, after "  a = NAME".
    has "${name}_no" "$dir/${name}_no.qk:3:$((7 + ${#missing})): ERROR: Cannot find a library containing subroutine ${missing^^}."
  fi
done <<'TABLE'
default both -
both both -
xml fds fcat
catalog fcat fds
TABLE

# One package name in both kinds (data set d.mix and catalog d.mix hold
# package PK): with both kinds searched, a function both forms declare keeps
# the data set's declaration and body, as `qk run --cmplib` takes it; the
# catalog adds only the functions the data set's package lacks.
printf 'function tw(x, y);\n  return (x + y + 200);\nendfunc;\nfunction onlycat(x);\n  return (x + 300);\nendfunc;\n' >"$dir/mixcat.qk"
printf 'function tw(x);\n  return (x + 100);\nendfunc;\nfunction onlyds(x);\n  return (x + 400);\nendfunc;\n' >"$dir/mixds.qk"
"$qk" store --library d="$dir/lib" --outcat d.mix.pk "$dir/mixcat.qk" >/dev/null 2>&1 || { echo "FAIL: store --outcat d.mix.pk"; exit 1; }
"$qk" store --library d="$dir/lib" --outlib d.mix.pk "$dir/mixds.qk" >/dev/null 2>&1 || { echo "FAIL: store --outlib d.mix.pk"; exit 1; }
printf 'options cmplib=d.mix;\nproc zund;\n  a = tw(1); b = onlyds(1); c = onlycat(1);\n  put a= b= c=;\nrun;\n' >"$dir/onename.qk"
run onename
status onename 0
has onename "a=101 b=401 c=301"
got=$("$qk" run --library d="$dir/lib" --cmplib d.mix <(printf 'a = tw(1); put a=;\n') 2>&1)
[ "$got" = "a=101" ] || { echo "FAIL (onename): qk run --cmplib gives $got"; fails=$((fails + 1)); }

# A package of three functions stored, then re-stored with new bodies while
# the library refuses the second function's entry: the store fails and the
# package keeps its old bodies and declarations.
printf 'function f1(x);\n  return (x + 1);\nendfunc;\nfunction f2(x);\n  return (x + 2);\nendfunc;\nfunction f3(x);\n  return (x + 3);\nendfunc;\n' >"$dir/old.qk"
sed 's/return (x + \([0-9]\))/return (x * 10 + \1)/' "$dir/old.qk" >"$dir/new.qk"
printf 'function f4(x);\n  return (x + 4);\nendfunc;\n' >>"$dir/new.qk"
"$qk" store --library d="$dir/lib" --outcat d.pk.three "$dir/old.qk" >/dev/null 2>&1 || { echo "FAIL: store old"; exit 1; }
before=$("$qk" lib --library d="$dir/lib" d.pk 2>&1)
sqlite3 "$db" "CREATE TRIGGER refuse BEFORE INSERT ON \"qk\$catrecord\" WHEN NEW.name = 'F2'
               BEGIN SELECT RAISE(ABORT, 'refused'); END;"
out=$("$qk" store --library d="$dir/lib" --outcat d.pk.three "$dir/new.qk" 2>&1)
rc=$?
[ "$rc" = 1 ] || { echo "FAIL (restore): exit $rc, expected 1"; echo "$out" | head; fails=$((fails + 1)); }
grep -qF "The functions were not stored as the catalog package" <<<"$out" ||
  { echo "FAIL (restore): no message"; echo "$out" | head; fails=$((fails + 1)); }
sqlite3 "$db" "DROP TRIGGER refuse;"
after=$("$qk" lib --library d="$dir/lib" d.pk 2>&1)
[ "$before" = "$after" ] || { echo "FAIL (restore): the listing changed"; diff <(echo "$before") <(echo "$after"); fails=$((fails + 1)); }
printf 'x1 = f1(1); x2 = f2(1); x3 = f3(1);\nput x1= x2= x3=;\n' >"$dir/call3.qk"
got=$("$qk" run --library d="$dir/lib" --cmplib d.pk.three "$dir/call3.qk" 2>&1)
[ "$got" = "x1=2 x2=3 x3=4" ] || { echo "FAIL (restore): old bodies not kept: $got"; fails=$((fails + 1)); }
# Without the refusal the re-store replaces all of it.
"$qk" store --library d="$dir/lib" --outcat d.pk.three "$dir/new.qk" >/dev/null 2>&1 || { echo "FAIL: store new"; fails=$((fails + 1)); }
got=$("$qk" run --library d="$dir/lib" --cmplib d.pk.three "$dir/call3.qk" 2>&1)
[ "$got" = "x1=11 x2=12 x3=13" ] || { echo "FAIL (restore): new bodies: $got"; fails=$((fails + 1)); }

exit $((fails > 0))
