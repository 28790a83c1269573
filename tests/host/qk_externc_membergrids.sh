#!/usr/bin/env bash
# Two-dimensional arrays of numeric pointers as members of a package's
# structure (double *pm[2][3], int *im[2][2]), against the same steps in C
# built with cc: declared by PROC PROTO as C declares them (the member after
# them lies where C puts it), their elements read through (a null one
# missing) and set as pointers (later changes of the variable show through
# them), the array handed to a double ** parameter row after row, set by
# C, and listed by PUT as what the elements point at.  On one and four
# threads, each pointing at its own variables; what cannot be pointed at is
# refused with its message.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct out { double *pm[2][3]; int *im[2][2]; double k; };'
funcs='double getk(struct out *w) { return w->k; }
double sumpm(double **pm, int n) { double s = 0; int i; for (i = 0; i < n; i++) if (pm[i]) s += *pm[i] * (i + 1); return s; }
double setpm(struct out *w) { static double nine = 9; static int four = 4; w->pm[1][0] = &nine; w->im[1][1] = &four; return 0; }'
store_proto_package l.mg.mg "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    struct out w; double x = 5, y = 7;
    memset(&w, 0, sizeof w);
    w.k = 4.5; printf("k=%g\n", getk(&w));
    w.pm[0][1] = &x; w.pm[1][2] = &y;
    printf("a=%g b=%g c=.\n", *w.pm[0][1], *w.pm[1][2]);
    x = x + 1; printf("s=%g e=%g\n", sumpm(&w.pm[0][0], 6), *w.pm[0][1]);
    setpm(&w); printf("t=%g u=%d s=%g\n", *w.pm[1][0], *w.im[1][1], sumpm(&w.pm[0][0], 6));
    printf(". %g . %g . %g\n", *w.pm[0][1], *w.pm[1][0], *w.pm[1][2]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"
plain="$(head -4 <<<"$want")"  # the listing is put by the first thread only

# Each thread's variables hold values of their own (base): a pointer shared
# between threads would show another thread's.
cat >"$dir/mg.qk" <<'PROG'
struct out w;
base = (_THREADID_ - 1) * 100;
w.k = 4.5; k = getk(w); put k=;
x = base + 5; y = base + 7;
w.pm[1,2] = x; i = 2; j = 3; w.pm[i,j] = y;
a = w.pm[1,2] - base; b = w.pm[i,j] - base; c = w.pm[2,1]; put a= b= c=;
x = x + 1;
s = sumpm(w.pm, 6) - 8 * base; e = w.pm[1,2] - base; put s= e=;
r = setpm(w); t = w.pm[2,1]; u = w.im[2,2]; s = sumpm(w.pm, 6) - 8 * base; put t= u= s=;
if base = 0 then put w.pm[*];
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.MG "${@:3}"; }
run 0 "$want" "$dir/mg.qk"
run 0 "$want
$plain
$plain
$plain" --threads 4 "$dir/mg.qk"
QK_TIER2=now run 0 "$want" "$dir/mg.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
struct out w; w.pm[1,1] = 5;|Cannot promote scalar constant to a pointer.
struct out w; x = 1; w.pm[1,2] = x + 1;|Cannot promote an expression to a pointer.
struct out w; externc int n; w.pm[2,1] = n;|Assignment of incompatible pointers. w.pm is of type "double *" and n is of type "int *".
CASES

[ "$fails" = 0 ] && echo "qk two-dimensional arrays of C pointers in structures: all cases passed"
exit $((fails > 0))
