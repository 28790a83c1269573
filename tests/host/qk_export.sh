#!/usr/bin/env bash
# qk export and qk run --import: a program exported to an item store runs in
# a fresh qk with the output of its source, and so does its text-file export
# (a text file that cannot be written is named with the cause);
# stores that are damaged, foreign or reached through a link end the import
# with a message and status 1.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
check() {
  [ "$2" = "$3" ] || { echo "FAIL: $1: got '$2', expected '$3'"; fails=$((fails + 1)); }
}
items() { sqlite3 "$1" "$2"; }

# Functions (one never called), a retained variable, arrays with initial
# values (numeric and character), a labelled statement reached by GOTO, a
# DO loop and a statement that wraps over lines.
cat >"$dir/prog.qk" <<'PROG'
function sq(x);
  if x > 2 then return(x * x);
  else return(0);
endsub;
function unused(x); return(x + 1); endsub;
subroutine bump(v);
  outargs v;
  v = v + 100;
endsub;
array a[4] (1 2 3 .a);
array c[2] $ 4 ('ab' 'xyz');
retain r 5;
y = sq(4) + a[2];
if y > 0 then goto skip;
y = -1;
skip: do i = 1 to 3;
  r = r + a[i];
end;
call bump(r);
z = a[1] +
    a[3];
put y= r= z= a[4]= c[2]=;
PROG
source_out=$("$qk" run "$dir/prog.qk" 2>&1)
check "the source runs" "$source_out" "y=18 r=111 z=4 a[4]=A c[2]=xyz"

expect 0 "" export --store "$dir/prog.store" "$dir/prog.qk"
expect 0 "$source_out" run --import "$dir/prog.store"
# The retained variable goes on from run to run, as it does from the source.
expect 0 "$("$qk" run --runs 2 "$dir/prog.qk" 2>&1)" run --runs 2 --import "$dir/prog.store"
check "properties" "$(items "$dir/prog.store" 'SELECT name FROM "qk$items" ORDER BY name' | tr '\n' ' ')" \
  "CMP_PROP FUNCSRC SOURCE SRCLAID SRCPLACES SYMBOLS XTRAINITVALS "
# Format 1 ("3.02") and the session encoding.
check "CMP_PROP" "$(items "$dir/prog.store" 'SELECT hex(substr(value, 1, 4)), length(value) FROM "qk$items" WHERE name = "CMP_PROP"')" "01000000|8"
# A function never called is not exported.
has() { items "$dir/prog.store" "SELECT instr(value, CAST('$1' AS BLOB)) > 0 FROM \"qk\$items\" WHERE name = 'FUNCSRC'"; }
check "FUNCSRC holds sq, bump, not unused" "$(has 'function sq') $(has 'subroutine bump') $(has unused)" "1 1 0"
# Exporting again replaces the store's properties.
expect 0 "" export --store "$dir/prog.store" "$dir/prog.qk"
expect 0 "$source_out" run --import "$dir/prog.store"

# The text-file export: a statement a line, run as a program; "-" writes it
# to standard output.
expect 0 "" export --file "$dir/prog.txt" "$dir/prog.qk"
expect 0 "$source_out" run "$dir/prog.txt"
check "--file -" "$("$qk" export --file - "$dir/prog.qk" 2>&1)" "$(cat "$dir/prog.txt")"
# A text file that cannot be written: the file and the cause are named.
unwritten="ERROR: Unable to write program source code to the export file."
expect 1 "ERROR: Unable to open the export file $dir for writing: it is a folder.
$unwritten" export --file "$dir" "$dir/prog.qk"
expect 1 "ERROR: Unable to open the export file $dir/none/prog.txt for writing: its folder does not exist.
$unwritten" export --file "$dir/none/prog.txt" "$dir/prog.qk"

# A statement of more than 3000 bytes is exported whole, to both.
{
  printf 'x = 0'
  for k in $(seq 1 800); do printf ' + %d' $((k % 10)); done
  printf ';\nput x=;\n'
} >"$dir/long.qk"
long_out=$("$qk" run "$dir/long.qk" 2>&1)
check "the long statement runs" "$long_out" "x=3600"
expect 0 "" export --store "$dir/long.store" "$dir/long.qk"
expect 0 "$long_out" run --import "$dir/long.store"
expect 0 "" export --file "$dir/long.txt" "$dir/long.qk"
expect 0 "$long_out" run "$dir/long.txt"
longest=$(awk '{ if (length($0) > n) n = length($0) } END { print n }' "$dir/long.txt")
[ "$longest" -gt 3000 ] || { echo "FAIL: the long statement was cut: $longest bytes"; fails=$((fails + 1)); }

# Damaged and foreign stores: a message, status 1, nothing run.
cp "$dir/prog.store" "$dir/cut.store"
items "$dir/cut.store" 'UPDATE "qk$items" SET value = substr(value, 1, length(value) / 2) WHERE name = "SYMBOLS"'
expect 1 "ERROR: Unable to read symbols from QKCMP import file: a property ends before the length it gives." run --import "$dir/cut.store"
cp "$dir/prog.store" "$dir/huge.store"
items "$dir/huge.store" 'UPDATE "qk$items" SET value = X'"'"'0100000000000000FFFFFFFFFFFFFF7F'"'"' WHERE name = "SOURCE"'
expect 1 "ERROR: Unable to read source code from QKCMP import file: a property ends before the length it gives." run --import "$dir/huge.store"
open_err="ERROR: Unable to open the QKCMP item store"
notstore="for reading: it is not an item store of this kernel, or it is damaged."
echo "not a store" >"$dir/text.store"
expect 1 "$open_err $dir/text.store $notstore" run --import "$dir/text.store"
sqlite3 "$dir/other.store" 'CREATE TABLE t (x)'
expect 1 "$open_err $dir/other.store $notstore" run --import "$dir/other.store"
expect 1 "$open_err $dir/absent.store for reading: there is no such file." run --import "$dir/absent.store"
expect 1 "$open_err $dir/nofolder/prog.store for reading: there is no such file." run --import "$dir/nofolder/prog.store"
ln -s "$dir/prog.store" "$dir/link.store"
expect 1 "$open_err $dir/link.store for reading: it is a symbolic link, which a store is never opened through." \
  run --import "$dir/link.store"
# No export through a link either: the linked file stays as it was.
ln -s "$dir/text.store" "$dir/link2.store"
expect 1 "$open_err $dir/link2.store for writing: it is a symbolic link, which a store is never opened through." \
  export --store "$dir/link2.store" "$dir/prog.qk"
check "the linked file" "$(cat "$dir/text.store")" "not a store"

# A store path of 1025 characters is refused before anything is opened.
name=$(printf 'n%.0s' $(seq 1 1025))
expect 1 "$open_err ${name:0:64}... for reading: the path is empty or longer than 1024 characters." run --import "$name"
out=$("$qk" export --store "$name" "$dir/prog.qk" 2>&1); [ $? = 64 ] || { echo "FAIL: a 1025-character store path"; fails=$((fails + 1)); }

# Usage errors.
out=$("$qk" export "$dir/prog.qk" 2>&1); [ $? = 64 ] || { echo "FAIL: export without a destination"; fails=$((fails + 1)); }
out=$("$qk" export --store a --file b "$dir/prog.qk" 2>&1); [ $? = 64 ] || { echo "FAIL: two destinations"; fails=$((fails + 1)); }
out=$("$qk" run --import "$dir/prog.store" "$dir/prog.qk" 2>&1); [ $? = 64 ] || { echo "FAIL: --import and FILE"; fails=$((fails + 1)); }

# A dictionary is exported and stored with its program and runs back (the
# other objects: qk_store_objects.sh).
mkdir -p "$dir/objlib"
printf "declare dictionary d;\nd['a'] = 5;\nt = 10 + d['a'];\nput t=;\n" >"$dir/dict.qk"
expect 0 "" export --store "$dir/dict.store" "$dir/dict.qk"
expect 0 "t=15" run --import "$dir/dict.store"
expect 0 "" store --library O="$dir/objlib" --outlib O.PG --program dict "$dir/dict.qk"
expect 0 "NOTE: The program was read from the file O.PG.DICT.
t=15" run --library O="$dir/objlib" --program O.PG.dict

# An exported program run from its store names the places of the source it
# was exported from, as the direct run does: statements after blank and
# comment lines, two on one line, one indented, one in a DO loop, and the
# places of the missing values the error left.
printf '/* places */\n\nx = 1;\n\n  do i = 1 to 2;\n    y = i;   z = 1 / (i - 1);\n  end;\nw = z + .;\nput y= z= w=;\n' >"$dir/places.qk"
direct=$("$qk" run "$dir/places.qk" 2>&1)
case "$direct" in *"line 6 column 14"*"1 at 6:20"*) ;; *) echo "FAIL: places of the direct run: $direct"; fails=$((fails + 1)) ;; esac
expect 0 "" export --store "$dir/places.store" "$dir/places.qk"
expect 2 "$direct" run --import "$dir/places.store"

# The places inside a statement are the source's too, as in the direct run
# and the stored program: the imported run's log equals the direct run's to
# the byte (the file name in a compile message aside), for odd spacing,
# tabs, several statements on a line, UTF-8 text before an operator, a
# labelled statement and statements over lines, with missing-value notes
# and a run-time error.
printf 'x = 1;\n\n\nw   =   2 *   y;\ny = .;\n' >"$dir/spaced.qk"
printf 'a = 1;\tb\t=\t. *\t2;   c  =b*  .;\n' >"$dir/tabs.qk"
printf '/* \303\251 */ s = "h\303\251llo w\303\266rld"; n = length(s) +   .;  t = (s = "\303\251") +  .;\n' >"$dir/utf8.qk"
printf 'lab:   v = 1 +\n     .   + 3; u=v*.;\n  zero = 0; d = 1 +\n        2 *\n     .; e = 2   *  1 /\n  zero;\nif e = . then   f = e /   2;\n' >"$dir/lines.qk"
for name in spaced tabs utf8 lines; do
  direct=$("$qk" run "$dir/$name.qk" 2>&1)
  "$qk" export --store "$dir/$name.store" "$dir/$name.qk" >/dev/null 2>&1
  imported=$("$qk" run --import "$dir/$name.store" 2>&1)
  check "places of $name" "${imported//$dir\/$name.store/$dir\/$name.qk}" "$direct"
done
check "the places inside statements" "$(printf '%s\n' "$direct" | grep -c 'at 2:18$\|at 3:19$\|at 7:23$\|^ERROR: Division by zero.* at line 5 column 9\.$')" 4
# A store whose laid-out text is not its statement's, or whose places do
# not fit its statements, is refused, never read.
misfit="ERROR: Unable to read source code from QKCMP import file: the places kept for its statements do not fit them."
cp "$dir/spaced.store" "$dir/laid.store"
items "$dir/laid.store" 'UPDATE "qk$items" SET value = replace(value, CAST('"'"'y;'"'"' AS BLOB), CAST('"'"'z;'"'"' AS BLOB)) WHERE name = "SRCLAID"'
expect 1 "$misfit" run --import "$dir/laid.store"
cp "$dir/spaced.store" "$dir/count.store"
items "$dir/count.store" 'UPDATE "qk$items" SET value = X'"'"'0100000000000100000000000000'"'"' WHERE name = "SRCPLACES"'
expect 1 "$misfit" run --import "$dir/count.store"
cp "$dir/spaced.store" "$dir/cutlaid.store"
items "$dir/cutlaid.store" 'UPDATE "qk$items" SET value = substr(value, 1, length(value) - 3) WHERE name = "SRCLAID"'
expect 1 "ERROR: Unable to read source code from QKCMP import file: a property ends before the length it gives." run --import "$dir/cutlaid.store"
# A store without SRCLAID (an older one) is read as before.
cp "$dir/spaced.store" "$dir/older.store"
items "$dir/older.store" 'DELETE FROM "qk$items" WHERE name = "SRCLAID"'
expect 0 "$("$qk" run "$dir/spaced.qk" 2>&1 | sed 's/4:11/4:7/')" run --import "$dir/older.store"

[ "$fails" = 0 ] && echo "qk export: all cases passed"
exit $((fails > 0))
