#!/usr/bin/env bash
# Copying a structure variable into another of its type (b = a, both
# declared by a prototype package): afterwards b's members read back a's
# values (numbers of every C type, an array member, and a character array
# through the function),
# a change to b leaves a as it was, and an external function sees the
# copy; a loop of copies on four threads at once keeps each thread's
# instances apart.  Values from the same C built with cc.  A structure of
# another type is refused (qk_externc_types.sh).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
decl='struct rec { double x; int n; short k; float f; char name[8]; double v[3]; };'
funcs='void rset(struct rec *r, double t) { r->x = t; r->n = (int)t * 2; r->k = (short)t + 1; r->f = (float)t / 4; r->name[0] = (char)(97 + (int)t); r->name[1] = 0; for (int i = 0; i < 3; i++) r->v[i] = t * (i + 1); }
double rsum(struct rec *r) { return r->x + r->n * 10 + r->k * 100 + r->f * 1000 + r->v[0] + r->v[1] * 2 + r->v[2] * 3 + r->name[0]; }'
store_proto_package l.sc.sc "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
$decl
$funcs
int main(void) {
    struct rec a, b;
    rset(&a, 3);
    b = a;
    b.x = b.x + 1;
    printf("a.x=%g b.x=%g b.n=%d b.k=%d b.f=%g b.v[2]=%g\nsa=%g sb=%g\n", a.x, b.x, b.n, b.k, b.f, b.v[1], rsum(&a),
           rsum(&b));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")
bad=0"

cat >"$dir/copy.qk" <<'PROG'
struct rec a; struct rec b;
call rset(a, 3);
b = a;
b.x = b.x + 1;
sa = rsum(a); sb = rsum(b);
put a.x= b.x= b.n= b.k= b.f= b.v[2]=;
put sa= sb=;
bad = 0;
do i = 1 to 20000;
   call rset(a, mod(i, 50));
   b = a;
   b = b;
   if b.n ^= a.n or rsum(b) ^= rsum(a) then bad = bad + 1;
end;
put bad=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.SC "${@:3}"; }
run 0 "$want" "$dir/copy.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/copy.qk"

[ "$fails" = 0 ] && echo "qk structure copy: all cases passed"
exit $((fails > 0))
