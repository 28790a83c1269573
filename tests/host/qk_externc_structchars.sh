#!/usr/bin/env bash
# Character members of C structures as a C programmer sees them, against
# the same C built with cc: a char array member set by C to a text shorter
# than the array reads as that text, blank-padded (no NUL bytes in the
# program's value); a value the program assigns reaches C without its
# trailing blanks and NUL-ended when there is room (the rest of the array
# zeroed), a value as long as the array fills it without a NUL, a longer one
# is cut; a null char * member reads as blanks and an assignment after that
# read reaches C; assigning a char * member that C pointed at a text of its
# own points it at the program's value and leaves C's text as it was; a
# single char holding a NUL reads as a blank; a C text longer than a char *
# member's 256 bytes keeps the characters that fit whole.  On one and four
# threads.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
decl='struct rec { double x; char name[8]; char *p; char one; };'
funcs='void cset(struct rec *r, int k) { static char own[] = "abc"; int i; for (i = 0; i < 8; i++) r->name[i] = 0; r->name[0] = 104; r->name[1] = 105; r->p = k ? own : 0; r->one = k ? 122 : 0; }
int nlen(struct rec *r) { int n = 0, i; while (n < 8 && r->name[n]) n++; for (i = n; i < 8; i++) if (r->name[i]) return 1000 + n; return n == 8 ? 100 + n : n; }
int plen(struct rec *r) { int n = 0; if (!r->p) return -1; while (r->p[n]) n++; return n; }
void clong(struct rec *r) { static char t[258]; int i; for (i = 0; i < 255; i++) t[i] = 97; t[255] = (char)195; t[256] = (char)169; t[257] = 0; r->p = t; }'
store_proto_package l.sc.sc "$decl" "$funcs"

# The reference: the same steps in C.  A char array member is shown as the
# program shows a character value of the member's length: the text up to its
# first NUL, blank-padded.
cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
static void put(const char *text, int width) { printf("%-*.*s", width, (int)strnlen(text, width), text); }
int main(void) {
    struct rec a;
    char *before;
    cset(&a, 1);
    printf("t="); put(a.name, 8); printf("|\n");
    printf("n=%d\n", nlen(&a));
    strncpy(a.name, "ab", 8); printf("n=%d\n", nlen(&a));
    memcpy(a.name, "abcdefgh", 8); printf("n=%d\n", nlen(&a));
    memcpy(a.name, "abcdefghij", 8); printf("n=%d a.name=", nlen(&a)); put(a.name, 8); printf("\n");
    strncpy(a.name, "", 8); printf("n=%d\n", nlen(&a));
    cset(&a, 0);
    printf("e=%d\n", a.p == 0);
    a.p = "xyz"; printf("n=%d a.p=%s\n", plen(&a), a.p);
    cset(&a, 1);
    before = a.p;
    printf("t=%s ", a.p);
    a.p = "q"; printf("n=%d a.p=%s c=%d\n", plen(&a), a.p, plen(&(struct rec){.p = before}));
    printf("o=%d ", a.one == 'z');
    cset(&a, 0);
    printf("e=%d\n", a.one == 0);
    /* A text longer than the member's 256 bytes: the characters that fit
       whole. */
    clong(&a);
    {
        int fit = 256;
        while (fit > 0 && (a.p[fit] & 0xC0) == 0x80) fit--;
        printf("l=%d\n", fit);
    }
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/chars.qk" <<'PROG'
struct rec a; struct rec own;
call cset(a, 1);
length t $ 12;
t = a.name || '|'; put t=;
n = nlen(a); put n=;
a.name = 'ab'; n = nlen(a); put n=;
a.name = 'abcdefgh'; n = nlen(a); put n=;
a.name = 'abcdefghij'; n = nlen(a); put n= a.name=;
a.name = ' '; n = nlen(a); put n=;
call cset(a, 0);
e = (a.p = ' '); put e=;
a.p = 'xyz'; n = plen(a); put n= a.p=;
call cset(a, 1);
t = a.p; put t= @;
a.p = 'q'; n = plen(a);
call cset(own, 1); c = plen(own);
put n= a.p= c=;
o = (a.one = 'z'); put o= @;
call cset(a, 0);
e = (a.one = ' '); put e=;
call clong(a); l = length(a.p); put l=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.SC "${@:3}"; }
run 0 "$want" "$dir/chars.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/chars.qk"

[ "$fails" = 0 ] && echo "qk structure character members: all cases passed"
exit $((fails > 0))
