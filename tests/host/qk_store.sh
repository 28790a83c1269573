#!/usr/bin/env bash
# qk store, qk run --program and qk lib on one library folder: a stored
# program runs with the output of its source; records that are damaged on
# disk end the load with a message and status 1, the library unchanged.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
# damaged NAME SQL: a copy of the library with SQL applied, as folder NAME.
damaged() {
  rm -rf "$dir/$1"
  cp -r "$dir/lib" "$dir/$1"
  sqlite3 "$dir/$1/qklibrary.sqlite" "$2"
}

mkdir "$dir/lib" "$dir/bad"
cat >"$dir/prog.qk" <<'PROG'
array a[6] (1e-120 0.1 -0.0 .a ._ 7);
array c[2] $ 4 ('ab' 'xyz');
length s $ 12;
s = 'hello';
y = a[1] * 2;
length t $ 1100;
t = 'LONG';
do i = 1 to 6;
  put a[i]= ;
end;
put c[1]= c[2]= s= y=;
PROG
# A statement longer than a row: its text is kept in two.
long=$(printf 'x%.0s' $(seq 1 1100))
sed -i "s/'LONG'/'$long'/" "$dir/prog.qk"
source_out=$("$qk" run "$dir/prog.qk" 2>&1)

# Stored, then run from the library: the output of the source.
expect 0 "" store --library L="$dir/lib" --outlib L.PGMS --program P1 "$dir/prog.qk"
expect 0 "NOTE: The program was read from the file L.PGMS.P1.
$source_out" run --library L="$dir/lib" --program L.PGMS.P1
expect 0 "NOTE: The program was read from the file l.pgms.P1.
$source_out" run --library L="$dir/lib" --program l.pgms.p1
# -0.0 is stored as the REAL 0 other tools read, the special missing
# values as their texts.
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT Name, hex(NValue) FROM PGMS WHERE Subtype = 'InitVal' AND Name IN ('a3', 'a4', 'a5') ORDER BY Name")
[ "$got" = "a3|302E30
a4|2E41
a5|2E5F" ] || { echo "FAIL: stored initial values: $got"; fails=$((fails + 1)); }

# Storing again replaces the program's rows.
sed 's/hello/again/' "$dir/prog.qk" >"$dir/prog2.qk"
expect 0 "" store --library L="$dir/lib" --outlib L.PGMS --program P1 "$dir/prog2.qk"
expect 0 "NOTE: The program was read from the file L.PGMS.P1.
${source_out/hello/again}" run --library L="$dir/lib" --program L.PGMS.P1
expect 0 "" store --library L="$dir/lib" --outlib L.PGMS --program P1 "$dir/prog.qk"
expect 1 "NOTE: No executable program statements found in L.PGMS for model 'M.NOPE'.
ERROR: There is no stored program NOPE in L.PGMS." \
  run --library L="$dir/lib" --program L.PGMS.NOPE

# A FUNCTION block belongs in a package.
printf 'function f(x); return(x); endsub;\ny = f(1);\n' >"$dir/func.qk"
expect 1 "ERROR: f is a FUNCTION or SUBROUTINE block: store it in a package, not in a program." \
  store --library L="$dir/lib" --outlib L.PGMS --program F1 "$dir/func.qk"
# A program that calls a function of a stored package (data set or
# catalog, through --cmplib) holds no block of its own: it is stored, and
# runs with the same library.  A block of its own text is still refused.
printf 'function twice(x); return(2*x); endfunc;\n' >"$dir/twice.qk"
"$qk" store --library L="$dir/lib" --outlib L.FUNCS.P "$dir/twice.qk" >/dev/null 2>&1 &&
  "$qk" store --library L="$dir/lib" --outcat L.FCAT.P "$dir/twice.qk" >/dev/null 2>&1 ||
  { echo "FAIL: storing the package of twice"; fails=$((fails + 1)); }
printf 'y = twice(3);\nput y=;\n' >"$dir/calls.qk"
for lib in L.FUNCS L.FCAT; do
  expect 0 "" store --library L="$dir/lib" --cmplib $lib --outlib L.PGMS --program T1 "$dir/calls.qk"
  expect 0 "NOTE: The program was read from the file L.PGMS.T1.
y=6" run --library L="$dir/lib" --cmplib $lib --program L.PGMS.T1
  expect 0 "NOTE: The catalog entry PCAT.T2 (type MODEL) was stored. [166/74]
Entry T2.MODEL V701" store --library L="$dir/lib" --cmplib $lib --outcat L.PCAT --program T2 "$dir/calls.qk"
  expect 1 "ERROR: f is a FUNCTION or SUBROUTINE block: store it in a package, not in a program." \
    store --library L="$dir/lib" --cmplib $lib --outlib L.PGMS --program F1 "$dir/func.qk"
done

# Damaged libraries: a clear message, status 1, nothing else run.
echo "not a database at all, only text long enough to look like a header" >"$dir/bad/qklibrary.sqlite"
expect 1 "ERROR: The library file $dir/bad/qklibrary.sqlite is not a database this library can read.
ERROR: The data set L.PGMS does not exist or is not a program store of its library." \
  run --library L="$dir/bad" --program L.PGMS.P1
expect 1 "ERROR: The library file $dir/bad/qklibrary.sqlite is not a database this library can read.
ERROR: The data set L.PGMS cannot be opened for writing." \
  store --library L="$dir/bad" --outlib L.PGMS --program P1 "$dir/prog.qk"
damaged cut "DELETE FROM PGMS WHERE Sequence = (SELECT max(Sequence) FROM PGMS WHERE Continue = 2)"
damaged seq "UPDATE PGMS SET Sequence = 3 WHERE Sequence = 4"
damaged sym "UPDATE PGMS SET Value = '<L n=\"Symbol\"><S n=\"Name\">' WHERE Name = 'a2' AND Type = 'Symbol'"
damaged dims "UPDATE PGMS SET Value = replace(Value, '<N n=\"NDim\">1', '<N n=\"NDim\">7') WHERE Name = 'a' AND Type = 'Symbol'"
damaged prod "UPDATE PGMS SET Value = replace(Value, '<N n=\"DimProd\">6', '<N n=\"DimProd\">5') WHERE Name = 'a' AND Type = 'Symbol'"
damaged size "UPDATE PGMS SET Value = replace(Value, '<N n=\"Size\">8', '<N n=\"Size\">-8') WHERE Name = 'y' AND Type = 'Symbol'"
damaged init "INSERT INTO PGMS SELECT _Key_, Owner, (SELECT max(Sequence) + 1 FROM PGMS), Type, Subtype, Name, Continue, 5, Encoded, Value FROM PGMS WHERE Name = 'a2' AND Subtype = 'InitVal'"
damaged dict "UPDATE PGMS SET Value = replace(replace(Value, '<S n=\"Type\"><![CDATA[n]]>', '<S n=\"Type\"><![CDATA[o]]>'), '<N n=\"Subtype\">1<', '<N n=\"Subtype\">256<') WHERE Name = 'y' AND Type = 'Symbol'"
damaged empty "UPDATE PGMS SET Value = '' WHERE Name = 'a2' AND Type = 'Symbol'"
read_err="ERROR: Unable to read the program from file L.PGMS.M.P1."
sym_err="ERROR: Unable to read Symbol record from L.PGMS.M.P1."
expect 1 "ERROR: Sequencing out of order in data set PGMS.
ERROR: The row with Sequence 9 of key M.P1 (Sequence 8 was due) is out of order.
$read_err" run --library L="$dir/cut" --program L.PGMS.P1
expect 1 "ERROR: Sequencing out of order in data set PGMS.
ERROR: The row with Sequence 3 of key M.P1 (Sequence 4 was due) is out of order.
$read_err" run --library L="$dir/seq" --program L.PGMS.P1
expect 1 "ERROR: XML text is not well-formed at line 1, column 29: mismatched tag
ERROR: A stored record of a2 is not well-formed XML.
$read_err" run --library L="$dir/sym" --program L.PGMS.P1
# An empty record is no XML: refused as such, without asking the parser.
expect 1 "ERROR: A stored record of a2 is not well-formed XML.
$read_err" run --library L="$dir/empty" --program L.PGMS.P1
expect 1 "ERROR: The stored symbol a cannot be read: an array has 1 to 6 dimensions.
$sym_err
$read_err" run --library L="$dir/dims" --program L.PGMS.P1
expect 1 "ERROR: The stored symbol a cannot be read: its dimensions disagree with its element count.
$sym_err
$read_err" run --library L="$dir/prod" --program L.PGMS.P1
expect 1 "ERROR: The stored symbol y cannot be read: a negative size.
$sym_err
$read_err" run --library L="$dir/size" --program L.PGMS.P1
expect 1 "ERROR: The stored initial values of a2 are more than the symbol holds.
$read_err" run --library L="$dir/init" --program L.PGMS.P1
expect 1 "ERROR: The stored symbol y cannot be read: a dictionary that is not an object symbol.
$sym_err
$read_err" run --library L="$dir/dict" --program L.PGMS.P1
# The library itself still holds the program.
expect 0 "NOTE: The program was read from the file L.PGMS.P1.
$source_out" run --library L="$dir/lib" --program L.PGMS.P1

# Statements that come back whole: labels jumped to by GOTO and LINK, a
# label on a comment, indented statements (a run-time message names the
# statement's column), arrays without element names, a packed symmetric
# matrix, C variables (their declarations are parsed again).
cat >"$dir/flow.qk" <<'PROG'
array m[2,2] / nosymbols (1 2 3 4);
array s[2,2] / symmetric (1 2 3);
externc double e;
externc int k;
n = 0;
top: n = n + 1;
if n < 3 then goto top;
link sub;
/* the label moves to the statement after this comment */
done: put n= m[2,1]= s[1,2]= s[2,1]= e= k=;
    z = 'abc' + 1;
return;
sub: e = 2.5; k = 7;
return;
PROG
flow_out=$("$qk" run "$dir/flow.qk" 2>&1)
case "$flow_out" in *"column 5"*) ;; *) echo "FAIL: flow program: $flow_out"; fails=$((fails + 1)) ;; esac
expect 0 "$dir/flow.qk:11:15: NOTE: Character value converted to numeric for argument 1 of '+' operation.
$dir/flow.qk:10:7: WARNING: No reference found in the program to the label done." \
  store --library L="$dir/lib" --outlib L.PGMS --program FLOW "$dir/flow.qk"
got=$("$qk" run --library L="$dir/lib" --program L.PGMS.FLOW 2>&1)
# The stored statements keep the lines and columns of the file; their
# messages name the stored program.
stored_out=${flow_out//"$dir/flow.qk:"/L.PGMS.FLOW:}
[ "$got" = "NOTE: The program was read from the file L.PGMS.FLOW.
$stored_out" ] || { echo "FAIL: stored flow program:"; diff <(echo "$stored_out") <(echo "$got") | head; fails=$((fails + 1)); }

# Statement rows as another writer may leave them: a SUBMIT block row is
# parsed line by line (a carriage return before a line feed dropped, a
# comment line left out); a line of 256 bytes stops the load; a comment row
# without a kind is kept as a statement that does nothing; a declaration
# row whose kind must be parsed is refused.
printf 'x = 0;\nput x= y=;\n' >"$dir/small.qk"
expect 0 "" store --library L="$dir/lib" --outlib L.SMALL --program S "$dir/small.qk"
# (A stored text opens with the line feeds that bring it to its line.)
rows() { damaged "$1" "UPDATE SMALL SET $2 WHERE ltrim(Value, char(10)) = 'x = 0 ;'"; }
rows submit "Name = 'SUBMITSR', Value = 'x = 1;' || char(13) || char(10) || '  * no;' || char(10) || 'y = 2;' || char(10)"
rows longline "Name = 'SUBMITSR', Value = 'x = 1;' || char(10) || 'y = ' || printf('%250s', '') || '2;'"
rows comment "Subtype = 'Comment', NValue = '.'"
rows declkind "Subtype = 'Declarative'"
small_err="ERROR: Unable to read the program from file L.SMALL.M.S."
expect 0 "NOTE: The program was read from the file L.SMALL.S.
x=1 y=2" run --library L="$dir/submit" --program L.SMALL.S
expect 1 "ERROR: A line of source code in a SUBMIT block cannot exceed 255 bytes.
$small_err" run --library L="$dir/longline" --program L.SMALL.S
expect 0 "NOTE: The program was read from the file L.SMALL.S.
x=. y=." run --library L="$dir/comment" --program L.SMALL.S
expect 1 "ERROR: The stored statement ASSIGN has a kind that must be parsed; it is not kept as it stands.
ERROR: Unable to read Statement record from L.SMALL.M.S.
$small_err" run --library L="$dir/declkind" --program L.SMALL.S

# A stored dictionary comes back empty on every thread and is filled by the run.
printf "declare dictionary d;\nd['a'] = 1;\nd['B'] = 2;\nn = d.num_items();\nx = d['b'];\nput n= x=;\n" >"$dir/dict.qk"
expect 0 "" store --library L="$dir/lib" --outlib L.PGMS --program D1 "$dir/dict.qk"
expect 0 "NOTE: The program was read from the file L.PGMS.D1.
n=2 x=2
n=2 x=2" run --threads 2 --library L="$dir/lib" --program L.PGMS.D1

# Usage errors.
out=$("$qk" run --program L.PGMS 2>&1); [ $? = 64 ] || { echo "FAIL: --program L.PGMS"; fails=$((fails + 1)); }
out=$("$qk" store --outlib L.PGMS.X --program P1 "$dir/prog.qk" 2>&1); [ $? = 64 ] || { echo "FAIL: three-part outlib with --program"; fails=$((fails + 1)); }
out=$("$qk" store --outlib L.PGMS "$dir/prog.qk" 2>&1); [ $? = 64 ] || { echo "FAIL: two-part outlib without --program"; fails=$((fails + 1)); }
out=$("$qk" lib A.B.C 2>&1); [ $? = 64 ] || { echo "FAIL: lib A.B.C"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk store: all cases passed"
exit $((fails > 0))
