#!/usr/bin/env bash
# STRUCT, EXTERNC and the other declarations over a name already in use:
# an ERROR names the name and what it already is, in every order of the
# pair, under qk run and qk check, and nothing runs; so is C storage named
# as an ARRAY's element, and a member's name declared before its structure.  The same STRUCT (or
# array of structures) declared again stays accepted, as does a C variable
# over a variable of its own type.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
store_proto_package l.p.p 'struct s1 { double k; double m; };
struct pt { double x; double y; };
struct box { int w; };' 'double fill(struct s1 *q) { q->m = q->k * 2; return q->k; }'
redef() { echo "The symbol $1 is already defined as $2, but you are attempting to redefine it as $3."; }
while IFS='|' read -r prog name was asked; do
  case $prog in '#'*|'') continue ;; esac
  printf '%s\n' "$prog" >"$dir/t.qk"
  case $was in
    =*) msg=${was#=} ;;
    *) msg=$(redef "$name" "$was" "$asked") ;;
  esac
  expect 1 "ERROR: $msg" run --library L="$lib" --cmplib L.P "$dir/t.qk"
  expect 1 "ERROR: $msg" check --library L="$lib" --cmplib L.P "$dir/t.qk"
done <<'CASES'
# A STRUCT over a name in use.
x = 1; struct s1 x;|x|a variable|a struct s1
y = x; struct s1 x;|x|a variable|a struct s1
length x $3; struct s1 x;|x|a variable|a struct s1
array x[2] (5 6); struct s1 x; y = x[1];|x|an array|a struct s1
array x[2] (5 6); struct s1 x; x.k = 3; rc = fill(x); put rc=;|x|an array|a struct s1
declare dictionary x; struct s1 x;|x|a dictionary|a struct s1
declare hash x(); struct s1 x;|x|a hash object|a struct s1
externc double x; struct s1 x;|x|a C variable|a struct s1
externc double x[3]; struct s1 x;|x|a C variable|a struct s1
struct s1 _N_;|_N_|a system variable|a struct s1
struct s1 _THREADID_;|_THREADID_|a system variable|a struct s1
struct s1 _NULL_;|_NULL_|a system variable|a struct s1
function f(a); struct s1 a; return(1); endsub; y = f(2);|a|a variable|a struct s1
struct pt x; struct box x;|x|a struct pt|a struct box
struct s1 x[2]; struct s1 x;|x|an array of struct s1|a struct s1
# The other declarations over a structure.
struct box x; struct pt x;|x|a struct box|a struct pt
struct s1 x; struct s1 x[2];|x|a struct s1|an array of struct s1
struct s1 x; array x[2];|x|a struct s1|an array
struct s1 x[2]; array x[2];|x|an array of struct s1|an array
struct s1 x; length x $3;|x|a struct s1|a variable
struct s1 x; length x 8;|x|a struct s1|a variable
struct s1 x; retain x 5; put x.k=;|x|a struct s1|a variable
struct s1 x[2]; retain x 5;|x|an array of struct s1|a variable
struct s1 x; externc double x;|x|a struct s1|a C variable
struct s1 x[2]; externc double x;|x|an array of struct s1|a C variable
struct s1 x; declare dictionary x;|x|a struct s1|a dictionary
struct s1 x; declare hash x();|x|a struct s1|a hash object
struct s1 x[2]; struct pt x[2];|x|=The array x is already defined. You cannot use the same name for two different arrays.
# C variables over names in use, and the other order.
length s $3; externc double s;|s|character type|numeric type
length s 8; externc char s[4];|s|numeric type|character type
externc double b[3]; array b[3];|b|a C variable|an array
externc double _N_;|_N_|a system variable|a C variable
externc double _NULL_;|_NULL_|a system variable|a C variable
# A member's name declared before its structure.
externc int x.k; x.k = 3.7; struct s1 x; r = fill(x); put x.m=;|x.k|a C variable|a structure member
length x.k $4; struct s1 x; x.k = 3;|x.k|a variable|a structure member
array x.k[2]; struct s1 x;|x.k|an array|a structure member
declare dictionary x.m; struct s1 x;|x.m|a dictionary|a structure member
# C storage as an element of an ARRAY, which reads and stores the data
# vector's slots only.
externc double e; e = 5; array a[2] e e; a[1] = 7; put a[2]= e=;|e|a C variable|an array element
struct s1 s; array a[2] s.k s.m; s.k = 4; put a[1]=;|s.k|a structure member|an array element
externc char c[4]; array a[1] $ c;|c|a C variable|an array element
array a[1] _NULL_;|_NULL_|a system variable|an array element
CASES

# Still accepted: a declaration repeated alike, a C variable over a
# variable of its own type, attributes that give no type.
printf '%s\n' 'struct s1 x; struct s1 x; x.k = 2; r = fill(x); struct s1 q[2]; struct s1 q[2];
length n 8; externc double n; n = 4; retain x; keep x; put x.m= n=;' >"$dir/t.qk"
expect 0 "x.m=4 n=4" run --library L="$lib" --cmplib L.P "$dir/t.qk"
# A member's name used as a number before the STRUCT is the member.
printf '%s\n' 'x.k = 3.5; struct s1 x; r = fill(x); put x.m=;' >"$dir/t.qk"
expect 0 "x.m=7" run --library L="$lib" --cmplib L.P "$dir/t.qk"

[ "$fails" = 0 ] && echo "qk STRUCT and C declarations over names in use: all cases passed"
exit $((fails > 0))
