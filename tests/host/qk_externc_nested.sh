#!/usr/bin/env bash
# Structures embedded by value in a package's structure: one copied out as
# a whole (b = o.lo), into another's place (o.hi = b), two levels down
# (q = o.hi.sb) and between two owners (o2.lo = o.hi), its members read
# through it (o.hi.sb.t), and handed to a structure pointer parameter like
# an array of structures (o.arr, a STRUCT array), which gets its first
# element; a structure pointer member hands over the address it holds.
# The same C built with cc is the reference: the offsets qk hands
# to C are gcc's offsetof, and hashes of the owners' bytes (over gcc's
# sizeof) show that each copy moved exactly the embedded structure's bytes.
# Four threads at once keep their instances apart; a structure of another
# type, a program value and a number are refused with their messages.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct sub { short z; char t[3]; };
struct pt { double x; int n; char tag[6]; struct sub sb; };
struct box { char c; struct pt lo; float w; struct pt hi; struct sub arr[2]; };
struct hold { struct sub *sp; };'
funcs='double pfill(struct pt *p, double v) { p->x = v / 2; p->n = (int)v * 3; for (int i = 0; i < 6; i++) p->tag[i] = 0; p->tag[0] = (char)(97 + (int)v); p->tag[1] = 118; p->sb.z = (short)(v * 11); p->sb.t[0] = 122; p->sb.t[1] = (char)(48 + (int)v); p->sb.t[2] = 0; return 0; }
double ifill(struct sub *q, double v) { q[0].z = (short)v; q[1].z = (short)(v * 2); q[1].t[0] = 65; return 0; }
double hlink(struct hold *h, struct sub *q) { h->sp = q; return 0; }
double zget(struct sub *q) { return q ? q[1].z : -1; }
double gap(struct box *b, struct pt *p) { return (double)((char *)p - (char *)b); }
double gapin(struct box *b, struct sub *q) { return (double)((char *)q - (char *)b); }
double bhash(struct box *b) { unsigned char *c = (unsigned char *)b; long h = 0; for (unsigned long i = 0; i < sizeof *b; i++) h = (h * 31 + c[i]) % 99991; return (double)(h + 100000 * (long)sizeof *b); }
double phash(struct pt *p) { unsigned char *c = (unsigned char *)p; long h = 0; for (unsigned long i = 0; i < sizeof *p; i++) h = (h * 31 + c[i]) % 99991; return (double)(h + 100000 * (long)sizeof *p); }
double ihash(struct sub *q) { unsigned char *c = (unsigned char *)q; long h = 0; for (unsigned long i = 0; i < 2 * sizeof *q; i++) h = (h * 31 + c[i]) % 99991; return (double)h; }'
store_proto_package l.nest.nest "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    struct box o, o2;
    struct pt b;
    struct sub q, qs[2];
    memset(&o, 0, sizeof o); memset(&o2, 0, sizeof o2); memset(&b, 0, sizeof b);
    memset(&q, 0, sizeof q); memset(qs, 0, sizeof qs);
    pfill(&o.lo, 3); pfill(&o.hi, 7); o.c = 'k'; o.w = 2.5;
    b = o.lo;
    b.x = b.x + 1; memset(b.tag, 0, sizeof b.tag); memcpy(b.tag, "new", 3);
    o.hi = b;
    q = o.hi.sb;
    o2.lo = o.hi; o2.lo.sb = q; o2.hi.sb = o.lo.sb;
    ifill(o.arr, 4); ifill(qs, 5);
    printf("ghi=%zu gin=%zu garr=%zu\n", offsetof(struct box, hi), offsetof(struct box, hi.sb), offsetof(struct box, arr));
    printf("b.x=%g b.n=%d b.tag=%s o.hi.x=%g o.hi.tag=%s o.hi.sb.z=%d\no.hi.sb.t=%s q.z=%d q.t=%s o.lo.tag=%s\n", b.x, b.n,
           b.tag, o.hi.x, o.hi.tag, o.hi.sb.z, o.hi.sb.t, q.z, q.t, o.lo.tag);
    printf("hb=%.0f ho=%.0f ho2=%.0f hq=%.0f\n", phash(&b), bhash(&o), bhash(&o2), ihash(qs));
    struct hold h;
    hlink(&h, qs);
    printf("hz=%.0f\n", zget(h.sp));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")
bad=0"

cat >"$dir/nest.qk" <<'PROG'
struct box o; struct box o2; struct pt b; struct sub q; struct sub qs[2];
r = pfill(o.lo, 3); r = pfill(o.hi, 7); o.c = 'k'; o.w = 2.5;
b = o.lo;
b.x = b.x + 1; b.tag = 'new';
o.hi = b;
q = o.hi.sb;
o2.lo = o.hi; o2.lo.sb = q; o2.hi.sb = o.lo.sb;
r = ifill(o.arr, 4); r = ifill(qs, 5);
ghi = gap(o, o.hi); gin = gapin(o, o.hi.sb); garr = gapin(o, o.arr);
put ghi= gin= garr=;
put b.x= b.n= b.tag= o.hi.x= o.hi.tag= o.hi.sb.z=;
put o.hi.sb.t= q.z= q.t= o.lo.tag=;
hb = phash(b); ho = bhash(o); ho2 = bhash(o2); hq = ihash(qs);
put hb= ho= ho2= hq=;
struct hold h; r = hlink(h, qs); hz = zget(h.sp);
put hz=;
bad = 0;
do i = 1 to 5000;
   r = pfill(o.lo, mod(i, 40));
   o.hi = o.lo;
   b = o.hi;
   if phash(b) ^= phash(o.lo) or b.tag ^= o.lo.tag or o.hi.sb.z ^= o.lo.sb.z then bad = bad + 1;
end;
put bad=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.NEST "${@:3}"; }
run 0 "$want" "$dir/nest.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/nest.qk"

# Inside a FUNCTION block the structures are the call's own.
cat >"$dir/fn.qk" <<'PROG'
function f(a);
  struct box o; struct pt b;
  r = pfill(o.hi, a);
  b = o.hi;
  o.lo = b;
  return (phash(o.lo) - phash(o.hi) + o.lo.n);
endsub;
s = f(2) + f(5);
put s=;
PROG
run 0 "s=21" "$dir/fn.qk"

# The debugger shows an embedded structure with its members as its value
# (o.hi.sb: its z and t; o.lo: its members, o.lo.sb among them) and
# indexes it by them; setv of a member writes its C storage, as the
# program's own stores do: a short and a char array whole, a value the
# short cannot hold refused with 408 and the member left as it was.
cat >"$dir/dbg.qk" <<'PROG'
struct box o;
r = pfill(o.hi, 7);
y = 1;
put o.hi.sb.z= o.hi.sb.t= o.hi.n= o.hi.tag=;
PROG
printf '%s\n' 'go -l 3' 'display -v o.hi.sb' 'display -v o.hi.sb[1]' 'whatis -v o.lo' 'setv -v o.hi.sb.z -n 12' \
  'setv -v o.hi.sb.z -n 70000' 'setv -v o.hi.sb.t -n ab' 'setv -v o.hi.n -n -4' 'setv -v o.hi.tag -n zz' 'go' >"$dir/dbg.cmd"
out=$(timeout 120 "$qk" debug --library L="$lib" --cmplib L.NEST --commands "$dir/dbg.cmd" "$dir/dbg.qk" 2>&1)
sb='"name":"o.hi.sb","type":"n","kind":"a","scope":"local","len":2,"startindex":0,"stopindex":2,"ndim":1,"dim":[2],'
sb+='"value":[{"name":"o.hi.sb.z","type":"n","kind":"v","scope":"local","value":77},'
sb+='{"name":"o.hi.sb.t","type":"c","kind":"v","scope":"local","value":"z7 ","len":3}]'
holds "$sb" "$out" "debugger: the embedded structure's value"
holds '"variables":[{"name":"o.hi.sb.z","type":"n","kind":"v","scope":"local","value":77}]' "$out" "debugger: o.hi.sb[1]"
holds '"variables":[{"name":"o.lo","type":"n","kind":"a","scope":"local","len":' "$out" "debugger: whatis of o.lo"
holds '"variable":{"name":"o.hi.sb.z","type":"n","kind":"v","scope":"local","value":12}' "$out" "debugger: setv of a short"
holds '"command":"setv -i 7 -v o.hi.sb.z -n 70000","transactionid":0,"currentline":3,"currentfunc":"CMPMAIN","package":"main","status":408' \
  "$out" "debugger: setv of a short out of its range"
holds "o.hi.sb.z=12 o.hi.sb.t=ab o.hi.n=-4 o.hi.tag=zz" "$out" "debugger: the program reads what setv stored"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
struct box o; struct sub q; q = o.lo;|Assignment of incompatible types. One symbol is of type "struct sub" and the other is of type "struct pt".
struct box o; o.hi.sb = o.lo;|Assignment of incompatible types. One symbol is of type "struct sub" and the other is of type "struct pt".
struct box o; struct box p; o.lo = p;|Assignment of incompatible types. One symbol is of type "struct pt" and the other is of type "struct box".
struct box o; x = 1; o.lo = x;|Cannot assign QOR variable  'x' to structure 'o.lo'.
struct box o; o.hi = 5;|Cannot assign QOR variable  '5' to structure 'o.hi'.
struct box o; x = o.lo;|Cannot assign structure 'o.lo' to QOR variable 'x'.
struct box o; y = gap(o, o.lo.sb);|Argument 2 of function gap is of the wrong type. o.lo.sb is of type "struct sub" but the function is expecting type "struct pt".
CASES

[ "$fails" = 0 ] && echo "qk nested structures: all cases passed"
exit $((fails > 0))
