#!/usr/bin/env bash
# Object parameters of FUNCTION and SUBROUTINE blocks: an argument that is
# not an object of the parameter's kind (or an object passed to a plain
# parameter) is refused at compile time with its message and exit 1.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places

header='function f(dictionary d);\n  return(d.num_items());\nendsub;
subroutine g(x, hiter it);\n  x = 1;\nendsub;
function h(hash t);\n  return(t.num_items());\nendsub;
declare dictionary dd;\ndeclare hash hh();\ndeclare hiter ii('"'"'hh'"'"');\nx = 5;\n'
# case | call | expected log
while IFS='|' read -r name call want; do
  [ -z "$name" ] && continue
  printf "$header%s\n" "$call" >"$dir/$name.qk"
  expect 1 "$want" run "$dir/$name.qk"
done <<'TABLE'
hash for dictionary|a = f(hh);|ERROR: Argument 1 of 'f' is a HASH object but its parameter 'd' is a DICTIONARY.
number for dictionary|a = f(x);|ERROR: Argument 1 of 'f' is not an object but its parameter 'd' is a DICTIONARY.
literal for dictionary|a = f(3);|ERROR: Argument 1 of 'f' is not an object but its parameter 'd' is a DICTIONARY.
dictionary for number|call g(dd, ii);|ERROR: Argument 1 of 'g' is a DICTIONARY but its parameter 'x' is not an object.
hash for hiter|call g(x, hh);|ERROR: Argument 2 of 'g' is a HASH object but its parameter 'it' is a HITER object.
hiter for hash|a = h(ii);|ERROR: Argument 1 of 'h' is a HITER object but its parameter 't' is a HASH object.
TABLE
# The matching objects pass.
printf "$header%s\n" "a = f(dd); call g(x, ii); put a= x=;" >"$dir/good.qk"
expect 0 "a=0 x=5" run "$dir/good.qk"
exit $((fails > 0))
