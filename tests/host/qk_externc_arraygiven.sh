#!/usr/bin/env bash
# C arrays given whole, against the same steps in C built with cc: v = a
# copies a C array of doubles (EXTERNC, or a member of a package structure)
# into a numeric program array, element by element as many as both have
# (the rest keep their values; later changes of a leave v alone; a C
# matrix's elements in C's order, row by row); pp = pa
# points a double ** (or an int ** at an array of int *) at the first
# element of a C array of pointers (C then reads and sets the elements
# through pp); p = m points a double * at the
# first element of a program matrix whose storage stays where it is
# (_TEMPORARY_, NOSYMBOLS, a FUNCTION's own), so C reads and changes m
# itself.  On one and four threads, each thread's values at its own base,
# so storage shared between threads would show.  What cannot be given is
# refused with its message (exit 1): another C type, an array of pointers
# for a number's pointer, a matrix whose storage moves (dynamic, a
# FUNCTION's matrix parameter) or is packed (SYMMETRIC).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct box { double k; double d[4]; double *pa[2]; int ia[3]; int *ib[2]; };'
funcs='double summ(double *p) { return p ? p[0] + p[1] + p[2] : -1; }
void twice(double *p) { int i; if (p) for (i = 0; i < 3; i++) p[i] = 2 * p[i]; }
double sumpa(double **pa, int n) { double s = 0; int i; if (!pa) return -1; for (i = 0; i < n; i++) if (pa[i]) s += *pa[i]; return s; }
void bump(double **pp) { if (pp && pp[1]) *pp[1] = *pp[1] + 100; }
double sumib(int **ib, int n) { double s = 0; int i; if (!ib) return -1; for (i = 0; i < n; i++) if (ib[i]) s += *ib[i]; return s; }
double fillib(struct box *b) { static int nine = 9, four = 4; b->ib[0] = &nine; b->ib[1] = &four; return 0; }'
store_proto_package l.ag.ag "$decl" "$funcs"

# The reference: the program's steps written in C, with base 0 (the
# program takes its thread's base off every value it prints).
cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
static double g(double k) {
    double a[3] = {k, k + 1, k + 2}, v[3], t[3], *p;
    memcpy(v, a, sizeof v);
    memcpy(t, v, sizeof t);
    p = t;
    twice(p);
    return t[0] + t[1] + t[2];
}
int main(void) {
    double a[3] = {7, 8, 9}, b[5] = {1, 2, 3, 4, 5}, v[3], w[4] = {0, 0, 0, -1};
    double a2[2][3], x = 5, y = 6, *pa[3] = {0, 0, 0}, **pp, *p, m[2][3], n[3] = {4, 5, 6};
    struct box o;
    int i, j, **ip;
    memcpy(v, a, sizeof v); printf("c1=%g c2=%g c3=%g\n", v[0], v[1], v[2]);
    memcpy(w, a, sizeof a); printf("e1=%g e2=%g e3=%g e4=%g\n", w[0], w[1], w[2], w[3]);
    a[0] = 100; printf("c1=%g\n", v[0]);
    memcpy(v, b, sizeof v); printf("c1=%g c2=%g c3=%g\n", v[0], v[1], v[2]);
    memset(&o, 0, sizeof o);
    for (i = 0; i < 4; i++) o.d[i] = 10 * (i + 1);
    memcpy(w, o.d, sizeof w); printf("e1=%g e4=%g\n", w[0], w[3]);
    for (i = 0; i < 2; i++) for (j = 0; j < 3; j++) a2[i][j] = 10 * (i + 1) + j + 1;
    memcpy(w, a2, sizeof w); printf("e1=%g e3=%g e4=%g\n", w[0], w[2], w[3]);
    pa[1] = &x; pa[2] = &y;
    pp = pa; printf("s=%g\n", sumpa(pp, 3));
    bump(pp); printf("x=%g\n", x);
    pa[0] = &y; printf("s=%g\n", sumpa(pp, 3));
    o.pa[0] = &x; o.pa[1] = &o.k; o.k = 1;
    pp = o.pa; bump(pp); printf("s=%g k=%g\n", sumpa(pp, 2), o.k);
    fillib(&o); ip = o.ib; printf("s=%g\n", sumib(ip, 2));
    for (i = 0; i < 2; i++) for (j = 0; j < 3; j++) m[i][j] = 10 * (i + 1) + j + 1;
    p = &m[0][0]; printf("t=%g\n", summ(p));
    twice(p); printf("m11=%g m12=%g m13=%g m21=%g\n", m[0][0], m[0][1], m[0][2], m[1][0]);
    m[0][1] = 50; printf("t=%g\n", summ(p));
    p = n; twice(p); printf("n1=%g n3=%g\n", n[0], n[2]);
    printf("f=%g\n", g(1));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/given.qk" <<'PROG'
function g(k);
  externc double a[3];
  externc double *p;
  array v[3];
  array t[3] _temporary_;
  a[1] = k; a[2] = k + 1; a[3] = k + 2;
  v = a;
  t[1] = v[1]; t[2] = v[2]; t[3] = v[3];
  p = t;
  call twice(p);
  return (t[1] + t[2] + t[3]);
endsub;
externc double a[3];
externc double b[5];
externc double a2[2,3];
externc double *pa[3];
externc double * *pp;
externc double *p;
externc int * *ip;
struct box o;
array v[3];
array w[4] (0 0 0 -1);
array m[2,3] _temporary_;
array n[3] / nosymbols;
base = _THREADID_ * 1000;
a[1] = base + 7; a[2] = base + 8; a[3] = base + 9;
v = a; c1 = v[1] - base; c2 = v[2] - base; c3 = v[3] - base; put c1= c2= c3=;
w = a; e1 = w[1] - base; e2 = w[2] - base; e3 = w[3] - base; e4 = w[4]; put e1= e2= e3= e4=;
a[1] = base + 100; c1 = v[1] - base; put c1=;
do i = 1 to 5; b[i] = base + i; end;
v = b; c1 = v[1] - base; c2 = v[2] - base; c3 = v[3] - base; put c1= c2= c3=;
do i = 1 to 4; o.d[i] = base + 10 * i; end;
w = o.d; e1 = w[1] - base; e4 = w[4] - base; put e1= e4=;
do i = 1 to 2; do j = 1 to 3; a2[i, j] = base + 10 * i + j; end; end;
w = a2; e1 = w[1] - base; e3 = w[3] - base; e4 = w[4] - base; put e1= e3= e4=;
x = base + 5; y = base + 6;
pa[2] = x; pa[3] = y;
pp = pa; s = sumpa(pp, 3) - 2 * base; put s=;
call bump(pp); x = x - base; put x=;
x = x + base; pa[1] = y; s = sumpa(pp, 3) - 3 * base; put s=;
o.pa[1] = x; o.pa[2] = o.k; o.k = 1;
pp = o.pa; call bump(pp); s = sumpa(pp, 2) - base; k = o.k; put s= k=;
z = fillib(o); ip = o.ib; s = sumib(ip, 2); put s=;
do i = 1 to 2; do j = 1 to 3; m[i, j] = base + 10 * i + j; end; end;
p = m; t = summ(p) - 3 * base; put t=;
call twice(p); m11 = m[1, 1] - 2 * base; m12 = m[1, 2] - 2 * base; m13 = m[1, 3] - 2 * base; m21 = m[2, 1] - base;
put m11= m12= m13= m21=;
m[1, 2] = base + 50; t = summ(p) - 5 * base; put t=;
n[1] = base + 4; n[2] = base + 5; n[3] = base + 6;
p = n; call twice(p); n1 = n[1] - 2 * base; n3 = n[3] - 2 * base; put n1= n3=;
f = g(base + 1) - 6 * base; put f=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.AG "${@:3}"; }
run 0 "$want" "$dir/given.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/given.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
struct box o; array v[3]; v = o.ia;|Assignment of incompatible pointers. v is of type "double *" and o.ia is of type "int *".
externc double *pa[3]; array v[3]; v = pa;|Assignment of incompatible pointers. pa needs to be a "double *".
externc double *p; externc double *pa[3]; p = pa;|Assignment of incompatible pointers. p needs to  be a "double *".
externc int * *ip; externc double *pa[3]; ip = pa;|Assignment of incompatible pointers. ip is of type "int *" and pa is of type "double *".
externc double *p; array m[3] _temporary_; p = m; call dynamic_array(m, 5);|The array 'm' cannot be assigned to a non-array symbol.
externc double *p; array s[2,2] / symmetric; p = s;|The array 's' cannot be assigned to a non-array symbol.
function f(x[*]); externc double *p; p = x; return (1); endsub; array m[3] _temporary_; y = f(m);|The array 'x' cannot be assigned to a non-array symbol.
CASES

[ "$fails" = 0 ] && echo "qk C arrays given whole: all cases passed"
exit $((fails > 0))
