#!/usr/bin/env bash
# qk print --where: rows filtered by expressions over their columns (a row
# prints when one of the --where expressions holds); a bad expression, an
# expression that tries to add statements of its own, or an unknown
# variable prints no row and ends with status 1; a run-time error in an
# expression ends with status 2.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

mkdir "$dir/lib"
sqlite3 "$dir/lib/qklibrary.sqlite" "
  CREATE TABLE P (NAME CHAR(8), X DOUBLE, CITY CHAR(12));
  INSERT INTO P VALUES ('Bob', 4, 'Oakvale');
  INSERT INTO P VALUES ('Ann', 5, 'Elm');
  INSERT INTO P VALUES ('Bob', 2, 'Elm');
  INSERT INTO P VALUES ('bob', NULL, '');"

lib=(--library l="$dir/lib")
expect 0 "NAME=Bob X=4 CITY=Oakvale" print "${lib[@]}" --where "x > 3 and name = 'Bob'" l.p
# Variable names are not case-sensitive; character values compare without
# their trailing blanks; a missing number compares as missing.
expect 0 "NAME=Ann X=5 CITY=Elm
NAME=Bob X=2 CITY=Elm" print "${lib[@]}" --where "CITY = 'Elm'" l.p
expect 0 "NAME=bob X=. CITY=" print "${lib[@]}" --where "x = ." l.p
expect 0 "NAME=Bob X=4 CITY=Oakvale
NAME=Bob X=2 CITY=Elm
NAME=bob X=. CITY=" print "${lib[@]}" --where "upcase(name) = 'BOB'" l.p
# Several --where: a row prints when any holds.
expect 0 "NAME=Ann X=5 CITY=Elm
NAME=Bob X=2 CITY=Elm" print "${lib[@]}" --where "x = 5" --where "x = 2" l.p
expect 0 "" print "${lib[@]}" --where "x > 100" l.p
# A run-time error in an expression names the place where its text begins,
# the expressions numbered as the lines of one text (the first line 1), not
# a line of the wrapping; the other rows print, and the status is that of a
# run that reported an error.
expect 2 "NAME=Bob X=4 CITY=Oakvale
NAME=Ann X=5 CITY=Elm
ERROR: Division by zero in statement number 2 at line 1 column 1.
       The statement was:
    3     (1:1)      1 / ((X=2) - 2) > 0" print "${lib[@]}" --where "1 / (x - 2) > 0" l.p
# The second expression is line 2 (a third after one of two lines, line 4),
# its column that of its first word.
expect 2 "NAME=Bob X=4 CITY=Oakvale
ERROR: Division by zero in statement number 14 at line 4 column 3.
       The statement was:
    2     (4:3)      1 / ((X=5) - 5) > 0" print "${lib[@]}" --where "x = 4" --where "x =
 4" --where "  1 / (x - 5) > 0" l.p
# A numeric column compared with a string stays a number: the comparison
# converts the string (before, x became character and the filter was
# refused without a word); the failed conversion is missing, so the row
# whose x is missing holds.
conv="ERROR: Unable to convert a character value to a numeric value in statement number 2 at line 1 column 1.
       The statement was:"
expect 2 "--where:1:5: NOTE: Character value converted to numeric for argument 2 of '=' operation.
$conv
    1     (1:1)      (X=4) = Move N<=C(\"a\")
$conv
    2     (1:1)      (X=5) = Move N<=C(\"a\")
$conv
    3     (1:1)      (X=2) = Move N<=C(\"a\")
$conv
    4     (1:1)      (X=.) = Move N<=C(\"a\")
NAME=bob X=. CITY=" print "${lib[@]}" --where "x = 'a'" l.p
# A syntax error names the place in the expression's own text: one cut
# short is reported just past its end, in the line of its own expression,
# as the end of the expression (not as the ")" the text is wrapped in; the
# column counts characters, not bytes); a ")" the user wrote is named.
cut=(
  "x >|--where:2:4: ERROR: Syntax error: found the end of the expression; expected"
  "name = 'é' and |--where:2:16: ERROR: Syntax error: found the end of the expression; expected"
  "(x > )|--where:2:6: ERROR: Syntax error: found \")\"; expected"
)
for c in "${cut[@]}"; do
  out=$(timeout 60 "$qk" print "${lib[@]}" --where "x > 1" --where "${c%%|*}" l.p 2>&1)
  [[ "$out" == "${c#*|}"* ]] || { echo "FAIL: a cut expression ${c%%|*}: $out"; fails=$((fails + 1)); }
done
out=$(timeout 60 "$qk" print "${lib[@]}" --where "x > 1
  and x @ 2" l.p 2>&1)
[[ "$out" == "--where:2:9: ERROR: Syntax error: found \"@\""* ]] ||
  { echo "FAIL: a syntax error on an expression's second line: $out"; fails=$((fails + 1)); }
# An expression that fails on every row with a value prints no row and
# says so for each, with that status too (it was 0, as if no row matched).
fail="ERROR: An invalid argument is used in the function call in statement number 2 at line 1 column 1.
       The statement was:"
expect 2 "$fail
    1     (1:1)      LOG( - (X=4) ) > 0
$fail
    2     (1:1)      LOG( - (X=5) ) > 0
$fail
    3     (1:1)      LOG( - (X=2) ) > 0" print "${lib[@]}" --where "log(-x) > 0" l.p
# Refused: no row is printed.
expect 1 "ERROR: A WHERE expression is not one valid expression." \
  print "${lib[@]}" --where "1) then do; x = 99; end; if (0" l.p
expect 1 "ERROR: A WHERE expression is not one valid expression." \
  print "${lib[@]}" --where "x > 1" --where "1) then name = 'Eve'; if (1" l.p
# Text that closes the wrapper's parenthesis and opens another stays one
# IF of another expression: refused, as are a ";" and an open string.
for bad in "x = 4) or (1" "x = 4 or (1" "x > 1; y = 2" "name = 'Bob" "x > 1 /* note"; do
  expect 1 "ERROR: A WHERE expression is not one valid expression." print "${lib[@]}" --where "$bad" l.p
done
# Parentheses, semicolons and comment marks inside strings are text.
expect 0 "" print "${lib[@]}" --where "name = ')' or name = 'a;(' or name = 'it''s)'" l.p
expect 0 "NAME=Ann X=5 CITY=Elm" print "${lib[@]}" --where "(x = 5) /* ) */" l.p
expect 1 "ERROR: Variable zz is not on data set l.p." print "${lib[@]}" --where "zz > 1" l.p
out=$(timeout 60 "$qk" print "${lib[@]}" --where "x >" l.p 2>&1)
[ $? = 1 ] && [[ "$out" == *"ERROR: Syntax error"* ]] && [[ "$out" != *NAME=* ]] ||
  { echo "FAIL: a syntax error: $out"; fails=$((fails + 1)); }
usage="Try 'qk print --help' for more information."
expect 64 "qk: print: --where needs a value
$usage" print "${lib[@]}" l.p --where
expect 64 "qk: print: --where needs an expression
$usage" print "${lib[@]}" --where "" l.p
exit $((fails > 0))
