#!/usr/bin/env bash
# C pointers and arrays, against the same steps in C built with cc: p = v
# points p at the first element of the program array v (C reads and changes
# v itself, and later changes of v show through p), q = a at the first
# element of the C array a, w = q copies the three doubles q points at into
# the program array w; the same inside a FUNCTION (the call's own array and
# pointer).  On one and four threads, each thread's values at its own base,
# so a pointer shared between threads would show.  Values that cannot be
# pointed at are refused with their messages (exit 1); a null pointer given
# to an array ends its statement and leaves the array as it was.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1  # these texts check what the messages say, not their places
lib="$dir/lib"
mkdir -p "$lib"
funcs='double summ(double *p) { return p ? p[0] + p[1] + p[2] : -1; }
void twice(double *p) { int i; if (p) for (i = 0; i < 3; i++) p[i] = 2 * p[i]; }
void fill(double **pp) { static double own[3] = {11, 12, 13}; *pp = own; }'
store_proto_package l.ps.ps "" "$funcs"

# The reference: the program's steps written in C, with base 0 (the
# program takes its thread's base off every value it prints).
cat >"$dir/ref.c" <<C
#include <stdio.h>
$funcs
static double g(double k) {
    double v[3] = {k, k + 1, k + 2}, *p = v;
    twice(p);
    return v[0] + v[1] + v[2];
}
static double h(double k) {
    double a[3] = {k, 2 * k, 3 * k}, w[3], *q = a, *p;
    int i;
    for (i = 0; i < 3; i++) w[i] = q[i];
    p = w;
    w[1] = w[1] + 100;
    return summ(p);
}
int main(void) {
    double v[3] = {1, 2, 3}, w[3] = {0, 0, 0}, a[3], *p, *q, **pp;
    int i;
    p = v;
    printf("s=%g\n", summ(p));
    twice(p); printf("b1=%g b2=%g b3=%g\n", v[0], v[1], v[2]);
    v[1] = 50; printf("t=%g x=%g\n", summ(p), *p);
    for (i = 0; i < 3; i++) w[i] = p[i];
    printf("w1=%g w2=%g w3=%g\n", w[0], w[1], w[2]);
    for (i = 0; i < 3; i++) v[i] = 10 * (i + 1);
    printf("y=%g\n", summ(p));
    a[0] = 7; a[1] = 8; a[2] = 9;
    q = a; printf("u=%g\n", summ(q));
    twice(q); printf("a1=%g a2=%g a3=%g\n", a[0], a[1], a[2]);
    pp = &q; fill(pp);
    for (i = 0; i < 3; i++) w[i] = q[i];
    printf("w1=%g w2=%g w3=%g\n", w[0], w[1], w[2]);
    printf("f=%g e=%g\n", g(1), h(1));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/arrays.qk" <<'PROG'
function g(k);
  externc double *p;
  array v[3];
  v[1] = k; v[2] = k + 1; v[3] = k + 2;
  p = v;
  call twice(p);
  return (v[1] + v[2] + v[3]);
endsub;
function h(k);
  externc double *p, *q;
  externc double a[3];
  array w[3];
  a[1] = k; a[2] = 2 * k; a[3] = 3 * k;
  q = a;
  w = q;
  p = w;
  w[2] = w[2] + 100;
  return (summ(p));
endsub;
externc double *p, *q;
externc double * *pp;
externc double a[3];
array v[3];
array w[3];
base = _THREADID_ * 1000;
v[1] = base + 1; v[2] = base + 2; v[3] = base + 3;
p = v;
s = summ(p) - 3 * base; put s=;
call twice(p); b1 = v[1] - 2 * base; b2 = v[2] - 2 * base; b3 = v[3] - 2 * base; put b1= b2= b3=;
v[2] = base + 50; t = summ(p) - 5 * base; x = p - 2 * base; put t= x=;
w = p; w1 = w[1] - 2 * base; w2 = w[2] - base; w3 = w[3] - 2 * base; put w1= w2= w3=;
do i = 1 to 3; v[i] = base + 10 * i; end;
y = summ(p) - 3 * base; put y=;
a[1] = base + 7; a[2] = base + 8; a[3] = base + 9;
q = a; u = summ(q) - 3 * base; put u=;
call twice(q); a1 = a[1] - 2 * base; a2 = a[2] - 2 * base; a3 = a[3] - 2 * base; put a1= a2= a3=;
pp = q; call fill(pp); w = q; w1 = w[1]; w2 = w[2]; w3 = w[3]; put w1= w2= w3=;
f = g(base + 1) - 6 * base; e = h(base + 1) - 6 * base; put f= e=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.PS "${@:3}"; }
run 0 "$want" "$dir/arrays.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/arrays.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc int *ip; array v[3]; ip = v;|Assignment of incompatible pointers. ip is of type "int *" and v is of type "double *".
externc double * *pp; array v[3]; pp = v;|Assignment of incompatible pointers. pp needs to  be a "double *".
externc int *ip; array v[3]; v = ip;|Assignment of incompatible pointers. v is of type "double *" and ip is of type "int *".
externc double * *pp; array v[3]; v = pp;|Assignment of incompatible pointers. pp needs to be a "double *".
externc double * *pp; externc double a[3]; pp = a;|Assignment of incompatible pointers. pp needs to  be a "double *".
externc double *p; array c[3] $; p = c;|Assignment of incompatible pointers. p is of type "double *" and c is of type "char *".
externc double *p; array m[3] _temporary_; call dynamic_array(m, 5); p = m;|The array 'm' cannot be assigned to a non-array symbol.
externc double *p; x = 1; z = 3; y = 2; array v[3] x y z; p = v;|Assignment of incompatible pointers. v needs to be a "double *".
CASES

# A null pointer given to an array ends the statement; the array keeps its
# values.
printf '%s\n' 'externc double *p; array v[2] (5 6); v = p; put v[1]= v[2]=;' >"$dir/t.qk"
run 2 "ERROR: NULL pointer was found during execution in statement number 2 at line 1 column 38.
       The statement was:
    1     (1:38)     v = (p=.)
v[1]=5 v[2]=6" "$dir/t.qk"

[ "$fails" = 0 ] && echo "qk external C pointers and arrays: all cases passed"
exit $((fails > 0))
