#!/usr/bin/env bash
# Members of the structure a package structure's pointer member points at,
# by name (w.bp.k, w.bp.n with struct in *bp), against the same steps in C
# built with cc: read and set through the pointer as it is when the
# statement runs (C pointing it at another structure variable and setting
# the members there shows through), in expressions, a loop and an IF, on
# one and four threads, each thread's pointer at its own variable.  Texts
# (char s[8], char *t, char c) and arrays of doubles (double arr[2],
# g[2][3]) behind the pointer are read and set as the same members of a
# structure variable are, texts cut on whole UTF-8 characters, subscripts
# checked; members behind further pointers (w.bp.self.k,
# w.bp.self.self.k) are reached through each of them.  A null pointer
# anywhere on the path ends the statement with a run error and leaves its
# target as it was; the members that cannot be used there, and names past
# the pointers followed, are refused by name.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
decl='struct in { double k; int n; char s[8]; double arr[2]; struct in *self; char *t; double g[2][3]; char c; int ia[2]; };
struct out { double k0; struct in *bp; double k; };'
funcs='double setbp(struct out *w, struct in *b) { w->bp = b; return 0; }
double clearbp(struct out *w) { w->bp = 0; return 0; }
double getbk(struct out *w) { return w->bp->k * 10 + w->bp->n; }
double setin(struct out *w) { w->bp->k = 1.25; w->bp->n = 9; return 0; }
double setself(struct in *b, struct in *c) { b->self = c; return 0; }
double textlens(struct out *w) { int a = 0, b = 0; while (a < 8 && w->bp->s[a]) a++; if (w->bp->t) while (w->bp->t[b]) b++; return a * 1000 + b; }
double settexts(struct out *w) { const char *h = "h\xc3\xa9llo"; int i; for (i = 0; i < 7; i++) w->bp->s[i] = h[i]; w->bp->t = "w\xc3\xb6rld"; w->bp->c = 90; return 0; }
double arrays(struct out *w) { return w->bp->arr[0] + 10 * w->bp->arr[1] + 100 * w->bp->g[1][2] + 1000 * w->bp->g[0][1]; }
double setarrays(struct out *w) { w->bp->arr[1] = 6; w->bp->g[1][0] = 8; return 0; }
double deepk(struct out *w) { return w->bp->self->self->k + w->bp->self->n; }'
store_proto_package l.pt.pt "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    struct in b; struct out w; double s = 0; int i;
    memset(&b, 0, sizeof b); memset(&w, 0, sizeof w);
    setbp(&w, &b);
    b.k = 2.5; b.n = 3; printf("k=%g n=%d\n", w.bp->k, w.bp->n);
    w.bp->k = 4; w.bp->n = w.bp->n + 5; printf("g=%g e=%g\n", getbk(&w), b.k);
    setin(&w);
    for (i = 1; i <= 3; i++) s = s + w.bp->k * i + w.bp->n;
    if (w.bp->n > 8) printf("s=%g\n", s);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Each thread's b holds values of its own (base): a pointer shared between
# threads would show another thread's.
cat >"$dir/pt.qk" <<'PROG'
struct in b; struct out w;
base = (_THREADID_ - 1) * 100;
r = setbp(w, b);
b.k = base + 2.5; b.n = 3; k = w.bp.k - base; n = w.bp.n; put k= n=;
w.bp.k = base + 4; w.bp.n = w.bp.n + 5; g = getbk(w) - 10 * base; e = b.k - base; put g= e=;
r = setin(w); s = 0;
do i = 1 to 3; s = s + w.bp.k * i + w.bp.n; end;
if w.bp.n > 8 then put s=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.PT "${@:3}"; }
# runall WANT FILE: on one thread, on four (each prints WANT) and under the
# second tier.
runall() {
  run 0 "$1" "$2"
  run 0 "$1
$1
$1
$1" --threads 4 "$2"
  QK_TIER2=now run 0 "$1" "$2"
}
runall "$want" "$dir/pt.qk"

# Texts, arrays and members behind further pointers, against the same in C:
# each thread's w points at its own b, b at its own c.
cat >"$dir/ref2.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    struct in b, c; struct out w; double a, g, s2 = 0, x, y, d; int i;
    memset(&b, 0, sizeof b); memset(&c, 0, sizeof c); memset(&w, 0, sizeof w);
    setbp(&w, &b);
    memcpy(w.bp->s, "abc", 3); w.bp->t = "de"; printf("n=%g\n", textlens(&w));
    /* eight bytes: the fourth é does not fit */
    memcpy(w.bp->s, "x\xc3\xa9\xc3\xa9\xc3\xa9", 8); printf("w.bp.s=%s n=%g\n", w.bp->s, textlens(&w));
    settexts(&w); printf("s=%s t=%s! w.bp.c=%c\n", w.bp->s, w.bp->t, w.bp->c);
    if (strcmp(w.bp->t, "w\xc3\xb6rld") == 0) printf("same\n");
    w.bp->arr[0] = 1; i = 2; w.bp->arr[i - 1] = w.bp->arr[0] + 1; w.bp->g[1][2] = 4; w.bp->g[0][1] = 5;
    a = arrays(&w); printf("a=%g\n", a);
    setarrays(&w); g = w.bp->g[1][0]; for (i = 1; i <= 2; i++) s2 = s2 + w.bp->arr[i - 1]; printf("g=%g s2=%g\n", g, s2);
    setself(&b, &c); c.k = 7; c.n = 3; x = w.bp->self->k;
    w.bp->self->n = w.bp->self->n + 2; memcpy(w.bp->self->s, "c\xc3\xa9", 4);
    setself(&c, &b); b.k = 11; y = w.bp->self->self->k; w.bp->self->self->arr[1] = 9;
    d = deepk(&w); printf("x=%g c.n=%d c.s=%s y=%g d=%g b.arr[2]=%g\n", x, c.n, c.s, y, d, b.arr[1]);
    return 0;
}
C
cc -O0 -o "$dir/ref2" "$dir/ref2.c" || { echo "FAIL: cc"; exit 1; }
want2="$("$dir/ref2")"
cat >"$dir/more.qk" <<'PROG'
struct in b; struct in c; struct out w;
base = (_THREADID_ - 1) * 100;
r = setbp(w, b);
w.bp.s = "abc"; w.bp.t = "de"; n = textlens(w); put n=;
w.bp.s = "xéééé"; n = textlens(w); put w.bp.s= n=;
r = settexts(w); s = w.bp.s; t = trim(w.bp.t) || "!"; put s= t= w.bp.c=;
if w.bp.t = "wörld" then put "same";
w.bp.arr[1] = base + 1; i = 2; w.bp.arr[i] = w.bp.arr[1] + 1; w.bp.g[2,3] = 4; w.bp.g[1,2] = 5;
a = arrays(w) - 11 * base; put a=;
r = setarrays(w); g = w.bp.g[2,1]; s2 = 0;
do i = 1 to 2; s2 = s2 + w.bp.arr[i]; end;
s2 = s2 - base; put g= s2=;
r = setself(b, c); c.k = base + 7; c.n = 3; x = w.bp.self.k - base;
w.bp.self.n = w.bp.self.n + 2; w.bp.self.s = "cé";
r = setself(c, b); b.k = base + 11; y = w.bp.self.self.k - base; w.bp.self.self.arr[2] = 9;
d = deepk(w) - base; put x= c.n= c.s= y= d= b.arr[2]=;
PROG
runall "$want2" "$dir/more.qk"

# A null pointer: each statement that reads or sets a member through it
# ends with the run error, its target unchanged; an IF on it is false.
cat >"$dir/null.qk" <<'PROG'
struct in b; struct out w;
x = 7; y = 8;
x = w.bp.k; w.bp.n = 1; y = sqrt(w.bp.k + 1);
if w.bp.n = . then put "then"; else put "else";
r = setbp(w, b); b.n = 6; r = clearbp(w); y = w.bp.n; put x= y=;
PROG
nullerr() {
  printf 'ERROR: NULL pointer was found during execution in statement number %s at line %s column %s.\n' "$1" "$2" "$3"
  printf '       The statement was:\n    1     %-11s%s\n' "($2:$3)" "$4"
}
QK_TIER2=now run 2 "$(nullerr 5 3 1 'x = (w.bp.k=.)')
$(nullerr 6 3 13 'w.bp.n = 1')
$(nullerr 7 3 25 'y = SQRT( (w.bp.k=.) + 1 )')
$(nullerr 8 4 1 '(w.bp.n=.) = .')
else
$(nullerr 15 5 43 'y = (w.bp.n=.)')
x=7 y=8" "$dir/null.qk"

# Texts, arrays and members behind a second pointer, on a null pointer
# (w.bp's, then b.self's): the same run error, the targets unchanged.
cat >"$dir/null2.qk" <<'PROG'
struct in b; struct out w;
s = "keep"; x = 7; i = 2;
s = w.bp.s; w.bp.t = "a"; x = w.bp.arr[i]; w.bp.g[1,1] = 1;
r = setbp(w, b); x = w.bp.self.k; w.bp.self.s = "q"; w.bp.self.arr[1] = 2;
put s= x=;
PROG
QK_TIER2=now run 2 "$(nullerr 6 3 1 's = (w.bp.s="        ")')
$(nullerr 7 3 13 'w.bp.t = "a"')
$(nullerr 8 3 27 'x = (w.bp.arr[(i=2)]=)')
$(nullerr 9 3 44 'w.bp.g[1,1] = 1')
$(nullerr 11 4 18 'x = (w.bp.self.k=.)')
$(nullerr 12 4 35 'w.bp.self.s = "q"')
$(nullerr 13 4 54 'w.bp.self.arr[1] = 2')
s=keep x=7" "$dir/null2.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
struct out w; x = w.bp.self;|w.bp.self lies behind a structure pointer: only numbers, texts and arrays of doubles can be used there.
struct out w; x = w.bp.ia;|w.bp.ia lies behind a structure pointer: only numbers, texts and arrays of doubles can be used there.
struct out w; x = w.bp.self.self.self.k;|w.bp.self.self.self.k lies behind the structure pointer w.bp.self.self.self, whose members cannot be used: members are reached through at most 3 structure pointers, fewer where a level would add over 256 of them.
struct out w; w.bp.self.self.self.s = "a";|w.bp.self.self.self.s lies behind the structure pointer w.bp.self.self.self, whose members cannot be used: members are reached through at most 3 structure pointers, fewer where a level would add over 256 of them.
CASES

[ "$fails" = 0 ] && echo "qk members behind a structure's pointer member: all cases passed"
exit $((fails > 0))
