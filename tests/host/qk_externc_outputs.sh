#!/usr/bin/env bash
# Outputs of C functions, against the same C built with cc: a char *
# parameter the function changes in place comes back into a program
# variable, an EXTERNC char array and a structure's char array member alike
# (C reads the member back through a function of its own), on one and three
# threads; a double * parameter given an array element or an expression,
# whose value cannot come back, is warned of once per call as a
# SUBROUTINE's output argument is, and a variable next to it gets its value.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
decl='struct pt { double x; char tag[6]; };'
funcs='void upc(char *s) { for (; *s; s++) if (*s >= 97 && *s <= 122) *s -= 32; }
double tsum(struct pt *p) { double s = 0; int i; for (i = 0; i < 6 && p->tag[i]; i++) s = s * 256 + (unsigned char)p->tag[i]; return s; }
void addto(double *x, double d) { *x += d; }'
store_proto_package l.sc.sc "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    char w[9] = "abc", c[8] = "abc";
    struct pt p = {0};
    strcpy(p.tag, "ab");
    upc(w); upc(c); upc(p.tag);
    printf("w=%s c=%s p.tag=%s s=%.0f\n", w, c, p.tag, tsum(&p));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/text.qk" <<'PROG'
externc char c[8];
struct pt p;
length w $8;
w = 'abc'; c = 'abc'; p.tag = 'ab';
call upc(w); call upc(c); call upc(p.tag);
s = tsum(p);
put w= c= p.tag= s=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.SC "${@:3}"; }
run 0 "$want" "$dir/text.qk"
run 0 "$want
$want
$want" --threads 3 "$dir/text.qk"

cat >"$dir/ambiguous.qk" <<'PROG'
array b[3] (1 2 3);
externc double a[3];
h = 1;
call addto(b[2], 5);
call addto(a[2], 5);
do i = 1 to 2;
  call addto(h + 0, 1);
end;
call addto(h, 5);
put b[2]= a[2]= h=;
PROG
note="WARNING: Outarg x in call to subroutine addto is assigned to an ambiguous destination such as an embedded function call or a subscripted array. Use a temporary variable instead."
run 0 "$note
$note
$note
b[2]=2 a[2]=0 h=6" "$dir/ambiguous.qk"

[ "$fails" = 0 ] && echo "qk outputs of C functions: all cases passed"
exit $((fails > 0))
