#!/usr/bin/env bash
# Arrays of structures, against the same steps in C built with cc: given to
# one structure of their type (c = a.arr, c = qs) they give their first
# element, as C's c = *a.arr does (hashes of the bytes over gcc's sizeof);
# an element is reached with STRUCTINDEX, and a pointer member of that
# element is set like any structure's (s.px = v points arr[2].px at v, read
# back by C and through s).  A subscript of an array of structures is
# refused, as are a structure of another type and an array as the target.
# On one and four threads, each thread pointing at its own variables.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct sub { short z; char t[3]; double *px; };
struct box { char k; struct sub arr[2]; float w; };
struct other { int i; };'
funcs='double ifill(struct sub *q, double v) { q[0].z = (short)v; q[0].t[0] = 65; q[0].t[1] = (char)(48 + (int)v); q[1].z = (short)(v * 2); q[1].t[0] = 66; return 0; }
double elpx(struct sub *q, int i) { return q[i].px ? *q[i].px : -1; }
double zget(struct sub *q, int i) { return q[i].z; }
double shash(struct sub *q) { unsigned char *c = (unsigned char *)q; long h = 0; for (unsigned long i = 0; i < sizeof *q; i++) h = (h * 31 + c[i]) % 99991; return (double)(h + 100000 * (long)sizeof *q); }'
store_proto_package l.sa.sa "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    struct box a;
    struct sub c, q, qs[2], *s;
    double v = 5, w = 8;
    memset(&a, 0, sizeof a); memset(&c, 0, sizeof c); memset(&q, 0, sizeof q); memset(qs, 0, sizeof qs);
    ifill(a.arr, 3); ifill(qs, 4);
    c = *a.arr; q = *qs;
    printf("c.z=%d c.t=%s hc=%.0f ha=%.0f\n", c.z, c.t, shash(&c), shash(&a.arr[0]));
    printf("q.z=%d q.t=%s hq=%.0f\n", q.z, q.t, shash(&q));
    s = &a.arr[1]; s->px = &v; s->z = 11;
    printf("e=%g z=%g\n", elpx(a.arr, 1), zget(a.arr, 1));
    v = v + 1;
    printf("r=%g\n", *s->px);
    s = &qs[1]; s->px = &w;
    printf("f=%g n=%g\n", elpx(qs, 1), elpx(qs, 0));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/sa.qk" <<'PROG'
struct box a; struct sub c; struct sub q; struct sub qs[2]; struct sub s;
base = _THREADID_ * 100;
x = ifill(a.arr, 3); x = ifill(qs, 4);
c = a.arr; q = qs;
hc = shash(c); ha = shash(a.arr);
put c.z= c.t= hc= ha=;
hq = shash(q);
put q.z= q.t= hq=;
v = base + 5; w = base + 8;
call structindex(a.arr, 2, s); s.px = v; s.z = 11;
e = elpx(a.arr, 1) - base; z = zget(a.arr, 1); put e= z=;
v = v + 1;
r = s.px - base; put r=;
call structindex(qs, 2, s); s.px = w;
f = elpx(qs, 1) - base; n = elpx(qs, 0); put f= n=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.SA "${@:3}"; }
run 0 "$want" "$dir/sa.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/sa.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
struct sub qs[2]; y = qs[1];|The subscript of structure arrays is not permitted.
struct sub qs[2]; x = 1; qs[1] = x;|The subscript of structure arrays is not permitted.
struct box a; y = a.arr[2] + 1;|The subscript of structure arrays is not permitted.
struct box a; struct other c; c = a.arr;|Assignment of incompatible types. One symbol is of type "struct other" and the other is of type "struct sub".
struct box a; struct sub c; a.arr = c;|The array a.arr cannot be the result of the '=' operation.
CASES

[ "$fails" = 0 ] && echo "qk arrays of structures: all cases passed"
exit $((fails > 0))
