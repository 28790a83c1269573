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
hash for dictionary|a = f(hh);|ERROR: Argument number 1 to the f function cannot be a HASH Object.
number for dictionary|a = f(x);|ERROR: Argument number 1 to the f function must be a DICTIONARY.
literal for dictionary|a = f(3);|ERROR: Argument number 1 to the f function must be a DICTIONARY.
dictionary for number|call g(dd, ii);|ERROR: Argument number 1 to the g function cannot be a DICTIONARY.
hash for hiter|call g(x, hh);|ERROR: Argument number 2 to the g function cannot be a HASH Object.
number for hiter|call g(x, x);|ERROR: Argument number 2 to the g function must be a HASHITER Object.
hiter for number|call g(ii, ii);|ERROR: Argument number 1 to the g function cannot be a HASHITER Object.
hiter for hash|a = h(ii);|ERROR: Argument number 1 to the h function must be a HASH Object.
dictionary for hash|a = h(dd);|ERROR: Argument number 1 to the h function must be a HASH Object.
TABLE
# The matching objects pass.
printf "$header%s\n" "a = f(dd); call g(x, ii); put a= x=;" >"$dir/good.qk"
expect 0 "a=0 x=5" run "$dir/good.qk"
exit $((fails > 0))
