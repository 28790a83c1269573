#!/usr/bin/env bash
# Program arrays handed to C, against the same steps in C built with cc:
# a numeric array over element variables declared inside a FUNCTION given
# to a double * (C reads the call's own values and what it stores comes
# back into them), and character arrays given to a char **: an array of
# variables, a _TEMPORARY_ one, and a FUNCTION's "v[*] $" parameter (its
# caller's texts), each read by C and changed by it.  On one and four
# threads, each thread with values of its own.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
funcs='double dsum(double *p, int n) { double s = 0; int i; for (i = 0; i < n; i++) s += p[i]; return s; }
void dtwice(double *p, int n) { int i; for (i = 0; i < n; i++) p[i] = 2 * p[i]; }
int tlen(char **s, int n) { int t = 0, i, k; for (i = 0; i < n; i++) if (s[i]) { for (k = 0; s[i][k]; k++) ; t += k; } return t; }
void tup(char **s, int n) { int i, k; for (i = 0; i < n; i++) if (s[i]) for (k = 0; s[i][k]; k++) if (s[i][k] >= 97 && s[i][k] <= 122) s[i][k] -= 32; }'
store_proto_package l.la.la "" "$funcs"

cat >"$dir/ref.c" <<C
#include <stdio.h>
$funcs
static double f(double k) {
    double v[3] = {k, k + 1, k + 2};
    double s = dsum(v, 3);
    dtwice(v, 3);
    return s + 100 * (v[0] + v[1] + v[2]);
}
int main(void) {
    char a[3][5] = {"ab", "cde", "f"}, b[2][5] = {"xy", "zzz"}, c[3][5] = {"cat", "dog", "emu"};
    char *pa[3] = {a[0], a[1], a[2]}, *pb[2] = {b[0], b[1]}, *pc[3] = {c[0], c[1], c[2]};
    int g;
    printf("f=%g\n", f(1));
    printf("la=%d lb=%d\n", tlen(pa, 3), tlen(pb, 2));
    tup(pa, 3); tup(pb, 2);
    printf("a1=%s a2=%s a3=%s b1=%s b2=%s\n", a[0], a[1], a[2], b[0], b[1]);
    tup(pc, 3);
    g = tlen(pc, 3);
    printf("g=%d c1=%s c2=%s c3=%s\n", g, c[0], c[1], c[2]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Each thread adds its base to the numbers it hands over and takes it off
# what it prints, so that values shared between threads would show.
cat >"$dir/la.qk" <<'PROG'
function f(k);
  array v[3] v1-v3;
  v1 = k; v2 = k + 1; v3 = k + 2;
  s = dsum(v, 3);
  call dtwice(v, 3);
  return (s + 100 * (v1 + v2 + v3));
endsub;
function g(w[*] $);
  outargs w;
  call tup(w, dim(w));
  return (tlen(w, dim(w)));
endsub;
base = _threadid_ * 1000;
f = f(base + 1) - 603 * base; put f=;
array a[3] $ 4 ('ab' 'cde' 'f');
array b[2] $ 4 _temporary_;
b[1] = 'xy'; b[2] = 'zzz';
la = tlen(a, 3); lb = tlen(b, 2); put la= lb=;
call tup(a, 3); call tup(b, 2);
a1 = a[1]; a2 = a[2]; a3 = a[3]; b1 = b[1]; b2 = b[2]; put a1= a2= a3= b1= b2=;
array c[3] $ 4 _temporary_ ('cat' 'dog' 'emu');
g = g(c); c1 = c[1]; c2 = c[2]; c3 = c[3]; put g= c1= c2= c3=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.LA "${@:3}"; }
run 0 "$want" "$dir/la.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/la.qk"

[ "$fails" = 0 ] && echo "qk arrays of a FUNCTION and character arrays handed to C: all cases passed"
exit $((fails > 0))
