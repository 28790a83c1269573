#!/usr/bin/env bash
# The lines qk's library commands write, each where it belongs and saying
# what it is: --version names every deliverable; qk lib over a table that
# another tool wrote says once that it is no function library; qk store
# --outcat writes the catalog's listing on standard output and nothing of
# the step it runs; a program run from a data set names the data set with
# its library.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
mkdir -p "$dir/shop" "$dir/lib"

# The five deliverables, in the order of the README's table.
out=$("$qk" --version 2>&1)
rc=$?
names=$(awk '{print $1}' <<<"$out" | tr '\n' ' ')
[ $rc = 0 ] && [ "$names" = "quelix lorrim nessack morvane gorwick " ] &&
  [ "$(grep -cE '^[a-z]+ [0-9]+\.[0-9]+(\.[0-9]+)?$' <<<"$out")" = 5 ] ||
  { echo "FAIL (version): exit $rc: $out"; fails=$((fails + 1)); }

# A plain table: one error that names it, never a line per column.
sqlite3 "$dir/shop/qklibrary.sqlite" "CREATE TABLE sales(region TEXT, amount REAL); INSERT INTO sales VALUES('n', 1.5);"
expect 1 "ERROR: The data set s.sales is not a function library: its columns are not those of package rows." \
  lib --library s="$dir/shop" s.sales
# A table with some of the columns alone is no package library either.
sqlite3 "$dir/shop/qklibrary.sqlite" "CREATE TABLE half(_Key_ TEXT, Owner TEXT, Value TEXT);"
expect 1 "ERROR: The data set s.half is not a function library: its columns are not those of package rows." \
  lib --library s="$dir/shop" s.half

# qk store --outcat LIB.CAT.PKG: the packages on standard output, the
# notes on standard error, no page heading or blank line of the step.
printf 'function f(x);\n  return (x + 1);\nendfunc;\n' >"$dir/f.qk"
"$qk" store --library d="$dir/lib" --outcat d.cat.pkg "$dir/f.qk" >"$dir/store.out" 2>"$dir/store.err"
rc=$?
[ $rc = 0 ] && [ "$(cat "$dir/store.out")" = "Package PKG
FUNCTION f(x)" ] && grep -qF "The catalog entry cat.pkg (type FUNDCL) was stored." "$dir/store.err" ||
  { echo "FAIL (outcat): exit $rc: $(cat -A "$dir/store.out") / $(cat "$dir/store.err")"; fails=$((fails + 1)); }
# With a listing option of the compile as well.
"$qk" store --options LISTALL --library d="$dir/lib" --outcat d.cat.pkg2 "$dir/f.qk" >"$dir/store2.out" 2>/dev/null
[ "$(head -1 "$dir/store2.out")" = "Package PKG" ] && ! grep -q '^$\|ZUND' "$dir/store2.out" ||
  { echo "FAIL (outcat listall): $(cat -A "$dir/store2.out")"; fails=$((fails + 1)); }

# A program kept in a data set: the note names LIB.DS, as the user does.
printf 'x = 1;\nput x=;\n' >"$dir/p.qk"
expect 0 "" store --library fl="$dir/lib" --outlib fl.progs --program olsp "$dir/p.qk"
expect 0 "NOTE: The program was read from the file fl.progs.OLSP.
x=1" run --library fl="$dir/lib" --program fl.progs.olsp

[ "$fails" = 0 ] && echo "qk library commands' lines: all cases passed"
exit $((fails > 0))
