#!/usr/bin/env bash
# The places the token engine gives: a table of programs, each with blanks
# of one kind before the token a message names (plain runs, a tab, a
# comment, a line feed inside the statement, a byte-order mark), run
# through qk check; each row asserts the message with its line and column.
# Then the same through a statement of thousands of terms, where every
# token is cut and handed on after the one before it is gone.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# Program text (lines joined by |, \t a tab), then the message.
while IFS='#' read -r prog message; do
  [ -z "$prog" ] && continue
  prog=${prog//\\t/$'\t'}
  printf '%s\n' "${prog//|/$'\n'}" >"$dir/p.qk"
  out=$(timeout 120 "$qk" check "$dir/p.qk" 2>&1)
  holds "$message" "$out" "check of: $prog"
done <<'EOF_TABLE'
a =    1 +     %;#ERROR: Invalid character % at line 1, column 16.
b =\t2 /* note */    ` ;#ERROR: Invalid character ` at line 1, column 21.
c = 3 +|      4     +|         ` ;#ERROR: Invalid character ` at line 3, column 10.
d =  (  1  +  2    ) )  ;#ERROR: Syntax error at line 1, column 22: found ")"; expected ";".
e   =   5     6 ;#ERROR: Syntax error at line 1, column 15: found "6"
x = 1;|  y =  abs( 1 ,  2  ) ;#ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS at line 2, column 11.
f = 'open   ;#ERROR: Unterminated quoted string at line 1, column 5.
g =﻿  1  ` ;#ERROR: Invalid character ` at line 1, column 10.
EOF_TABLE

# One statement of 4,001 terms on one line, its last token a character no
# token starts with: the column counts every character before it.
{
  printf 'y = 2;\nx = y'
  for ((i = 1; i <= 2000; i++)); do printf ' + 1 + y'; done
  printf ' + $;\n'
} >"$dir/long.qk"
col=$((5 + 2000 * 8 + 4))
out=$(timeout 120 "$qk" check "$dir/long.qk" 2>&1)
holds "at line 2, column $col" "$out" "long statement"

[ "$fails" = 0 ] && echo "qk_token_columns: all passed"
exit "$fails"
