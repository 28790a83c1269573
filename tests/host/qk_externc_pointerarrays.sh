#!/usr/bin/env bash
# Arrays of C pointers and pointers to C texts, against the same steps in C
# built with cc: EXTERNC double *pa[3] and a package structure's double
# *pa[3] and int *ia[2] hold addresses (an element read reads what it
# points at, a null one missing; an element set to a program variable, a C
# double or a C pointer points there; the array handed to a double **
# parameter is the array itself, at gcc's offset in its structure), and
# EXTERNC char ** and a package's char ** point at a char * (cc = c takes
# c's address, c = cc what cc points at, a text given to cc is stored where
# it points, C reads the text through it).  On one and four threads, each
# thread pointing at its own variables.  What cannot be pointed at is
# refused with its message; a text stored or read through a null char **
# ends its statement with a run error.  Listings (PUT _ALL_, _PDV_) show
# what the elements point at.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct box { char k; double *pa[3]; int *ia[2]; char **cc; double d; };'
funcs='double sumpa(double **pa, int n) { double s = 0; int i; for (i = 0; i < n; i++) if (pa[i]) s += *pa[i]; return s; }
double gap(struct box *b, double **p) { return (double)((char *)p - (char *)b); }
double fillia(struct box *b) { static int nine = 9; b->ia[0] = &nine; b->ia[1] = 0; return 0; }
int plen(char *s) { int n = 0; if (!s) return -1; while (s[n]) n++; return n; }
void setp(char **s) { *s = "hello"; }'
store_proto_package l.pa.pa "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    double *pa[3] = {0, 0, 0}, v = 3, w = 4;
    char **cc = 0, *c = 0, *c2 = 0;
    struct box o;
    memset(&o, 0, sizeof o);
    printf("a=.\n");
    pa[0] = &v; pa[2] = &w;
    printf("s=%g\n", sumpa(pa, 3));
    v = v + 1;
    printf("t=%g r=%g\n", sumpa(pa, 3), *pa[0]);
    o.d = 6; o.pa[1] = &o.d; o.pa[0] = &v;
    fillia(&o);
    printf("u=%g g=%g off=%zu i=%d j=.\n", sumpa(o.pa, 3), gap(&o, o.pa), offsetof(struct box, pa), *o.ia[0]);
    printf("e=%d\n", plen(cc ? *cc : 0));
    c = "abc"; cc = &c;
    printf("n=%d cc=%s\n", plen(*cc), *cc);
    *cc = "wxyz";
    printf("m=%d c=%s\n", plen(c), c);
    setp(cc);
    o.cc = cc; c2 = *o.cc;
    printf("c=%s o.cc=%s c2=%s\n", c, *o.cc, c2);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Each thread's variables hold values of their own (base): a pointer shared
# between threads would show another thread's.
cat >"$dir/pa.qk" <<'PROG'
externc double *pa[3];
externc char **cc;
externc char *c, *c2;
struct box o;
base = _THREADID_ * 100;
v = base + 3; w = base + 4;
a = pa[2]; put a=;
pa[1] = v; pa[3] = w;
s = sumpa(pa, 3) - 2 * base; put s=;
v = v + 1;
i = 1;
t = sumpa(pa, 3) - 2 * base; r = pa[i] - base; put t= r=;
o.d = 6; o.pa[2] = o.d; o.pa[1] = v;
x = fillia(o);
u = sumpa(o.pa, 3) - base; g = gap(o, o.pa); off = g; i = o.ia[1]; j = o.ia[2]; put u= g= off= i= j=;
e = plen(cc); put e=;
c = 'abc'; cc = c;
n = plen(cc); put n= cc=;
cc = 'wxyz';
m = plen(c); put m= c=;
call setp(cc);
o.cc = cc; c2 = o.cc;
put c= o.cc= c2=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.PA "${@:3}"; }
run 0 "$want" "$dir/pa.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/pa.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc double *pa[3]; pa[1] = 5;|Cannot promote scalar constant to a pointer.
externc double *pa[3]; x = 1; pa[1] = x + 1;|Cannot promote an expression to a pointer.
externc double *pa[3]; pa[1] + 1;|Cannot promote an expression to a pointer.
externc double *pa[3]; externc int n; pa[1] = n;|Assignment of incompatible pointers. pa is of type "double *" and n is of type "int *".
externc double *pa[3]; externc double * *pp; pa[1] = pp;|Cannot promote an incompatible scalar type to a pointer.
struct box o; v = 1; o.ia[1] = v;|Cannot promote an incompatible scalar type to a pointer.
externc char **cc; externc double *p; cc = p;|Assignment of incompatible pointers. cc is of type "char *" and p is of type "double *".
CASES

# A text stored or read through a null char ** ends its statement.
printf '%s\n' "externc char **cc; cc = 'abc'; put 'after';" >"$dir/t.qk"
run 2 "ERROR: NULL pointer was found during execution in statement number 2 at line 1 column 20.
       The statement was:
    1     (1:20)     cc = \"abc\"
after" "$dir/t.qk"
printf '%s\n' "externc char **cc; externc char *c; c = cc; put 'after';" >"$dir/t.qk"
run 2 "ERROR: NULL pointer was found during execution in statement number 3 at line 1 column 37.
       The statement was:
    1     (1:37)     c = (cc=
after" "$dir/t.qk"

# A package structure's array of text pointers (char *names[3]) used whole
# as one text is refused (read as one text it gave the pointers' bytes, and
# a text stored into it overwrote them) and PUT lists its texts, while the
# structure's other members work; its elements are
# host/qk_externc_textpointers's.
store_proto_package l.nm.nm 'struct nb { char k; char *names[3]; double d; };' \
  'double named(struct nb *b) { return b->names[0] ? -1 : b->d; }'
printf '%s\n' "struct nb o; o.d = 5; x = named(o); put x=;" >"$dir/t.qk"
expect 0 "x=5" run --library L="$lib" --cmplib L.NM "$dir/t.qk"
for prog in "struct nb o; o.names = 'abc';" "struct nb o; c = o.names;"; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  expect 1 "ERROR: o.names is an array of C text pointers: use one element at a time (o.names[1]). As a whole it can only be copied into a character array, listed by PUT or given to a char ** parameter." \
    run --library L="$lib" --cmplib L.NM "$dir/t.qk"
done
printf '%s\n' "struct nb o; put o.names=;" >"$dir/t.qk"
expect 0 "o.names[1]=  o.names[2]=  o.names[3]= " run --library L="$lib" --cmplib L.NM "$dir/t.qk"

# Listings show what each element points at (missing when null), as
# reading it does, never the address's bits: PUT _ALL_ and _PDV_, each
# thread its own.
cat >"$dir/list.qk" <<'PROG'
externc double *pa[3];
struct box o;
v = _THREADID_ * 100 + 5;
pa[1] = v;
x = fillia(o);
put _all_;
put _pdv_;
PROG
listing() {
  local t=$1
  cat <<OUT
_THREADID_=$t _NULL_=. pa[1]=${t}05 pa[2]=. pa[3]=. o.k=  o.pa[1]=.
o.pa[2]=. o.pa[3]=. o.ia[1]=9 o.ia[2]=. o.cc=  o.d=0 v=${t}05 x=0
--- Listing of Program Data Vector ---
_N_:                1   _THREADID_:         $t   _NULL_:             .
pa[1]:         ${t}05   pa[2]:           .   pa[3]:           .
o.k:                    o.pa[1]:           .   o.pa[2]:           .
o.pa[3]:           .   o.ia[1]:           9   o.ia[2]:           .
o.cc:                   o.d:                0   v:                ${t}05
x:                  0
OUT
}
run 0 "$(listing 1)" "$dir/list.qk"
run 0 "$(listing 1)
$(listing 2)" --threads 2 "$dir/list.qk"

# The debugger shows the same as the listings: what the elements of an
# EXTERNC array and of a package structure's pointer-array members point at.
printf 'go -n 3\ndisplay -v pa\ndisplay -v o.pa\ndisplay -v o.ia\n' >"$dir/list.cmd"
out=$(timeout 120 "$qk" debug --library L="$lib" --cmplib L.PA --commands "$dir/list.cmd" "$dir/list.qk" 2>&1)
for v in '"name":"pa",.*"value":\[105,null,null\]' '"name":"o.pa",.*"value":\[null,null,null\]' \
         '"name":"o.ia",.*"value":\[9,null\]'; do
  grep -q "$v" <<<"$out" || { echo "FAIL: debugger: no $v in"; echo "$out" | head -12; fails=$((fails + 1)); }
done

[ "$fails" = 0 ] && echo "qk arrays of C pointers and char **: all cases passed"
exit $((fails > 0))
