#!/usr/bin/env bash
# Function packages on one library folder: qk store writes a package of two
# FUNCTIONs and a SUBROUTINE and lists it, qk lib lists it again, qk run
# --cmplib calls them with the results of the same functions in source;
# storing a package again replaces its bodies; a function no library holds
# is named; a body with a damaged row is refused; two processes with four
# threads each read the library at once.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places

mkdir "$dir/lib"
cat >"$dir/funcs.qk" <<'PROG'
function addsq(a, b);
  return (a*a + b*b);
endsub;
function greet(s $) $ 20;
  return ('hi ' || s);
endsub;
subroutine twice(x, arr[*]);
  outargs x, arr;
  x = 2 * x;
  do i = 1 to dim(arr);
    arr[i] = arr[i] + 1;
  end;
endsub;
PROG
cat >"$dir/use.qk" <<'PROG'
array v[3] (1 2 3);
y = addsq(3, 4);
g = greet('bob');
z = 5;
call twice(z, v);
put y= g= z= v[1]= v[3]=;
PROG
cat "$dir/funcs.qk" "$dir/use.qk" >"$dir/both.qk"
listing="Package MATHS
FUNCTION addsq(a, b)
FUNCTION greet(s)
SUBROUTINE twice(x, arr)"
in_source=$("$qk" run "$dir/both.qk" 2>&1)
[ "$in_source" = "y=25 g=hi bob z=10 v[1]=2 v[3]=4" ] || { echo "FAIL: in source: $in_source"; fails=$((fails + 1)); }

expect 0 "WARNING: Statements outside FUNCTION and SUBROUTINE blocks are not stored in package MATHS.
$listing" store --library L="$dir/lib" --outlib L.FUNCS.MATHS "$dir/both.qk"
expect 0 "$listing" store --library L="$dir/lib" --outlib L.FUNCS.MATHS "$dir/funcs.qk"
expect 0 "$listing" lib --library L="$dir/lib" L.FUNCS
expect 0 "$in_source" run --library L="$dir/lib" --cmplib L.FUNCS "$dir/use.qk"
# Three parts name a package of the data set (that package alone).
expect 0 "$in_source" run --library L="$dir/lib" --cmplib L.FUNCS.MATHS "$dir/use.qk"
expect 0 "" check --library L="$dir/lib" --cmplib l.funcs "$dir/use.qk"
# Every row of the package under its key, keys upper-cased.
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT DISTINCT _Key_ FROM FUNCS ORDER BY 1")
[ "$got" = "F.MATHS.ADDSQ
F.MATHS.GREET
F.MATHS.TWICE
MATHS" ] || { echo "FAIL: keys: $got"; fails=$((fails + 1)); }

# A second package in the same library, and a body stored again.
printf 'function cube(x);\n  return (x**3);\nendsub;\n' >"$dir/more.qk"
expect 0 "$listing
Package MORE
FUNCTION cube(x)" store --library L="$dir/lib" --outlib L.FUNCS.MORE "$dir/more.qk"
sed 's/a\*a + b\*b/a + b/' "$dir/funcs.qk" >"$dir/funcs2.qk"
# Storing MATHS again replaces more than a quarter of the data set's rows:
# the data set is written again in key order, MATHS before MORE.
expect 0 "$listing
Package MORE
FUNCTION cube(x)" store --library L="$dir/lib" --outlib L.FUNCS.MATHS "$dir/funcs2.qk"
expect 0 "${in_source/y=25/y=7}" run --library L="$dir/lib" --cmplib L.FUNCS "$dir/use.qk"
printf 'w = cube(2) + addsq(1, 1); put w=;\n' >"$dir/two.qk"
expect 0 "w=10" run --library L="$dir/lib" --cmplib L.FUNCS "$dir/two.qk"

# Two packages of one data set defining one function with different
# bodies: a three-level name sees its own package alone, its body and none
# of the other package's functions; the data set named whole sees both.
printf 'function pick(x);\n  return (x + 100);\nendsub;\n' >"$dir/pick1.qk"
printf 'function pick(x);\n  return (x + 200);\nendsub;\nfunction only2(x);\n  return (-x);\nendsub;\n' >"$dir/pick2.qk"
for c in ONE:pick1 TWO:pick2; do
  "$qk" store --library L="$dir/lib" --outlib "L.PICKS.${c%%:*}" "$dir/${c#*:}.qk" >/dev/null 2>&1 ||
    { echo "FAIL: storing package ${c%%:*}"; fails=$((fails + 1)); }
done
printf 'p = pick(1);\nput p=;\n' >"$dir/pick.qk"
expect 0 "p=101" run --library L="$dir/lib" --cmplib L.PICKS.ONE "$dir/pick.qk"
expect 0 "p=201" run --library L="$dir/lib" --cmplib L.PICKS.TWO "$dir/pick.qk"
expect 0 "p=101" run --library L="$dir/lib" --cmplib l.picks.one "$dir/pick.qk"
printf 'q = only2(1);\nput q=;\n' >"$dir/only2.qk"
expect 1 "ERROR: Cannot find a library containing subroutine ONLY2." \
  run --library L="$dir/lib" --cmplib L.PICKS.ONE "$dir/only2.qk"
expect 0 "q=-1" run --library L="$dir/lib" --cmplib L.PICKS "$dir/only2.qk"
# A package named after its data set was read for another package.
expect 0 "q=-1" run --library L="$dir/lib" --cmplib L.PICKS.ONE --cmplib L.PICKS.TWO "$dir/only2.qk"

# A function no library holds; without libraries the plain message.
printf 'y = nosuch(1);\n' >"$dir/miss.qk"
expect 1 "ERROR: Cannot find a library containing subroutine NOSUCH." \
  run --library L="$dir/lib" --cmplib L.FUNCS "$dir/miss.qk"
expect 1 "ERROR: Function NOSUCH not found." run "$dir/miss.qk"
# Library names: four parts are a usage error of the option; a library that is
# neither a data set nor a catalog adds no package and is said at once, by
# run, check and export alike (a program that calls none of its functions
# still runs).
expect 64 "qk: run: --cmplib takes DS, LIB.DS or LIB.DS.PKG, a catalog LIB.CAT[.PKG] alike (a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with a digit nor with sqlite_; a PKG of 1 to 32 letters, digits or underscores, not starting with a digit), not 'A.B.C.D'
Try 'qk run --help' for more information." run --cmplib A.B.C.D "$dir/miss.qk"
expect 1 "WARNING: The function library L.NOTHERE is neither a data set nor a catalog of library L: it adds no functions.
ERROR: Cannot find a library containing subroutine NOSUCH." run --library L="$dir/lib" --cmplib L.NOTHERE "$dir/miss.qk"
printf 'y = 2;\nput y=;\n' >"$dir/plain.qk"
expect 0 "WARNING: The function library NOTHERE is neither a data set nor a catalog of library WORK: it adds no functions.
WARNING: The function library L.NOPE.PKG is neither a data set nor a catalog of library L: it adds no functions.
y=2" run --library L="$dir/lib" --cmplib NOTHERE --cmplib L.FUNCS --cmplib L.NOPE.PKG "$dir/plain.qk"
expect 0 "WARNING: The function library L.NOTHERE is neither a data set nor a catalog of library L: it adds no functions." \
  check --library L="$dir/lib" --cmplib L.NOTHERE "$dir/plain.qk"
expect 0 "WARNING: The function library L.NOTHERE is neither a data set nor a catalog of library L: it adds no functions.
y = 2 ;
put y = ;" export --library L="$dir/lib" --cmplib L.NOTHERE --file - "$dir/plain.qk"

# A package marked unreadable, a prototype that does not parse.
cp -r "$dir/lib" "$dir/flag"
sqlite3 "$dir/flag/qklibrary.sqlite" "UPDATE FUNCS SET Value = replace(Value, '<N n=\"Flag1\">0</N>', '<N n=\"Flag1\">1</N>') WHERE Type = 'Prototype' AND _Key_ = 'F.MORE.CUBE'"
expect 1 "ERROR: The package MORE is marked unreadable by this build.
ERROR: Unable to read prototypes from L.FUNCS." run --library L="$dir/flag" --cmplib L.FUNCS "$dir/two.qk"
cp -r "$dir/lib" "$dir/proto"
sqlite3 "$dir/proto/qklibrary.sqlite" "UPDATE FUNCS SET Value = '<L n=\"Prototype\"><N n=' WHERE Type = 'Prototype' AND _Key_ = 'F.MORE.CUBE'"
out=$("$qk" run --library L="$dir/proto" --cmplib L.FUNCS "$dir/two.qk" 2>&1)
[ $? = 1 ] && [[ "$out" == *"A prototype row of package MORE is not well-formed."* ]] || { echo "FAIL: malformed prototype: $out"; fails=$((fails + 1)); }

# Damaged rows of a body (TWICE's statement x = 2 * x): one of another owner,
# one of a type the store does not write, a statement without its text.  The
# function is refused with the row named: read without that row it would be
# another function.
twice_row="_Key_ = 'F.MATHS.TWICE' AND Value LIKE '%x = 2 * x%'"
seq=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT CAST(Sequence AS INTEGER) FROM FUNCS WHERE $twice_row")
for c in "owner|Owner = 'XYZ'|owner 'XYZ', type 'Statement Source'|is no row of a stored program or function" \
         "type|Type = 'Statement Sauce'|owner 'ZUR', type 'Statement Sauce'|is no row of a stored program or function" \
         "text|Value = NULL|owner 'ZUR', type 'Statement Source'|holds no statement text"; do
  IFS='|' read -r name set row what <<<"$c"
  rm -rf "$dir/$name"
  cp -r "$dir/lib" "$dir/$name"
  sqlite3 "$dir/$name/qklibrary.sqlite" "UPDATE FUNCS SET $set WHERE $twice_row"
  out=$("$qk" run --library L="$dir/$name" --cmplib L.FUNCS "$dir/use.qk" 2>&1)
  rc=$?
  want="ERROR: The row with Sequence $seq of key F.MATHS.TWICE ($row) $what."
  [ $rc = 1 ] && [ "$(head -1 <<<"$out")" = "$want" ] && [[ "$out" != *"y="* ]] ||
    { echo "FAIL: damaged body row ($name): exit $rc: $out"; fails=$((fails + 1)); }
done

# Two processes, four threads each, reading the library at once.
"$qk" run --threads 4 --library L="$dir/lib" --cmplib L.FUNCS "$dir/use.qk" >"$dir/p1.out" 2>&1 &
p1=$!
"$qk" run --threads 4 --library L="$dir/lib" --cmplib L.FUNCS "$dir/use.qk" >"$dir/p2.out" 2>&1 &
p2=$!
wait $p1; r1=$?
wait $p2; r2=$?
for f in p1 p2; do
  n=$(grep -c "^y=7 g=hi bob z=10 v\[1\]=2 v\[3\]=4$" "$dir/$f.out")
  [ "$n" = 4 ] || { echo "FAIL: $f: $(head -3 "$dir/$f.out")"; fails=$((fails + 1)); }
done
[ "$r1$r2" = 00 ] || { echo "FAIL: concurrent runs exit $r1 $r2"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk cmplib: all cases passed"
exit $((fails > 0))
