#!/usr/bin/env bash
# Arrays of pointers to C text pointers, and a char ** pointed at an array
# of text pointers, against the same steps in C built with cc.  EXTERNC
# char **cc[3] and **cg[2,3] and a package structure's char **cc[3] hold
# pointers to char pointers: an element read gives the text through both
# (blank when either is null, cut to 256 bytes before the character that
# does not fit), an element set to a C char * points at that pointer (so
# what the char * is set to later shows through) and one set to a char **
# copies the pointer it holds; the array handed to a char *** parameter is
# the array itself (at gcc's offset in its structure), and what C stores
# through an element is what the char * it points at reads.  A char ** set
# to an array of text pointers points at its first element (C's nc =
# names): the program reads the first text through it, C reads the
# elements through it (nc handed to a char ** parameter) and sets them
# (through a package structure's char ** member set so).  The array is copied into a character array
# element by element.  On one and four threads, also with the second
# tier, each thread pointing at its own variables.  What cannot be pointed
# at is refused with its message; listings show the texts.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct cb { char k; char **cc[3]; double d; };
struct hn { char **p; };'
funcs='int tlen(char ***cc, int n) { int t = 0, i, k; for (i = 0; i < n; i++) if (cc[i] && *cc[i]) { for (k = 0; (*cc[i])[k]; k++) ; t += k * (i + 1); } return t; }
int tnull(char ***cc, int i) { return cc[i] == 0 ? 1 : *cc[i] == 0 ? 2 : 0; }
void tset(char ***cc, int i) { *cc[i] = "from C"; }
double gap(struct cb *b, char ***p) { return (double)((char *)p - (char *)b); }
int nlen(struct cb *b, int i) { int k = 0; if (!b->cc[i] || !*b->cc[i]) return -1; while ((*b->cc[i])[k]) k++; return k; }
int peek(char **names) { int k = 0; if (!names[1]) return -1; while (names[1][k]) k++; return k; }
void retext(struct hn *h) { h->p[2] = "renamed"; }'
store_proto_package l.cp.cp "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
/* The first w bytes of s, or fewer: never part of a character. */
static int cut(const char *s, int w) { int n = 0; while (n < w && s[n]) n++; if (s[n]) while (n > 0 && (s[n] & 0xC0) == 0x80) n--; return n; }
static const char *text(char **p) { return p && *p ? *p : " "; }
int main(void) {
    char **cc[3] = {0, 0, 0}, **cg[2][3], *s = 0, *t = 0, **p2, *names[3] = {0, 0, 0}, **nc, own[300];
    struct cb o;
    struct hn w;
    int i, k;
    memset(&o, 0, sizeof o);
    memset(cg, 0, sizeof cg);
    printf("e=%d\n", tnull(cc, 0));
    cc[0] = &s; cc[2] = &t;
    printf("e=%d a=%s b=%s\n", tnull(cc, 0), text(cc[0]), text(cc[2]));
    s = "hello"; t = "w\xc3\xb6rld";
    printf("a=%s b=%s c=%s n=%d\n", text(cc[0]), text(cc[2]), text(cc[1]), tlen(cc, 3));
    s = "again";
    tset(cc, 2);
    printf("a=%s b=%s t=%s\n", text(cc[0]), text(cc[2]), t);
    p2 = &s; cc[1] = p2;
    printf("d=%s n=%d\n", text(cc[1]), tlen(cc, 3));
    printf("v1=%s v2=%s v3=%s v4=s\n", text(cc[0]), text(cc[1]), text(cc[2]));
    /* One byte and 130 two-byte characters: 256 bytes end inside one. */
    own[0] = 'a';
    for (i = 0; i < 130; i++) { own[1 + 2 * i] = '\xc3'; own[2 + 2 * i] = '\xa9'; }
    own[261] = 0; s = own;
    for (i = 0, k = 0; i < cut(text(cc[0]), 256); i++) k += (text(cc[0])[i] & 0xC0) != 0x80;
    printf("l=%d\n", k);
    s = "mid";
    o.cc[1] = &s; o.d = 9;
    printf("m=%d g=%g off=%zu u=%d x=%d\n", nlen(&o, 1), gap(&o, o.cc), offsetof(struct cb, cc), nlen(&o, 0), tlen(o.cc, 3));
    cg[0][1] = &s; cg[1][2] = &t;
    printf("f=%s h=%s z=%s\n", text(cg[0][1]), text(cg[1][2]), text(cg[1][0]));
    nc = names;
    printf("q=%s\n", text(nc));
    names[0] = "first"; names[1] = "second"; w.p = names;
    printf("q=%s k=%d\n", text(nc), peek(nc));
    retext(&w);
    printf("r=%s\n", names[2]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/cc.qk" <<'PROG'
externc char **cc[3];
externc char **cg[2,3];
externc char *s, *t;
externc char **p2;
externc char *names[3];
externc char **nc;
struct cb o;
struct hn w;
e = tnull(cc, 0); put e=;
cc[1] = s; i = 3; cc[i] = t;
e = tnull(cc, 0); a = cc[1]; b = cc[i]; put e= a= b=;
s = 'hello'; t = 'wörld';
a = cc[1]; b = cc[3]; c = cc[2]; n = tlen(cc, 3); put a= b= c= n=;
s = 'again';
call tset(cc, 2);
a = cc[1]; b = cc[3]; put a= b= t=;
p2 = s; cc[2] = p2;
d = cc[2]; n = tlen(cc, 3); put d= n=;
array v[4] $ 8 ('p' 'q' 'r' 's'); v = cc; put v1= v2= v3= v4=;
s = 'LONG';
l = length(cc[1]); put l=;
s = 'mid';
o.cc[2] = s; o.d = 9;
m = nlen(o, 1); g = gap(o, o.cc); off = g; u = nlen(o, 0); x = tlen(o.cc, 3); put m= g= off= u= x=;
cg[1,2] = s; j = 2; cg[j,3] = t;
f = cg[1,2]; h = cg[j,3]; z = cg[2,1]; put f= h= z=;
nc = names;
q = nc; put q=;
names[1] = 'first'; names[2] = 'second'; w.p = names;
q = nc; k = peek(nc); put q= k=;
call retext(w);
r = names[3]; put r=;
PROG
# One byte and 130 two-byte characters (261 bytes).
sed -i "s/LONG/a$(printf 'é%.0s' {1..130})/" "$dir/cc.qk"
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.CP "${@:3}"; }
four="$want
$want
$want
$want"
run 0 "$want" "$dir/cc.qk"
run 0 "$four" --threads 4 "$dir/cc.qk"
QK_TIER2=now run 0 "$four" --threads 4 "$dir/cc.qk"

# Each thread's elements point at its own C text pointers: a thread sets
# its text after pointing, then reads it back through the element.
cat >"$dir/own.qk" <<'PROG'
externc char **cc[2];
externc char *s;
cc[2] = s;
s = 'thread ' || put(_threadid_, 1.);
a = cc[2]; put a=;
PROG
run 0 "a=thread 1
a=thread 2
a=thread 3
a=thread 4" --threads 4 "$dir/own.qk"

# Refusals: the program, then the message (=NAME: the array NAME used
# whole where its texts are not what the use takes).
whole() {
  echo "$1 is an array of C text pointers: use one element at a time ($1[1]). As a whole it can only be copied into a character array, listed by PUT or given to a $2 parameter."
}
while IFS='#' read -r prog msg; do
  case $msg in =*) name=${msg#=} && msg=$(whole "${name%%:*}" "${name#*:}") ;; esac
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc char **cc[3]; cc[1] = 'abc';#Cannot promote scalar constant to a pointer.
externc char **cc[3]; cc[1] = _NULL_;#Cannot promote scalar constant to a pointer.
externc char **cc[3]; v = 'x'; cc[1] = v;#Cannot promote an incompatible scalar type to a pointer.
externc char **cc[3]; v = 1; cc[1] = v;#Cannot promote an incompatible scalar type to a pointer.
externc char **cc[3]; externc double d; cc[1] = d;#Cannot promote an incompatible scalar type to a pointer.
externc char **cc[3]; externc char *s; cc[1] = s || 'x';#Cannot promote an expression to a pointer.
externc char **cc[3]; externc double *q; cc[1] = q;#Assignment of incompatible pointers. cc is of type "char *" and q is of type "double *".
externc char **cc[3]; externc char *s[3]; cc[1] = s;#=s:char **
externc char **cc[3]; x = cc;#=cc:char ***
externc char **cc[3]; cc = 'a';#=cc:char ***
externc char **cc[3]; externc char **c; c = cc;#=cc:char ***
externc char **cc[3]; array k[3]; k = cc;#=cc:char ***
externc char **cc[3]; n = peek(cc);#=cc:char ***
externc char *names[3]; n = tlen(names, 3);#=names:char **
struct cb o; c = o.cc;#=o.cc:char ***
CASES

# A null element (or one pointing at a null char *) reads blank; listings
# show the texts through both pointers, each thread its own.
cat >"$dir/list.qk" <<'PROG'
externc char **cc[3];
externc char *s, *t;
cc[1] = s; cc[3] = t;
t = 'x' || put(_threadid_, 1.);
put _all_;
put _pdv_;
put cc $3. '|';
PROG
listing() {
  local t=$1
  cat <<OUT
_THREADID_=$t _NULL_=. cc[1]=  cc[2]=  cc[3]=x$t s=  t=x$t
--- Listing of Program Data Vector ---
_N_:                1   _THREADID_:         $t   _NULL_:             .
cc[1]:               cc[2]:               cc[3]:x$t          
s:                      t:          x$t       
        x$t  |
OUT
}
run 0 "$(listing 1)" "$dir/list.qk"
run 0 "$(listing 1)
$(listing 2)" --threads 2 "$dir/list.qk"

# The debugger shows the texts as the listings do.
printf 'go -n 3\ndisplay -v cc\n' >"$dir/list.cmd"
out=$(timeout 120 "$qk" debug --library L="$lib" --cmplib L.CP --commands "$dir/list.cmd" "$dir/list.qk" 2>&1)
grep -q '"name":"cc","type":"c",.*"value":\[" "," ","x1"\]' <<<"$out" ||
  { echo "FAIL: debugger: cc not shown by its texts in"; echo "$out" | head -12; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk arrays of pointers to C text pointers: all cases passed"
exit $((fails > 0))
