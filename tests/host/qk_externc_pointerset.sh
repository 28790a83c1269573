#!/usr/bin/env bash
# C pointers declared by EXTERNC and set by assignment, against the same
# steps in C built with cc: p = v points p at the program variable v (C
# changes v through p, and reading p reads v), q = p copies the pointer,
# pp = q takes q's address (written double * *pp), p = pp what pp points
# at; a char * holds a C text the program assigns and reads (null reads as
# blanks, C may point it elsewhere through char **, a text over 256 bytes
# keeps the characters that fit whole).  On one and four threads, each
# thread pointing at its own variables.  Values that cannot be pointed at
# are refused with their messages (exit 1).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1  # these texts check what the messages say, not their places
lib="$dir/lib"
mkdir -p "$lib"
funcs='double deref(double *p) { return p ? *p : -1; }
double dref(double **pp) { return pp && *pp ? **pp : -1; }
void bump(double *p) { if (p) *p = *p + 1; }
void mine(double **pp) { static double own = 42; *pp = &own; }
int plen(char *s) { int n = 0; if (!s) return -1; while (s[n]) n++; return n; }
void setp(char **s) { *s = "hello"; }
void clong(char **s) { static char t[258]; int i; for (i = 0; i < 255; i++) t[i] = 97; t[255] = (char)195; t[256] = (char)169; t[257] = 0; *s = t; }'
store_proto_package l.ps.ps "" "$funcs"

# The reference: the program's steps written in C.
cat >"$dir/ref.c" <<C
#include <stdio.h>
$funcs
int main(void) {
    double *p = 0, *q = 0, **pp = 0, v, u;
    char *c = 0;
    int fit;
    v = 3;
    p = &v;
    printf("a=%g\n", deref(p));
    bump(p); printf("b=%g\n", v);
    v = v + 1; printf("e=%g\n", *p);
    q = p; u = 7; p = &u; printf("f=%g g=%g\n", *q, *p);
    pp = &q; printf("h=%g\n", dref(pp));
    mine(pp); printf("k=%g\n", *q);
    p = *pp; printf("m=%g\n", *p);
    printf("e=%d n=%d\n", c == 0, plen(c));
    c = "abc"; printf("n=%d\n", plen(c));
    setp(&c); printf("c=%s n=%d\n", c, plen(c));
    clong(&c);
    fit = 256;
    while (fit > 0 && (c[fit] & 0xC0) == 0x80) fit--;
    printf("l=%d\n", fit);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Every thread's variables lie apart from the others' (base): a pointer
# shared between threads would show another thread's values.
cat >"$dir/ptrs.qk" <<'PROG'
externc double *p, *q;
externc double * *pp;
externc char *c;
base = _THREADID_ * 100;
v = base + 3;
p = v;
a = deref(p) - base; put a=;
call bump(p); b = v - base; put b=;
v = v + 1; e = p - base; put e=;
q = p; u = base + 7; p = u; f = q - base; g = p - base; put f= g=;
pp = q; h = dref(pp) - base; put h=;
call mine(pp); k = q; put k=;
p = pp; m = p; put m=;
e = (c = ' '); n = plen(c); put e= n=;
c = 'abc'; n = plen(c); put n=;
call setp(c); n = plen(c); put c= n=;
call clong(c); l = length(c); put l=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.PS "${@:3}"; }
run 0 "$want" "$dir/ptrs.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/ptrs.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc double *p; p = 5;|Cannot promote scalar constant to a pointer.
externc double *p; p = _NULL_;|Cannot promote scalar constant to a pointer.
externc double *p; x = 1; p = x + 1;|Cannot promote an expression to a pointer.
externc int *ip; v = 1; ip = v;|Cannot promote an incompatible scalar type to a pointer.
externc double * *pp; v = 1; pp = v;|Cannot promote an incompatible scalar type to a pointer.
externc double *p; length s $ 3; s = 'a'; p = s;|Cannot promote an incompatible scalar type to a pointer.
externc double *p; externc int n; p = n;|Assignment of incompatible pointers. p is of type "double *" and n is of type "int *".
CASES

# A pointer reached through a null pointer ends its statement.
printf '%s\n' 'externc double *p; externc double * *pp; p = pp; put "after";' >"$dir/t.qk"
run 2 "ERROR: NULL pointer was found during execution in statement number 3 at line 1 column 42.
       The statement was:
    1     (1:42)     p = (pp=.)
after" "$dir/t.qk"

[ "$fails" = 0 ] && echo "qk external C pointers set by assignment: all cases passed"
exit $((fails > 0))
