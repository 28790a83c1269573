#!/usr/bin/env bash
# Type agreement of external C function calls, checked when the program is
# compiled: an external function converts nothing (a character value for a
# numeric parameter, a number for a char *), an array of another element
# type, a constant for a pointer, a structure for a scalar or a structure of
# another type, and assignments that do not agree (structures of two types,
# a program value to a structure and back, pointers and arrays of two C
# types, a pointer to a pointer) are each refused with their message (exit
# 1); what agrees runs with the values of the same C built with cc.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
# The texts are checked here; their places by qk_message_places.sh.
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
funcs='double addn(double x) { return x + 1; }
double slen(char *s) { double n = 0; while (*s++) n++; return n; }
double isum(int *a, int n) { double s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
double ptlen(struct pt *p) { return p->x * 10 + p->y; }
double first(const double *a) { return a[0]; }
double setp(struct pt **p) { return *p != 0; }'
store_proto_package l.ty.ty 'struct pt { double x; double y; };
struct box { double w; };
struct dp { double * *pp; };' "$funcs"

# The reference: the same functions built with cc.
cat >"$dir/ref.c" <<C
#include <stdio.h>
struct pt { double x; double y; };
$funcs
int main(void) { struct pt p = {2, 3}; double v[] = {4, 5}; printf("%g %g %g %g\n", addn(5), slen("abcd"), ptlen(&p), first(v)); return 0; }
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
read -r ADD5 SLEN4 PT23 FIRST4 < <("$dir/ref")

run() { printf '%s\n' "$1" >"$dir/t.qk"; expect "$2" "$3" run --library L="$lib" --cmplib L.TY "$dir/t.qk"; }
run "x = 5; length s \$ 4; s = 'abcd'; struct pt p; p.x = 2; p.y = 3; array v[2] (4 5);
a = addn(x); b = slen(s); c = ptlen(p); d = first(v); e = addn(p.x) + addn(x);
put a= b= c= d= e=;" 0 "a=$ADD5 b=$SLEN4 c=$PT23 d=$FIRST4 e=$((2 + 1 + ADD5))"

# Each refusal: the program, then the message.
while IFS='|' read -r prog msg; do
  run "$prog" 1 "ERROR: $msg"
done <<'CASES'
c = '5'; y = addn(c);|Argument number 1 to the subroutine addn must be a numeric variable.
y = addn('5');|Argument number 1 to the subroutine addn must be a numeric variable.
n = 3; y = slen(n);|Argument number 1 to the subroutine slen must be a character variable.
y = slen(5);|Argument number 1 to the subroutine slen must be a character variable.
array v[3] (1 2 3); y = isum(v, 3);|Automatic array conversions not supported for argument 1. Expecting int array but found double array.
y = first(4);|Argument 1 to function first cannot be a constant.
struct pt p; y = setp(p);|An array cannot be assigned to in argument 1 to function setp.
struct box b; y = ptlen(b);|Argument 1 of function ptlen is of the wrong type. b is of type "struct box" but the function is expecting type "struct pt".
x = 1; y = ptlen(x);|Argument 1 of function ptlen is of the wrong type.  x is of type double but the function is expecting type "struct pt".
struct pt p; y = addn(p);|Unexpected type for argument 1 to function addn. Expecting a double but found a struct.
struct pt p; struct box b; b = p;|Assignment of incompatible types. One symbol is of type "struct box" and the other is of type "struct pt".
struct pt p; x = 1; p = x;|Cannot assign QOR variable  'x' to structure 'p'.
struct pt p; p = 5;|Cannot assign QOR variable  '5' to structure 'p'.
struct pt p; p.x = 2; x = p;|Cannot assign structure 'p' to QOR variable 'x'.
externc double *p; externc int *q; p = q;|Assignment of incompatible pointers. p is of type "double *" and q is of type "int *".
array v[3]; externc int *q; v = q;|Assignment of incompatible pointers. v is of type "double *" and q is of type "int *".
array v[3]; struct dp d; v = d.pp;|Assignment of incompatible pointers. d.pp needs to be a "double *".
externc int *q; array v[3] (1 2 3); q = v;|Assignment of incompatible pointers. q is of type "int *" and v is of type "double *".
externc int *c; array v[3] $ 4; c = v;|Assignment of incompatible pointers. c is of type "int *" and v is of type "char *".
externc double p[3]; array v[3] (1 2 3); p = v;|Assignment of incompatible pointers. p needs to  be a "double *".
CASES

# Scalars of two C types move their values (converted), pointers or not.
run "externc double a; externc int n; n = 7.5; a = n; put a=;" 0 "a=7"

[ "$fails" = 0 ] && echo "qk external C types: all cases passed"
exit $((fails > 0))
