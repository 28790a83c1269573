#!/usr/bin/env bash
# The checked copies of fast blocks are held compressed until a block fails
# (codegen/cmplazy.cpp).  A program of long statements, whose checked copies
# come to well over a megabyte, fails blocks in its first and last
# statements: both report their missing values where they arose, and the
# blocks between them keep their values.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

terms=4000
# "y + 1 + y + 1 ..." of $terms terms: its value is $terms.
sum=$(awk -v n="$terms" 'BEGIN { s = "y"; for (i = 1; i < n; i++) s = s (i % 2 ? " + 1" : " + y"); print s }')
{
  printf 'y = 1;\nm = .;\n'
  printf 'a = %s + m;\nput a=;\n' "$sum"
  printf 'b = %s;\nput b=;\n' "$sum"
  printf 'c = %s;\nput c=;\n' "$sum"
  printf 'd = %s + m;\nput d=;\n' "$sum"
} >"$dir/long.qk"
# The column of the "+" that reads m, past 255: "a = " and the sum's
# 4 * $terms - 3 characters before it.
col=$((4 + 4 * terms - 3 + 2))
expect 0 "a=.
b=$terms
c=$terms
d=.
NOTE: Missing values were generated as a result of performing an operation on missing values.
      Each place is given by: (Number of times) at (Line):(Column).
      1 at 3:$col
      1 at 9:$col" run "$dir/long.qk"
# Every run fails the same blocks, through the one compile of the copies.
expect 0 "$(for r in 1 2 3; do printf 'a=.\nb=%s\nc=%s\nd=.\n' "$terms" "$terms"; done)
NOTE: Missing values were generated as a result of performing an operation on missing values.
      Each place is given by: (Number of times) at (Line):(Column).
      3 at 3:$col
      3 at 9:$col" run --runs 3 "$dir/long.qk"
# Twelve such statements hold well over a megabyte: the full pieces are
# compressed (LZ4 is opened then, and only then: a one-statement run never
# opens it, qk_start_objects.sh), and the last statement's failure brings
# them back whole.
{
  printf 'y = 1;\nm = .;\n'
  for s in $(seq 1 11); do printf 'b%s = %s;\n' "$s" "$sum"; done
  printf 'd = %s + m;\nput b1= b11= d=;\n' "$sum"
} >"$dir/longer.qk"
expect 0 "b1=$terms b11=$terms d=.
NOTE: Missing values were generated as a result of performing an operation on missing values.
      Each place is given by: (Number of times) at (Line):(Column).
      1 at 14:$col" run "$dir/longer.qk"
opened=$(LD_DEBUG=files "$qk" run "$dir/longer.qk" 2>&1 >/dev/null | grep -c 'file=[^ ]*liblz4')
if [ "$opened" = 0 ]; then
  echo "FAIL: a held text well past a megabyte did not open LZ4"
  fails=$((fails + 1))
fi
exit $((fails > 0))
