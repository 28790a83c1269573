#!/usr/bin/env bash
# The type agreement of a call's arguments, compared from the declared and
# the actual argument type: a structure for a FUNCTION's scalar is a
# structure of the wrong type; a character value for a FUNCTION's array is
# converted and then is no array; a C pointer to doubles is no text for an
# external function's char *; an array parameter declared "*" in its first
# extent still needs the second it declares.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
funcs='double slen(char *s) { double n = 0; while (*s++) n++; return n; }'
store_proto_package l.ca.ca 'struct pt { double x; double y; };
struct hold { double *p; };' "$funcs"

run() { printf '%s\n' "$1" >"$dir/t.qk"; expect "$2" "$3" run --library L="$lib" --cmplib L.CA "$dir/t.qk"; }
run "length s \$ 4; s = 'abcd'; function half(v[*, 2]); return(v[2, 2] / 2); endsub; array m[3, 2] (1 2 3 4 5 6);
a = slen(s); b = half(m); put a= b=;" 0 "a=4 b=2"

# Each refusal: the program, then its messages.
while IFS='|' read -r prog msg; do
  run "$prog" 1 "$(printf '%b' "$msg")"
done <<'CASES'
function one(x); return(x); endsub; struct pt p; y = one(p);|ERROR: Unexpected type for argument 1 to function one. Expecting a double but found a struct.
function txt(s $); return(s); endsub; struct pt p; y = txt(p);|ERROR: Unexpected type for argument 1 to function txt. Expecting a char but found a struct.
function first(v[*]); return(v[1]); endsub; y = first('3');|NOTE: Character value converted to numeric for argument 1 of 'first' operation.\nERROR: Argument 1 to function first must be an array.
struct hold h; y = slen(h.p);|ERROR: Argument number 1 to the subroutine slen must be a character variable.
function half(v[*, 2]); return(v[1, 1]); endsub; array m[3]; y = half(m);|ERROR: Array argument 1 to the subroutine half must have at least 2 dimensions.
function half(v[*, 2]); return(v[1, 1]); endsub; array m[3, 1]; y = half(m);|ERROR: Array argument 1 to the subroutine half must have a second dimension of at least 2.
CASES

[ "$fails" = 0 ] && echo "qk call casts: all cases passed"
exit $((fails > 0))
