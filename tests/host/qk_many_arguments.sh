#!/usr/bin/env bash
# Calls of user FUNCTIONs and SUBROUTINEs with many arguments, up to the
# limit of 800: 253, 254 and 800 arguments compile and run, in qk run (also
# where the call lies in a branch never taken, and with the second tier
# off) and in a ZUND step of qk job; 801 are refused by name.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# A FUNCTION fN and a SUBROUTINE sN of N arguments: fN returns the sum of
# its arguments, sN stores it into its first (OUTARGS).
blocks() {
  local n=$1 p="" i
  for ((i = 1; i <= n; i++)); do p+="${p:+, }a$i"; done
  printf 'function f%s(%s);\n  s = 0;\n' "$n" "$p"
  for ((i = 1; i <= n; i++)); do printf '  s = s + a%s;\n' "$i"; done
  printf '  return (s);\nendfunc;\n'
  printf 'subroutine s%s(%s);\n  outargs a1;\n  t = 0;\n' "$n" "$p"
  for ((i = 1; i <= n; i++)); do printf '  t = t + a%s;\n' "$i"; done
  printf '  a1 = t;\nendsub;\n'
}
# The arguments 1 .. N of a call.
args() {
  local n=$1 a="" i
  for ((i = 1; i <= n; i++)); do a+="${a:+, }$i"; done
  echo "$a"
}
# Sum of 1 .. N.
sum() { echo $(($1 * ($1 + 1) / 2)); }

prog() {
  local n=$1 a
  a=$(args "$n")
  blocks "$n"
  printf 'y = f%s(%s);\n' "$n" "$a"
  printf 'x = 1;\ncall s%s(x, %s);\n' "$n" "${a#1, }"
  printf 'if y < 0 then z = f%s(%s);\n' "$n" "$a"
  printf 'put y= x=;\n'
}

for n in 253 254 800; do
  prog "$n" >"$dir/p$n.qk"
  want="y=$(sum "$n") x=$(sum "$n")"
  expect 0 "$want" run "$dir/p$n.qk"
  QK_TIER2=off expect 0 "$want
$want" run --threads 2 "$dir/p$n.qk"
  # The same program as a ZUND step of a job.
  { printf 'proc zund;\n'; prog "$n"; printf 'run;\n'; } >"$dir/j$n.qk"
  expect 0 "

The ZUND Procedure
$want
NOTE: Step 1 (ZUND) ended with return code 0." job "$dir/j$n.qk"
done

# One argument more than the limit.
{ blocks 801; printf 'y = f801(%s);\n' "$(args 801)"; } >"$dir/p801.qk"
out=$("$qk" run "$dir/p801.qk" 2>&1)
[ $? != 0 ] && [[ $out == *"expects 801 arguments, this exceeds the maximum number of arguments allowed, 800."* ]] ||
  { echo "FAIL: 801 arguments: $(head -3 <<<"$out")"; fails=$((fails + 1)); }

exit $fails
