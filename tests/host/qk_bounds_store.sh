#!/usr/bin/env bash
# Stored programs and libraries as outside data, and every failure of qk
# store, qk lib, qk run --program, export and import named with its cause
# and a non-zero exit: a table of damaged rows (a size beyond its type, a
# row missing from the middle or the start of a program, a row moved out of
# sequence, a literal whose value contradicts its text, symbols whose data
# vector no machine has), names over the
# limits or in SQLite's own name space, missing and damaged libraries, and
# item stores that cannot be opened; a page SQLite finds damaged.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places
damaged() {
  rm -rf "$dir/$1"
  cp -r "$dir/lib" "$dir/$1"
  sqlite3 "$dir/$1/qklibrary.sqlite" "$2"
}

mkdir "$dir/lib"
printf 'y = 0.5;\nx = y * 3;\nput x= y=;\n' >"$dir/prog.qk"
expect 0 "" store --library L="$dir/lib" --outlib L.PGMS --program P1 "$dir/prog.qk"
expect 0 "NOTE: The program was read from the file L.PGMS.P1.
x=1.5 y=0.5" run --library L="$dir/lib" --program L.PGMS.P1

# kind | damage | the reader's refusal
read_err="ERROR: Unable to read the program from file L.PGMS.M.P1."
seq_err="ERROR: Sequencing out of order in data set PGMS."
while IFS='|' read -r kind sql want; do
  damaged "$kind" "$sql"
  expect 1 "$(printf '%b' "$want")
$read_err" run --library L="$dir/$kind" --program L.PGMS.P1
done <<'TABLE'
size|UPDATE PGMS SET Value = replace(Value, '<N n="Size">8', '<N n="Size">9999999996') WHERE Name = 'y' AND Type = 'Symbol'|ERROR: The stored symbol y cannot be read: a size larger than a number has.\nERROR: Unable to read Symbol record from L.PGMS.M.P1.
middle|DELETE FROM PGMS WHERE Sequence = 2|ERROR: Sequencing out of order in data set PGMS.\nERROR: The row with Sequence 3 of key M.P1 (Sequence 2 was due) is out of order.
start|DELETE FROM PGMS WHERE Sequence = 0|ERROR: Sequencing out of order in data set PGMS.\nERROR: The row with Sequence 1 of key M.P1 (Sequence 0 was due) is out of order.
moved|UPDATE PGMS SET Sequence = 30 WHERE Sequence = 3|ERROR: Sequencing out of order in data set PGMS.\nERROR: The row with Sequence 30 of key M.P1 (Sequence 3 was due) is out of order.
literal|UPDATE PGMS SET NValue = 0.25 WHERE Name = '0.5' AND Subtype = 'Literal'|ERROR: The stored value of the literal 0.5 contradicts its text.
TABLE
# Symbols that each keep their rule but add up to a data vector no machine
# has (a matrix of 2^31 elements keeping 32767 earlier copies, 562 TB):
# refused, naming the stored program, before anything is allocated.
printf 'array m[2,2] / nosymbols;\nm[1,1] = _n_;\nx = lag(m[1,1]);\nput x=;\n' >"$dir/mat.qk"
expect 0 "" store --library L="$dir/lib" --outlib L.PGM2 --program P2 "$dir/mat.qk"
damaged vector "UPDATE PGM2 SET Value = replace(replace(replace(Value, '<N n=\"MaxLag\">1</N>', '<N n=\"MaxLag\">32767</N>'),
  '<N n=\"Dim1\">2</N>', '<N n=\"Dim1\">1073741824</N>'), '<N n=\"DimProd\">4</N>', '<N n=\"DimProd\">2147483648</N>')
  WHERE Name = 'm' AND Type = 'Symbol'"
out=$(timeout 120 "$qk" run --library L="$dir/vector" --program L.PGM2.P2 2>&1); rc=$?
if [ $rc != 1 ] || ! [[ "$out" == "ERROR: The data vector of the stored program L.PGM2.M.P2 would take 5629499534"*" bytes on 1 thread, more than the "*" bytes of memory this process can have: the program is not loaded.
ERROR: Unable to read the program from file L.PGM2.M.P2." ]]; then
  echo "FAIL: a data vector beyond memory: exit $rc: $out"
  fails=$((fails + 1))
fi
expect 0 "NOTE: The program was read from the file L.PGM2.P2.
x=." run --library L="$dir/lib" --program L.PGM2.P2

# A page of the program's table that SQLite finds damaged: its own check
# names the page, the reader the row it could not read.
rm -rf "$dir/page" && cp -r "$dir/lib" "$dir/page"
root=$(sqlite3 "$dir/page/qklibrary.sqlite" "SELECT rootpage FROM sqlite_master WHERE name = 'PGMS'")
size=$(sqlite3 "$dir/page/qklibrary.sqlite" "PRAGMA page_size")
printf 'wwwwwwww' | dd of="$dir/page/qklibrary.sqlite" bs=1 seek=$(((root - 1) * size)) conv=notrunc 2>/dev/null
expect 1 "ERROR: The library file $dir/page/qklibrary.sqlite is damaged (SQLite's quick check: Page $root: btreeInitPage() returns error code 11).
ERROR: Row 1 of data set PGMS cannot be read.
$read_err" run --library L="$dir/page" --program L.PGMS.P1
# The library itself still holds the program.
expect 0 "NOTE: The program was read from the file L.PGMS.P1.
x=1.5 y=0.5" run --library L="$dir/lib" --program L.PGMS.P1

# A prototype row whose argument type contradicts the function's body.
printf 'function f(x);\n  return (x * 2);\nendsub;\n' >"$dir/f.qk"
printf 'y = f(4);\nput y=;\n' >"$dir/usef.qk"
expect 0 "Package P
FUNCTION f(x)" store --library L="$dir/lib" --outlib L.F.P "$dir/f.qk"
expect 0 "y=8" run --library L="$dir/lib" --cmplib L.F "$dir/usef.qk"
damaged proto "UPDATE F SET Value = replace(Value, '<S n=\"Type\"><![CDATA[n]]></S><N n=\"Subtype\">1</N>', '<S n=\"Type\"><![CDATA[c]]></S><N n=\"Subtype\">64</N>') WHERE Type = 'Prototype'"
expect 1 "NOTE: Numeric value converted to character for argument 1 of 'f' operation.
ERROR: The stored prototype of the function f of package P in F disagrees with its body in its arguments; the function is not used." \
  run --library L="$dir/proto" --cmplib L.F "$dir/usef.qk"

# Programs and libraries that are not there.
expect 1 "ERROR: The data set L.NOPE does not exist or is not a program store of its library." \
  run --library L="$dir/lib" --program L.NOPE.P1
expect 1 "NOTE: No executable program statements found in L.PGMS for model 'M.NOPE'.
ERROR: There is no stored program NOPE in L.PGMS." run --library L="$dir/lib" --program L.PGMS.NOPE
expect 1 "ERROR: The function library L.NOPE does not exist." lib --library L="$dir/lib" L.NOPE
mkdir "$dir/bad"
echo "not a database at all, only text long enough to look like a header" >"$dir/bad/qklibrary.sqlite"
expect 1 "ERROR: The library file $(cd "$dir/bad" && pwd -P)/qklibrary.sqlite is not a database this library can read.
ERROR: The function library L.FUNCS cannot be read." lib --library L="$dir/bad" L.FUNCS

# Names: over the limits, starting with a digit, in SQLite's name space.
l33=$(printf 'd%.0s' $(seq 1 33))
p64=$(printf 'p%.0s' $(seq 1 64))
dsrule="a libref of 1 to 8 and a data-set name of 1 to 32 letters, digits or underscores, not starting with a digit nor with sqlite_"
namerule="1 to 32 letters, digits or underscores, not starting with a digit"
usage_store="Try 'qk store --help' for more information."
expect 64 "qk: store: --outlib takes LIB.DS ($dsrule), not 'L.$l33'
$usage_store" store --library L="$dir/lib" --outlib "L.$l33" --program P1 "$dir/prog.qk"
expect 64 "qk: store: --outlib takes LIB.DS ($dsrule), not 'L.sqlite_master'
$usage_store" store --library L="$dir/lib" --outlib L.sqlite_master --program P1 "$dir/prog.qk"
expect 64 "qk: store: --outlib takes LIB.DS ($dsrule), not 'L.SQLITE_schema.PKG'
$usage_store" store --library L="$dir/lib" --outlib L.SQLITE_schema.PKG "$dir/prog.qk"
expect 64 "qk: store: --program takes a NAME of $namerule, not '$p64'
$usage_store" store --library L="$dir/lib" --outlib L.PGMS --program "$p64" "$dir/prog.qk"
expect 64 "qk: store: the package of --outlib is $namerule, not 'L.F.1pkg'
$usage_store" store --library L="$dir/lib" --outlib L.F.1pkg "$dir/prog.qk"
out=$("$qk" run --library L="$dir/lib" --program "L.$l33.P1" 2>&1); rc=$?
[ $rc = 64 ] && [[ "$out" == "qk: run: --program takes LIB.DS.NAME or LIB.CAT.ENTRY[.TYPE] ($dsrule; a NAME or ENTRY of $namerule; TYPE MODEL or CMPSUB), not 'L.$l33.P1'"* ]] ||
  { echo "FAIL: run --program of a 33-character data set: $rc $out"; fails=$((fails + 1)); }
out=$("$qk" lib --library L="$dir/lib" L.sqlite_sequence 2>&1); rc=$?
[ $rc = 64 ] && [[ "$out" == "qk: lib takes LIB or LIB.NAME ($dsrule), not 'L.sqlite_sequence'"* ]] ||
  { echo "FAIL: lib of sqlite_sequence: $rc $out"; fails=$((fails + 1)); }
# Inside a job the data-set layer refuses the name the same way.
printf 'proc zund data=l.sqlite_master;\n  x = 1;\nrun;\n' >"$dir/sq.job"
out=$("$qk" job --library l="$dir/lib" "$dir/sq.job" 2>&1); rc=$?
[ $rc = 1 ] && [[ "$out" == *"Data set name sqlite_master is not valid: a member name is 1 to 32 letters, digits or underscores, not starting with a digit nor with sqlite_."* ]] ||
  { echo "FAIL: job data=l.sqlite_master: $rc $out"; fails=$((fails + 1)); }
[ "$(sqlite3 "$dir/lib/qklibrary.sqlite" "PRAGMA integrity_check")" = ok ] || { echo "FAIL: library damaged"; fails=$((fails + 1)); }

# Item stores that cannot be opened: the cause, never a status number.
"$qk" export --store "$dir/good.store" "$dir/prog.qk" || { echo "FAIL: export"; fails=$((fails + 1)); }
ln -s "$dir/good.store" "$dir/link.store"
expect 1 "ERROR: Unable to open the QKCMP item store $dir/link.store for writing: it is a symbolic link, which a store is never opened through." \
  export --store "$dir/link.store" "$dir/prog.qk"
expect 1 "ERROR: Unable to open the QKCMP item store $dir/link.store for reading: it is a symbolic link, which a store is never opened through." \
  run --import "$dir/link.store"
expect 1 "ERROR: Unable to open the QKCMP item store $dir/none.store for reading: there is no such file." \
  run --import "$dir/none.store"
expect 1 "ERROR: Unable to open the QKCMP item store $dir/no/dir.store for writing: its folder does not exist." \
  export --store "$dir/no/dir.store" "$dir/prog.qk"
expect 1 "ERROR: Unable to open the QKCMP item store $dir/prog.qk for reading: it is not an item store of this kernel, or it is damaged." \
  run --import "$dir/prog.qk"
expect 1 "ERROR: Unable to open the QKCMP item store $dir for reading: it is not a regular file." run --import "$dir"

[ "$fails" = 0 ] && echo "qk bounds store: all cases passed"
exit $((fails > 0))
