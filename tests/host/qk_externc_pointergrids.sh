#!/usr/bin/env bash
# Two-dimensional arrays of C pointers, against the same steps in C built
# with cc: EXTERNC double *pm[2,3] holds addresses (an element read reads
# what it points at, a null one missing; an element set to a program
# variable or a C double points there, so later changes show through it;
# the array handed to a double ** parameter is the array itself, its rows
# one after another; PUT lists what the elements point at).  On one and four threads, each
# thread pointing at its own variables.  What cannot be pointed at is
# refused with its message.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl=''
funcs='double sumpm(double **pm, int n) { double s = 0; int i; for (i = 0; i < n; i++) if (pm[i]) s += *pm[i] * (i + 1); return s; }
double setpm(double **pm) { static double nine = 9; pm[3] = &nine; return 0; }'
store_proto_package l.pg.pg "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    double *pm[2][3], v = 5, w = 7;
    memset(pm, 0, sizeof pm);
    pm[0][1] = &v; pm[1][2] = &w;
    printf("a=%g b=%g c=.\n", *pm[0][1], *pm[1][2]);
    v = v + 1; w = w + 1;
    printf("s=%g e=%g\n", sumpm(&pm[0][0], 6), *pm[0][1]);
    setpm(&pm[0][0]);
    printf("x=%g t=%g\n", *pm[1][0], sumpm(&pm[0][0], 6));
    printf(". %g . %g . %g\n", *pm[0][1], *pm[1][0], *pm[1][2]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"
plain="$(head -3 <<<"$want")"  # the listing is put by the first thread only

# Each thread's variables hold values of their own (base): a pointer shared
# between threads would show another thread's.
cat >"$dir/pm.qk" <<'PROG'
externc double *pm[2,3];
base = (_THREADID_ - 1) * 100;
v = base + 5; w = base + 7;
pm[1,2] = v; i = 2; j = 3; pm[i,j] = w;
a = pm[1,2] - base; b = pm[i,j] - base; c = pm[2,1]; put a= b= c=;
v = v + 1; w = w + 1;
s = sumpm(pm, 6) - 8 * base; e = pm[1,2] - base; put s= e=;
r = setpm(pm);
x = pm[2,1]; t = sumpm(pm, 6) - 8 * base; put x= t=;
if base = 0 then put pm[*];
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.PG "${@:3}"; }
run 0 "$want" "$dir/pm.qk"
run 0 "$want
$plain
$plain
$plain" --threads 4 "$dir/pm.qk"
QK_TIER2=now run 0 "$want" "$dir/pm.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc double *pm[2,3]; pm[1,1] = 5;|Cannot promote scalar constant to a pointer.
externc double *pm[2,3]; x = 1; pm[1,2] = x + 1;|Cannot promote an expression to a pointer.
externc double *pm[2,3]; externc int n; pm[2,1] = n;|Assignment of incompatible pointers. pm is of type "double *" and n is of type "int *".
CASES

# A subscript outside the array ends its statement, as for any array.
printf '%s\n' "externc double *pm[2,3]; v = 1; i = 3; pm[i,1] = v; put 'after';" >"$dir/t.qk"
run 2 "ERROR: An ARRAY index is out of bounds in statement number 4 at line 1 column 40.
       The statement was:
    1     (1:40)     pm[(i=3),1] = (v=1)
after" "$dir/t.qk"

[ "$fails" = 0 ] && echo "qk two-dimensional arrays of C pointers: all cases passed"
exit $((fails > 0))
