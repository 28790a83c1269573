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
a =    1 +     %;#p.qk:1:16: ERROR: Invalid character %.
b =\t2 /* note */    ` ;#p.qk:1:21: ERROR: Invalid character `.
c = 3 +|      4     +|         ` ;#p.qk:3:10: ERROR: Invalid character `.
d =  (  1  +  2    ) )  ;#p.qk:1:22: ERROR: Syntax error: found ")"; expected ";".
e   =   5     6 ;#p.qk:1:15: ERROR: Syntax error: found "6"
x = 1;|  y =  abs( 1 ,  2  ) ;#p.qk:2:11: ERROR: The function ABS takes a maximum of 1 arguments. There are too many arguments for the function ABS.
f = 'open   ;#p.qk:1:5: ERROR: Unterminated quoted string.
g =﻿  1  ` ;#p.qk:1:10: ERROR: Invalid character `.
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
holds "long.qk:2:$col: ERROR: " "$out" "long statement"

[ "$fails" = 0 ] && echo "qk_token_columns: all passed"
exit "$fails"
