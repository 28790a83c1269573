#!/usr/bin/env bash
# Compile messages name the place of the user's own text: a table of
# programs, one per message, each run through qk run, through a ZUND step
# of qk job (the place is the line in the job file) and, for the messages a
# program meets when it calls a stored function, through --cmplib.  Each
# row asserts the message with its line and column in the combined output.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# Program text (lines joined by |), then the message with its place as the
# program alone puts it (line L of the program; a call's place is its
# opening parenthesis, a subscript's its bracket, a statement's its first
# token, an operation's its operator).
while IFS='#' read -r prog message; do
  [ -z "$prog" ] && continue
  printf '%s\n' "${prog//|/$'\n'}" >"$dir/p.qk"
  out=$(timeout 120 "$qk" run "$dir/p.qk" 2>&1)
  holds "$message" "$out" "run of: $prog"
  # The same program as the body of a ZUND step: two lines further down.
  {
    echo "/* a job */"
    echo "proc zund;"
    cat "$dir/p.qk"
    echo "run;"
  } >"$dir/p.job"
  line=$(sed -n 's/.* at line \([0-9]*\), column.*/\1/p' <<<"$message")
  jobmsg=$(sed "s/ at line $line, column/ at line $((line + 2)), column/" <<<"$message")
  out=$(timeout 120 "$qk" job "$dir/p.job" 2>&1)
  holds "$jobmsg" "$out" "job of: $prog"
done <<'EOF_TABLE'
x = 1;|y = abs(1, 2);#ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS at line 2, column 8.
x = 1;|y = mod(1);#ERROR: The function MOD requires at least 2 arguments. There are too few arguments for the function MOD at line 2, column 8.
x = 1;|  z = b[1];#ERROR: The subscripted variable 'b' has not been defined as an array or DICTIONARY. The subscript operation is not permitted at line 2, column 8.
x = 1;|end;#ERROR: An END statement does not have a matching DO statement at line 2, column 1.
x = 1;|else y = 2;#ERROR: An ELSE statement does not have a matching IF statement at line 2, column 1.
x = 1;|c = "abc";|d = c + 1;#NOTE: Character value converted to numeric for argument 1 of '+' operation at line 3, column 7.
x = 1;|  y = nosuch(x) + nosuch(2);#ERROR: Function NOSUCH not found at line 2, column 13.
x = 1;|call nosub(x);#ERROR: Function NOSUB not found at line 2, column 11.
x = 1;|function f(a);|  return (a);#ERROR: Subroutine 'f' was not terminated with ENDSUB at line 2, column 1.
x = 1;|function f(a);|  return (a);|function g(b);|  return (b);|endsub;#ERROR: Subroutine 'f' was not terminated with ENDSUB at line 2, column 1.
x = 1;|endsub;#ERROR: The ENDSUB statement is not valid without a FUNCTION or SUBROUTINE statement at line 2, column 1.
EOF_TABLE

# A block left open names the line of the statement that opened it.
printf 'x = 1;\ndo i = 1 to 2;\n  select (x);\n    when (1) y = 2;\n' >"$dir/open.qk"
out=$(timeout 120 "$qk" run "$dir/open.qk" 2>&1)
holds "The SELECT statement at line 3, column 3 has no END." "$out" "open SELECT"
holds "The DO statement at line 2, column 1 has no END." "$out" "open DO"

# A program that calls a stored function wrongly: the place is the call's
# in the program.
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >"$dir/f.qk"
mkdir -p "$dir/lib"
"$qk" store --library l="$dir/lib" --outlib l.funcs.pkg "$dir/f.qk" >/dev/null 2>&1
printf 'x = 1;\n\ny = f(1, 2);\n' >"$dir/call.qk"
out=$(timeout 120 "$qk" run --library l="$dir/lib" --cmplib l.funcs "$dir/call.qk" 2>&1)
holds "There are too many arguments for the function F at line 3, column 6." "$out" "call of a stored function"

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
holds "NOTE: Character value converted to numeric for argument 1 of '+' operation at line 16, column 9." "$out" "compile note in a stored function"
holds "ERROR: Division by zero in function 'g' in statement number 5 at line 17 column 3." "$out" "run-time error in a stored function"
holds "(17:3)" "$out" "statement place of a run-time error in a stored function"
# A package stored by an older build (statement texts without the line
# feeds that keep their lines) still loads: its lines count its statements.
cp -r "$dir/glib" "$dir/oldlib"
sqlite3 "$dir/oldlib/qklibrary.sqlite" "update funcs set Value = ltrim(Value, char(10)) where Type = 'Statement Source'"
out=$(timeout 120 "$qk" run --library l="$dir/oldlib" --cmplib l.funcs "$dir/callg.qk" 2>&1)
holds "ERROR: Division by zero in function 'g' in statement number 5" "$out" "a package of an older store"
holds "y=." "$out" "a package of an older store runs"

[ "$fails" = 0 ] && echo "qk_message_places: all passed"
exit "$fails"
