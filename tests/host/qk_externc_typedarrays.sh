#!/usr/bin/env bash
# C arrays of short, int, long and float, against the same steps in C built
# with cc: members of a package's structure (int ia[3], short sm[2][3],
# long la[2], float fa[2] between doubles) that C fills are read as C
# stores them, elements the program stores (and sums into) are what C then
# reads, and the doubles around them keep their values; EXTERNC arrays of
# those types handed to an int * parameter are the arrays themselves, and
# an EXTERNC array of int pointers points at the program's int variables.
# On one and four threads, each with its own structure.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct rec { double k; int ia[3]; short sm[2][3]; long la[2]; float fa[2]; double z; };'
funcs='double fillrec(struct rec *r) { r->k = 1.5; r->ia[0] = 10; r->ia[1] = 20; r->ia[2] = 30; r->sm[1][2] = -7; r->la[1] = 5000000000; r->fa[0] = 0.5; r->z = 2.5; return 0; }
double checkrec(struct rec *r) { return r->ia[0] + 100 * r->ia[2] + 1000 * r->sm[0][1] + r->la[0] + r->fa[1] + r->k + r->z; }
double isum(int *a, int n) { double s = 0; int i; for (i = 0; i < n; i++) s += a[i]; return s; }
void idouble(int *a, int n) { int i; for (i = 0; i < n; i++) a[i] = 2 * a[i]; }'
store_proto_package l.ta.ta "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    struct rec w; int ia[3], n, m, *ip[2];
    memset(&w, 0, sizeof w);
    fillrec(&w);
    printf("a=%d b=%d c=%d d=%d e=%ld f=%g k=%g z=%g\n", w.ia[0], w.ia[1], w.ia[2], w.sm[1][2], w.la[1], w.fa[0], w.k, w.z);
    w.ia[2] = 31; w.sm[0][1] = 4; w.ia[0] = 11; w.ia[1] = w.ia[1] + 5; w.la[0] = -3; w.fa[1] = 0.25;
    printf("s=%g k=%g z=%g\n", checkrec(&w), w.k, w.z);
    ia[0] = 1; ia[1] = 2; ia[2] = 3;
    idouble(ia, 3);
    printf("t=%g i1=%d i3=%d\n", isum(ia, 3), ia[0], ia[2]);
    n = 7; m = 9; ip[0] = &n; ip[1] = &m; n = 8;
    printf("p1=%d p2=%d\n", *ip[0], *ip[1]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/ta.qk" <<'PROG'
struct rec w;
x = fillrec(w);
a = w.ia[1]; b = w.ia[2]; c = w.ia[3]; d = w.sm[2,3]; e = w.la[2]; f = w.fa[1]; k = w.k; z = w.z;
put a= b= c= d= e= f= k= z=;
i = 3; w.ia[i] = 31; w.sm[1,2] = 4; w.ia[1] = 11; w.ia[2] + 5; w.la[1] = -3; w.fa[2] = 0.25;
s = checkrec(w); k = w.k; z = w.z;
put s= k= z=;
externc int ia[3];
ia[1] = 1; ia[2] = 2; ia[3] = 3;
call idouble(ia, 3);
t = isum(ia, 3); i1 = ia[1]; i3 = ia[3];
put t= i1= i3=;
externc int n, m;
externc int *ip[2];
n = 7; m = 9; ip[1] = n; ip[2] = m; n = 8;
p1 = ip[1]; p2 = ip[2];
put p1= p2=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.TA "${@:3}"; }
run 0 "$want" "$dir/ta.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/ta.qk"

[ "$fails" = 0 ] && echo "qk C arrays of other types than double: all cases passed"
exit $((fails > 0))
