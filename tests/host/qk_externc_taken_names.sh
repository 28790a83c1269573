#!/usr/bin/env bash
# EXTERNC over a name the program already gives something else is refused
# with a message and nothing runs: a variable used before (assigned or
# read) that would become a C array, refused as a second definition of
# the name by EXTERNC (never in the words of the ARRAY statement); an object
# (a dictionary, a hash), as the object's declaration after a C variable of
# the name is refused.  A C variable of a name not used before, and the
# same C declaration twice, stay accepted.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1
array() { echo "Multiply defined EXTERNC variable '$1'."; }
while IFS='|' read -r prog msg; do
  case $msg in =*) msg=$(array "${msg#=}") ;; esac
  printf '%s\n' "$prog" >"$dir/t.qk"
  expect 1 "ERROR: $msg" run "$dir/t.qk"
done <<'CASES'
b = 1; externc double b[4];|=b
x = b; externc double b[4] (1 2 3 4); put x=;|=b
b = 1; externc int b[2, 3];|=b
declare dictionary dd; externc double dd; dd = 5; put 'after';|The symbol dd is already defined as dictionary type, but you are attempting to redefine it as numeric type.
declare dictionary dd; externc double dd;|The symbol dd is already defined as dictionary type, but you are attempting to redefine it as numeric type.
declare hash hh(); externc double hh; hh = 5;|The symbol hh is already defined as hash object type, but you are attempting to redefine it as numeric type.
declare dictionary dd; externc char dd[8];|The symbol dd is already defined as dictionary type, but you are attempting to redefine it as character type.
externc double dd; declare dictionary dd;|The symbol dd is already defined as numeric type, but you are attempting to redefine it as dictionary type.
CASES

# Still accepted: a new name, and a declaration repeated alike.
printf '%s\n' 'externc double n[2]; externc double m; externc double m; n[2] = 5; m = 2; b = 1; externc double b; put n[2]= m= b=;' >"$dir/t.qk"
expect 0 "n[2]=5 m=2 b=1" run "$dir/t.qk"

[ "$fails" = 0 ] && echo "qk EXTERNC over names already taken: all cases passed"
exit $((fails > 0))
