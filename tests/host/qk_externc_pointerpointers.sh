#!/usr/bin/env bash
# Arrays of C pointers to pointers, against the same steps in C built with
# cc: EXTERNC double **pp[3] and **pq[2,3] and a package structure's
# double **pp[3] hold pointers to double pointers.  An element read reads
# through both (missing when either is null), an element set to a C
# double * points at that pointer (so pointing the double * elsewhere
# shows through) and one set to a double ** copies the pointer it holds;
# the array handed to a double *** parameter is the array itself (at gcc's
# offset in its structure, a two-dimensional one row after row); listings
# show what the elements point at through both.  On one and four threads,
# also with the second tier, each thread pointing at its own variables.
# What cannot be pointed at, and an array of pointers handed to a
# parameter of another pointer level, are refused with their messages.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct box { char k; double **pp[3]; double d; };'
funcs='double sumpp(double ***pp, int n) { double s = 0; int i; for (i = 0; i < n; i++) if (pp[i] && *pp[i]) s += **pp[i] * (i + 1); return s; }
double gap(struct box *b, double ***p) { return (double)((char *)p - (char *)b); }
double bumppp(double ***pp, int i) { **pp[i] = **pp[i] + 100; return 0; }
double sumpa(double **pa, int n) { double s = 0; int i; for (i = 0; i < n; i++) if (pa[i]) s += *pa[i]; return s; }'
store_proto_package l.pp.pp "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    double **pp[3] = {0, 0, 0}, **pq[2][3], *q = 0, *r = 0, **p2, v = 3, w = 4, u = 6;
    struct box o;
    memset(&o, 0, sizeof o);
    memset(pq, 0, sizeof pq);
    pp[0] = &q; pp[2] = &r;
    printf("a=. b=.\n");
    q = &v; r = &w;
    printf("a=%g b=%g c=.\n", **pp[0], **pp[2]);
    printf("s=%g\n", sumpp(pp, 3));
    bumppp(pp, 2);
    q = &u;
    printf("w=%g a=%g\n", w, **pp[0]);
    p2 = &r; pp[1] = p2;
    printf("d=%g s=%g\n", **pp[1], sumpp(pp, 3));
    o.pp[1] = &q; o.d = 9;
    printf("t=%g g=%g off=%zu\n", sumpp(o.pp, 3), gap(&o, o.pp), offsetof(struct box, pp));
    pq[0][1] = &q; pq[1][2] = &r;
    printf("e=%g f=%g x=. m=%g\n", **pq[0][1], **pq[1][2], sumpp(&pq[0][0], 6));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Each thread's variables hold values of their own (base): a pointer shared
# between threads would show another thread's.
cat >"$dir/pp.qk" <<'PROG'
externc double **pp[3];
externc double **pq[2,3];
externc double *q, *r;
externc double * *p2;
struct box o;
base = _THREADID_ * 1000;
v = base + 3; w = base + 4; u = base + 6;
pp[1] = q; i = 3; pp[i] = r;
a = pp[1]; b = pp[i]; put a= b=;
q = v; r = w;
a = pp[1] - base; b = pp[i] - base; c = pp[2]; put a= b= c=;
s = sumpp(pp, 3) - 4 * base; put s=;
x = bumppp(pp, 2);
q = u;
w = w - base; a = pp[1] - base; put w= a=;
w = w + base;
p2 = r; pp[2] = p2;
d = pp[2] - base; s = sumpp(pp, 3) - 6 * base; put d= s=;
o.pp[2] = q; o.d = 9;
t = sumpp(o.pp, 3) - 2 * base; g = gap(o, o.pp); off = g; put t= g= off=;
pq[1,2] = q; j = 2; pq[j,3] = r;
e = pq[1,2] - base; f = pq[j,3] - base; x = pq[2,1]; m = sumpp(pq, 6) - 8 * base; put e= f= x= m=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.PP "${@:3}"; }
run 0 "$want" "$dir/pp.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/pp.qk"
QK_TIER2=now run 0 "$want" "$dir/pp.qk"

# Refusals: the program, then the message.
notarg='This argument of an external function (a structure member or a pointer of another type) is not available in this build of the compiler.'
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<CASES
externc double **pp[3]; pp[1] = 5;|Cannot promote scalar constant to a pointer.
externc double **pp[3]; v = 1; pp[1] = v;|Cannot promote an incompatible scalar type to a pointer.
externc double **pp[3]; externc double d; pp[1] = d;|Cannot promote an incompatible scalar type to a pointer.
externc double **pp[3]; externc double *q; pp[1] = q + 1;|Cannot promote an expression to a pointer.
externc double **pp[3]; externc int *ip; pp[1] = ip;|Assignment of incompatible pointers. pp is of type "double *" and ip is of type "int *".
externc double **pp[3]; x = pp;|The array 'pp' cannot be assigned to a non-array symbol.
externc double **pp[3]; s = sumpa(pp, 3);|$notarg
externc double *pa[3]; s = sumpp(pa, 3);|$notarg
array a[3]; s = sumpp(a, 3);|$notarg
x = 1; s = sumpp(x, 3);|$notarg
externc char **cc[3]; s = sumpp(cc, 3);|cc is an array of C text pointers: use one element at a time (cc[1]). As a whole it can only be copied into a character array, listed by PUT or given to a char *** parameter.
CASES

# Listings show what each element points at through both pointers (missing
# when either is null): PUT _ALL_ and _PDV_, each thread its own.
cat >"$dir/list.qk" <<'PROG'
externc double **pp[3];
externc double *q, *r;
v = _THREADID_ * 100 + 5;
pp[1] = q; pp[3] = r; q = v;
put _all_;
put _pdv_;
PROG
listing() {
  local t=$1
  cat <<OUT
_THREADID_=$t _NULL_=. pp[1]=${t}05 pp[2]=. pp[3]=. q=${t}05 r=. v=${t}05
--- Listing of Program Data Vector ---
_N_:                1   _THREADID_:         $t   _NULL_:             .
pp[1]:         ${t}05   pp[2]:           .   pp[3]:           .
q:                ${t}05   r:                  .   v:                ${t}05
OUT
}
run 0 "$(listing 1)" "$dir/list.qk"
run 0 "$(listing 1)
$(listing 2)" --threads 2 "$dir/list.qk"

[ "$fails" = 0 ] && echo "qk arrays of C pointers to pointers: all cases passed"
exit $((fails > 0))
