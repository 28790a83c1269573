#!/usr/bin/env bash
# Compile messages keep their own text whole and name the place of the
# user's text in front of it, as compilers do: "FILE:LINE:COLUMN: ERROR:
# text."  A table of programs, one per message, each through qk check, qk
# run, standard input ("<stdin>"), a ZUND step of qk job (the job file's
# name and line) and, for a call of a stored function, through --cmplib.
# Then the lines that name no place: listings, model descriptions, notes
# about the run as a whole.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# Program text (lines joined by |), then LINE:COLUMN, then the message as
# the system words it (a call's place is its opening parenthesis, a
# subscript's its bracket, a statement's its first token, an operation's
# its operator).
while IFS='#' read -r prog place message; do
  [ -z "$prog" ] && continue
  printf '%s\n' "${prog//|/$'\n'}" >"$dir/p.qk"
  line=${place%%:*} col=${place#*:}
  want="p.qk:$line:$col: $message"
  out=$(cd "$dir" && timeout 120 "$qk" check p.qk 2>&1)
  holds "$want" "$out" "check of: $prog"
  out=$(cd "$dir" && timeout 120 "$qk" run p.qk 2>&1)
  holds "$want" "$out" "run of: $prog"
  out=$(timeout 120 "$qk" run - <"$dir/p.qk" 2>&1)
  holds "<stdin>:$line:$col: $message" "$out" "stdin of: $prog"
  # The same program as the body of a ZUND step: two lines further down.
  {
    echo "/* a job */"
    echo "proc zund;"
    cat "$dir/p.qk"
    echo "run;"
  } >"$dir/p.job"
  out=$(cd "$dir" && timeout 120 "$qk" job p.job 2>&1)
  holds "p.job:$((line + 2)):$col: $message" "$out" "job of: $prog"
done <<'EOF_TABLE'
x = 1;|y = );#2:5#ERROR: Syntax error: found ")"; expected one of: a name, a quoted string, an integer, a number, a compound name, a date, a time, a datetime, a missing value, a name literal, ....
x = 1;|y = 1 + `;#2:9#ERROR: Invalid character `.
x = 1;|y = abs(1, 2);#2:8#ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS.
x = 1;|y = mod(1);#2:8#ERROR: The function MOD requires at least 2 arguments. There are too few arguments for the function MOD.
x = 1;|  z = b[1];#2:8#ERROR: The subscripted variable 'b' has not been defined as an array or DICTIONARY. The subscript operation is not permitted.
x = 1;|end;#2:1#ERROR: An END statement does not have a matching DO statement.
x = 1;|else y = 2;#2:1#ERROR: An ELSE statement does not have a matching IF statement.
x = 1;|select (x);|y = 2;|end;#3:1#ERROR: A SELECT statement must be followed by a WHEN statement.
x = 1;|otherwise;#2:1#ERROR: The OTHERWISE statement is not within a containing SELECT/END group.
x = 1;|c = "abc";|d = c + 1;#3:7#NOTE: Character value converted to numeric for argument 1 of '+' operation.
x = 1;|  y = nosuch(x) + nosuch(2);#2:13#ERROR: Function NOSUCH not found.
x = 1;|call nosub(x);#2:11#ERROR: Function NOSUB not found.
x = 1;|function f(a);|  return (a);#2:1#ERROR: Subroutine 'f' was not terminated with ENDSUB.
x = 1;|function f(a);|  return (a);|function g(b);|  return (b);|endsub;#2:1#ERROR: Subroutine 'f' was not terminated with ENDSUB.
x = 1;|endsub;#2:1#ERROR: The ENDSUB statement is not valid without a FUNCTION or SUBROUTINE statement.
x = 1;|declare object m(nosuchkind);#2:1#ERROR: Object type 'nosuchkind' not found for object creation.
x = 1;|declare object c(veltro);|call c.score("nosuch.json");#3:13#ERROR: Unable to load VELTRO from "nosuch.json".
x = 1;|  link nowhere;#2:3#ERROR: The label nowhere is not found on any statement in the program.
x = 1;|goto far;|y = 2;#2:1#ERROR: The label far is not found on any statement in the program.
x = 1;|  lab: y = 2;#2:8#WARNING: No reference found in the program to the label lab.
x = 1;|  leave;#2:3#WARNING: The LEAVE/CONTINUE statements are not valid within a non-looping/non-iterative code block.
x = 1;|select (x);|  when (1) continue;|end;#3:12#WARNING: The LEAVE/CONTINUE statements are not valid within a SELECT code block.
x = 1;|  do i = 1 to 2;|y = i;#2:3#ERROR: Missing END statement. 1 END statement(s) are needed for unmatched DO statements.
EOF_TABLE

# A constant subscript past the bound: the run-time form of the place stays
# after the text, the compile message's place goes in front.
printf 'array a[3];\nx = 1;\n  y = a[5];\n' >"$dir/bound.qk"
out=$(cd "$dir" && timeout 120 "$qk" check bound.qk 2>&1)
holds "bound.qk:3:3: ERROR: An ARRAY index is out of bounds in statement number 2 at line 3 column 3." "$out" "constant subscript past the bound"

# A call no function library holds: at the call, under --cmplib of a
# library that holds nothing.
printf 'x = 1;\n  y = avg(x);\n' >"$dir/avg.qk"
mkdir -p "$dir/empty"
out=$(cd "$dir" && timeout 120 "$qk" run --library e="$dir/empty" --cmplib e.nosuch avg.qk 2>&1)
holds "avg.qk:2:10: ERROR: Cannot find a library containing subroutine AVG." "$out" "call under --cmplib LIB.NOSUCH"

# Blocks left open: the message at the innermost one's place; the lines
# under it name the statements that opened each block.
printf 'x = 1;\ndo i = 1 to 2;\n  select (x);\n    when (1) y = 2;\n' >"$dir/open.qk"
out=$(timeout 120 "$qk" run "$dir/open.qk" 2>&1)
holds "$dir/open.qk:3:3: ERROR: Missing END statement. 2 END statement(s) are needed for unmatched DO statements.
       The SELECT statement at line 3, column 3 has no END.
       The DO statement at line 2, column 1 has no END." "$out" "open SELECT and DO"

# A job's own messages name the job file's place too: a statement outside
# a step, a bad OPTIONS item.
printf 'x = 1;\noptions cmplib=;\n' >"$dir/own.job"
out=$(cd "$dir" && timeout 120 "$qk" job own.job 2>&1)
holds "own.job:1:1: ERROR: The statement is not inside a procedure step." "$out" "job statement outside a step"
holds "own.job:2:16: ERROR: The option CMPLIB has no value." "$out" "job OPTIONS item"

# A program that calls a stored function wrongly: the place is the call's
# in the program.
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >"$dir/f.qk"
mkdir -p "$dir/lib"
"$qk" store --library l="$dir/lib" --outlib l.funcs.pkg "$dir/f.qk" >/dev/null 2>&1
printf 'x = 1;\n\ny = f(1, 2);\n' >"$dir/call.qk"
out=$(cd "$dir" && timeout 120 "$qk" run --library l="$dir/lib" --cmplib l.funcs call.qk 2>&1)
holds "call.qk:3:6: ERROR: The function F takes a maximum of 1 arguments. There are too many arguments for the function F." "$out" "call of a stored function"

# Lines that are no message about a place carry none: a model's
# description and its variables' listing, the notes of the run.
cp "$(dirname "$0")/../programs/objects/models/three_class.json" "$dir/m.json"
printf 'declare object c(veltro);\ncall c.score("m.json");\ncall c.describe();\nx1 = 1; x2 = 2;\ncall c.score();\n' >"$dir/describe.qk"
out=$(cd "$dir" && timeout 120 "$qk" run describe.qk 2>&1)
holds 'describe.qk:2:13: NOTE: Loaded VELTRO from "m.json".' "$out" "a note about a statement"
holds 'NOTE: Variable listing for "m.json".

NOTE: Score Input Variables

   x1  Numeric
   x2  Numeric

NOTE: Score Output Variables
' "$out" "a model's description"
printf 'proc zund;\nx = 1;\nrun;\n' >"$dir/n.job"
(cd "$dir" && "$qk" job n.job 2>&1) | grep -qx "NOTE: Step 1 (ZUND) ended with return code 0." ||
  { echo "FAIL: a note of the run carries a place"; fails=$((fails + 1)); }

# Messages from inside a stored function compiled again from its library
# name the lines of the file it was stored from: the function starts at
# line 10, with blank and comment lines before it and inside it.
cat >"$dir/g.qk" <<'EOF_G'
/* functions kept in a library */


/* one */

/* two


*/
function g(a);

  /* inside */
  b = a + 1;
  c = "abc";

  d = c + b;
  e = 1 / (a - 1);
  return (e);
endsub;
EOF_G
mkdir -p "$dir/glib"
"$qk" store --library l="$dir/glib" --outlib l.funcs.pkg "$dir/g.qk" >/dev/null 2>&1
printf 'x = 1;\n\ny = g(1);\nput y=;\n' >"$dir/callg.qk"
out=$(timeout 120 "$qk" run --library l="$dir/glib" --cmplib l.funcs "$dir/callg.qk" 2>&1)
holds "L.FUNCS.PKG:16:9: NOTE: Character value converted to numeric for argument 1 of '+' operation." "$out" "compile note in a stored function"
holds "ERROR: Division by zero in function 'g' in statement number 5 at line 17 column 3." "$out" "run-time error in a stored function"
holds "(17:3)" "$out" "statement place of a run-time error in a stored function"
# Statements written without blanks, with several, or over lines keep the
# file's places when they are stored and parsed again: a function and a
# whole program, each read back from its library.
cat >"$dir/tight.qk" <<'EOF_T'
function t(a);
  c = "abc";
  d=c+a;
  e  =  c   +   a;
  f = c
     + a;
  return (d);
endsub;
EOF_T
mkdir -p "$dir/tlib"
"$qk" store --library l="$dir/tlib" --outlib l.funcs.pkg "$dir/tight.qk" >/dev/null 2>&1
printf 'y = t(1);\n' >"$dir/callt.qk"
out=$(timeout 120 "$qk" run --library l="$dir/tlib" --cmplib l.funcs "$dir/callt.qk" 2>&1)
for place in 3:6 4:13 6:6; do
  holds "L.FUNCS.PKG:$place: NOTE: Character value converted to numeric for argument 1 of '+' operation." "$out" \
    "a stored function's place $place"
done
printf 'c = "abc";\nd=c+1;\ne = c\n   + 2;\nput d= e=;\n' >"$dir/tightp.qk"
"$qk" store --library l="$dir/tlib" --outlib l.progs --program tp "$dir/tightp.qk" >/dev/null 2>&1
out=$(timeout 120 "$qk" run --library l="$dir/tlib" --program l.progs.tp 2>&1)
for place in 2:4 4:4; do
  holds ":$place: NOTE: Character value converted to numeric for argument 1 of '+' operation." "$out" \
    "a stored program's place $place"
done
# A package stored by an older build (statement texts without the line
# feeds that keep their lines) still loads: its lines count its statements.
cp -r "$dir/glib" "$dir/oldlib"
sqlite3 "$dir/oldlib/qklibrary.sqlite" "update funcs set Value = ltrim(Value, char(10)) where Type = 'Statement Source'"
out=$(timeout 120 "$qk" run --library l="$dir/oldlib" --cmplib l.funcs "$dir/callg.qk" 2>&1)
holds "ERROR: Division by zero in function 'g' in statement number 5" "$out" "a package of an older store"
holds "y=." "$out" "a package of an older store runs"

# Listings carry no place: qk check --list and a ZUND step's code listing.
printf 'x = 1;\nif x then y = abs(x);\nput y=;\n' >"$dir/lst.qk"
out=$(cd "$dir" && timeout 120 "$qk" check --list prog,symbols,code lst.qk 2>&1)
holds "Listing of Program Code" "$out" "check --list"
grep -Eq '^[^ ]*:[0-9]+(:[0-9]+)?: ' <<<"$out" && { echo "FAIL: a listing line carries a place: $out" | head -5; fails=$((fails + 1)); }
printf 'proc zund listcode;\n  x = 1;\nrun;\n' >"$dir/lst.job"
out=$(cd "$dir" && timeout 120 "$qk" job lst.job 2>&1)
holds "Listing of Program Code" "$out" "a step's code listing"
grep -Eq '^[^ ]*:[0-9]+(:[0-9]+)?: ' <<<"$out" && { echo "FAIL: a step's listing line carries a place: $out" | head -5; fails=$((fails + 1)); }

# A place past column 255 (a position word keeps at most 255): the true
# column where the statement's text was parsed, through check, run, a job
# and standard input; at run time the statement's; the line alone, never a
# wrong column, for a stored program that kept no more than the word.
pad=$(printf '%300s' '')
while IFS='#' read -r tail col message; do
  [ -z "$tail" ] && continue
  printf 'x = 1; c = "abc";%s%s\n' "$pad" "$tail" >"$dir/w.qk"
  out=$(cd "$dir" && timeout 120 "$qk" check w.qk 2>&1)
  holds "w.qk:1:$col: $message" "$out" "check of a wide $tail"
  out=$(timeout 120 "$qk" run - <"$dir/w.qk" 2>&1)
  holds "<stdin>:1:$col: $message" "$out" "stdin of a wide $tail"
  { echo "proc zund;"; cat "$dir/w.qk"; echo "run;"; } >"$dir/w.job"
  out=$(cd "$dir" && timeout 120 "$qk" job w.job 2>&1)
  holds "w.job:2:$col: $message" "$out" "job of a wide $tail"
done <<'EOF_WIDE'
y = abs(1, 2);#325#ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS.
end;#318#ERROR: An END statement does not have a matching DO statement.
d = c + 1;#324#NOTE: Character value converted to numeric for argument 1 of '+' operation.
y = nosuch(x);#328#ERROR: Function NOSUCH not found.
EOF_WIDE
printf 'x = 1;%sy = x / 0; z = . + 1;\nput y=;\n' "$pad" >"$dir/wrun.qk"
out=$(cd "$dir" && timeout 120 "$qk" run wrun.qk 2>&1)
holds "ERROR: Division by zero in statement number 2 at line 1 column 307." "$out" "a wide run-time error"
holds "(1:307)" "$out" "the statement line of a wide run-time error"
holds "      1 at 1:324" "$out" "a wide missing value"
{ echo "proc zund;"; cat "$dir/wrun.qk"; echo "run;"; } >"$dir/wrun.job"
out=$(cd "$dir" && timeout 120 "$qk" job wrun.job 2>&1)
holds "in statement number 2 at line 2 column 307." "$out" "a wide run-time error of a step"
holds "  1 times [167/3]: 3/2:324" "$out" "a wide missing value of a step"
printf 'proc zund listcode;\n%sy = 1 + 2;\nrun;\n' "$pad" >"$dir/wlst.job"
out=$(cd "$dir" && timeout 120 "$qk" job wlst.job 2>&1)
holds "2:301. (1) arg=y" "$out" "a wide statement in a step's code listing"
holds "at 2:307 (32,0,2)" "$out" "a wide operation in a step's code listing"
printf 'x = 1;%sdo i = 1 to 2;\n' "$pad" >"$dir/wdo.qk"
out=$(cd "$dir" && timeout 120 "$qk" check wdo.qk 2>&1)
holds "The DO statement at line 1, column 307 has no END." "$out" "a wide DO left open"
# A function stored from a wide line is parsed again in its columns.
printf 'function wg(a);\n  c = "abc";%sd = c + a;\n  return (d);\nendsub;\n' "$pad" >"$dir/wg.qk"
mkdir -p "$dir/wlib"
"$qk" store --library w="$dir/wlib" --outlib w.funcs.pkg "$dir/wg.qk" >/dev/null 2>&1
printf 'y = wg(1);\n' >"$dir/callwg.qk"
out=$(timeout 120 "$qk" run --library w="$dir/wlib" --cmplib w.funcs "$dir/callwg.qk" 2>&1)
holds "W.FUNCS.PKG:2:319: NOTE: Character value converted to numeric for argument 1 of '+' operation." "$out" \
  "a wide statement of a stored function"
holds "in function 'wg' in statement number 3 at line 2 column 313." "$out" "a wide run-time error of a stored function"
"$qk" store --library w="$dir/wlib" --outcat w.cat --program entry "$dir/wrun.qk" >/dev/null 2>&1
out=$(timeout 120 "$qk" run --library w="$dir/wlib" --program w.cat.entry 2>&1)
holds "ERROR: Division by zero in statement number 2 at line 1." "$out" "a wide run-time error of a stored program"
[[ "$out" == *":255"* || "$out" == *"column 255"* ]] && { echo "FAIL: a stored program names column 255: $out"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk_message_places: all passed"
exit "$fails"
