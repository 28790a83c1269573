#!/usr/bin/env bash
# Members of the structure a package structure's pointer member points at,
# by name (w.bp.k, w.bp.n with struct in *bp), against the same steps in C
# built with cc: read and set through the pointer as it is when the
# statement runs (C pointing it at another structure variable and setting
# the members there shows through), in expressions, a loop and an IF, on
# one and four threads, each thread's pointer at its own variable.  A null
# pointer ends the statement with a run error and leaves its target as it
# was; the members that cannot be used there are refused by name.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
decl='struct in { double k; int n; char s[8]; double arr[2]; struct in *self; };
struct out { double k0; struct in *bp; double k; };'
funcs='double setbp(struct out *w, struct in *b) { w->bp = b; return 0; }
double clearbp(struct out *w) { w->bp = 0; return 0; }
double getbk(struct out *w) { return w->bp->k * 10 + w->bp->n; }
double setin(struct out *w) { w->bp->k = 1.25; w->bp->n = 9; return 0; }'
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
run 0 "$want" "$dir/pt.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/pt.qk"
QK_TIER2=now run 0 "$want" "$dir/pt.qk"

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

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
struct out w; x = w.bp.s;|w.bp.s lies behind a structure pointer: only numeric members that are not arrays or pointers can be used there.
struct out w; w.bp.arr = 1;|w.bp.arr lies behind a structure pointer: only numeric members that are not arrays or pointers can be used there.
struct out w; x = w.bp.self;|w.bp.self lies behind a structure pointer: only numeric members that are not arrays or pointers can be used there.
CASES

[ "$fails" = 0 ] && echo "qk members behind a structure's pointer member: all cases passed"
exit $((fails > 0))
