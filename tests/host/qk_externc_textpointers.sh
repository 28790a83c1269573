#!/usr/bin/env bash
# Arrays of C text pointers, against the same steps in C built with cc:
# EXTERNC char *names[3] and a package structure's char *names[3] hold
# addresses.  An element read gives the text it points at (a null one
# blank), an element set points it at the thread's own copy of the text
# (trailing blanks dropped, cut to 256 bytes before the character that does
# not fit, as a char * is set), C sees the texts through a char ** parameter
# (the array itself, at gcc's offset in its structure) and what C stores
# there is read back.  On one and four threads, also with the second tier,
# each thread its own texts.  A subscript out of range is a run error (the
# element it was to set made null, never a missing value's bits); other
# uses of the array are refused; listings show the texts.  The whole array
# is copied into a character array (of variables, _TEMPORARY_, a FUNCTION's
# OUTARGS argument) element by element, each text cut to the target's
# length before the character that does not fit, elements past the
# source's keeping their values; PUT lists its texts, with or without a
# character format; any other whole use is refused with a message that
# says what the array can be used for, a read-only argument as any array.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct nb { char k; char *names[3]; double d; };'
funcs='int tlen(char **s, int n) { int t = 0, i, k; for (i = 0; i < n; i++) if (s[i]) { for (k = 0; s[i][k]; k++) ; t += k; } return t; }
int tnull(char **s, int i) { return s[i] == 0; }
int tlast(char **s, int i) { int k = 0; if (!s[i]) return -1; while (s[i][k]) k++; return k ? s[i][k - 1] : 0; }
void tset(char **s) { s[2] = "from C"; }
double gap(struct nb *b, char **p) { return (double)((char *)p - (char *)b); }
int nlen(struct nb *b, int i) { int k = 0; if (!b->names[i]) return -1; while (b->names[i][k]) k++; return k; }'
store_proto_package l.tp.tp "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
/* The first w bytes of s, or fewer: never part of a character. */
static int cut(const char *s, int w) { int n = 0; while (n < w && s[n]) n++; if (s[n]) while (n > 0 && (s[n] & 0xC0) == 0x80) n--; return n; }
int main(void) {
    char *names[3] = {0, 0, 0}, own[3][300], *z;
    struct nb o;
    int i, k;
    memset(&o, 0, sizeof o);
    printf("e=%d n=%d\n", names[1] == 0, tnull(names, 1));
    strcpy(own[0], "hello"); names[0] = own[0];
    strcpy(own[2], "w\xc3\xb6rld"); names[2] = own[2];
    printf("t=%d x=%s l=%d\n", tlen(names, 3), names[2], tlast(names, 2));
    i = 3;
    printf("y=%s\n", names[i - 1]);
    tset(names);
    z = names[2];
    printf("z=%s t=%d\n", z, tlen(names, 3));
    /* 130 two-byte characters after one byte: 256 bytes end inside one. */
    own[1][0] = 'a';
    for (i = 0; i < 130; i++) { own[1][1 + 2 * i] = '\xc3'; own[1][2 + 2 * i] = '\xa9'; }
    own[1][255] = 0; names[1] = own[1];
    for (i = 0, k = 0; names[1][i]; i++) k += (names[1][i] & 0xC0) != 0x80;
    printf("c=%d b=%d\n", tlen(names, 3) - 5 - 6, k);
    strcpy(own[0], "mid"); o.names[1] = own[0];
    printf("m=%d g=%g off=%zu u=%d\n", nlen(&o, 1), gap(&o, o.names), offsetof(struct nb, names), nlen(&o, 0));
    printf("ok=1\n");
    strcpy(own[2], "xy\xc3\xb6"); names[0] = own[2];
    printf("k1=%.*s k2=%.*s k3=%.*s k4=s\n", cut(names[0], 3), names[0], cut(names[1], 3), names[1], cut(names[2], 3), names[2]);
    printf("q1=%s q2=%s\n", o.names[0] ? o.names[0] : " ", o.names[1]);
    printf("r[1]=%.*s r[2]=%.*s r[4]=dd\n", cut(names[0], 2), names[0], cut(names[1], 2), names[1]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Each thread sets a text of its own (t1, t2, ...) before it compares it:
# an element or a copy shared between threads would show another's.
cat >"$dir/tp.qk" <<'PROG'
externc char *names[3];
struct nb o;
e = (names[2] = ' '); n = tnull(names, 1); put e= n=;
names[1] = 'hello';
names[3] = 'wörld   ';
t = tlen(names, 3); x = names[3]; l = tlast(names, 2); put t= x= l=;
i = 3;
y = names[i]; put y=;
call tset(names);
z = names[3]; t = tlen(names, 3); put z= t=;
names[2] = 'LONG';
c = tlen(names, 3) - 5 - 6; b = length(names[2]); put c= b=;
o.names[2] = 'mid';
m = nlen(o, 1); g = gap(o, o.names); off = g; u = nlen(o, 0); put m= g= off= u=;
own = 't' || put(_threadid_, 1.);
names[1] = own; o.names[3] = own;
ok = (names[1] = own) and (o.names[3] = own); put ok=;
names[1] = 'xyö';
array k[4] $ 3 ('p' 'q' 'r' 's');
k = names; put k1= k2= k3= k4=;
array q[2] $ 5; q = o.names; put q1= q2=;
array r[4] $ 2 _temporary_; r[4] = 'dd'; r = names; put r[1]= r[2]= r[4]=;
PROG
# One byte and 130 two-byte characters.
sed -i "s/LONG/a$(printf 'é%.0s' {1..130})/" "$dir/tp.qk"
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.TP "${@:3}"; }
four="$want
$want
$want
$want"
run 0 "$want" "$dir/tp.qk"
run 0 "$four" --threads 4 "$dir/tp.qk"
QK_TIER2=now run 0 "$four" --threads 4 "$dir/tp.qk"

# A subscript out of range ends its statement; the element the failed
# statement was to set is null afterwards (it reads blank, C sees null).
cat >"$dir/t.qk" <<'PROG'
externc char *names[3];
names[1] = 'abc';
i = 4;
names[1] = names[i];
w = tnull(names, 0); put w=;
PROG
run 2 "ERROR: An ARRAY index is out of bounds in statement number 4 at line 4 column 1.
       The statement was:
    1     (4:1)      names[1] = (names[(i=4)]=)
w=1
NOTE: Missing values were generated as a result of performing an operation on missing values or of a run-time error.
      Each place is given by: (Number of times) at (Line):(Column).
      1 at 4:17" "$dir/t.qk"

# Refusals: the program, then the message (=NAME: the array NAME used
# whole where its texts are not what the use takes).
whole() {
  echo "$1 is an array of C text pointers: use one element at a time ($1[1]). As a whole it can only be copied into a character array, listed by PUT or given to a char ** parameter."
}
while IFS='|' read -r prog msg; do
  case $msg in =*) msg=$(whole "${msg#=}") ;; esac
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc char *s[3]; x = s;|=s
externc char *s[3]; s = 'abc';|=s
externc char *s[3]; x = cats(s[1], s);|=s
externc char *s[3]; n = tlast(o, s);|=s
struct nb o; n = nlen(o.names, 1);|=o.names
externc char *s[3]; array c[3]; c = s;|=s
function f(k[*] $); externc char *s[2]; k = s; return(1); endsub; array c[2] $ 2; x = f(c);|The array 'k' cannot be the result of the '=' operation because it is a read-only argument to 'f'. Any changes to this argument will not be returned from 'f'. Use the OUTARGS statement to allow return values.
externc char *s[3]; externc char *c; c = s;|=s
externc char g[2,3];|EXTERNC two-dimensional char arrays are not available in this build of the compiler.
CASES

# A FUNCTION's character array argument given the texts (OUTARGS): the
# caller's array gets them.
printf '%s\n' "function f(k[*] \$); outargs k; externc char *s[2]; s[1] = 'ab'; k = s; return(1); endsub;" \
  "array c[3] \$ 4 _temporary_; c[3] = 'x'; y = f(c); put c=;" >"$dir/t.qk"
run 0 "c[1]=ab c[2]=  c[3]=x" "$dir/t.qk"

# Listings show the texts the elements point at (blank when null), each
# thread its own.
cat >"$dir/list.qk" <<'PROG'
externc char *names[2];
struct nb o;
names[2] = 'x' || put(_threadid_, 1.);
o.names[1] = 'yes';
put _all_;
put _pdv_;
put names=;
put names $3. '|';
PROG
listing() {
  local t=$1
  cat <<OUT
_THREADID_=$t _NULL_=. names[1]=  names[2]=x$t o.k=  o.names[1]=yes
o.names[2]=  o.names[3]=  o.d=0
--- Listing of Program Data Vector ---
      _N_:                   1     _THREADID_:            $t
      _NULL_:                .     names[1]:            
      names[2]:  x$t             o.k:                    
      o.names[1]:yes            o.names[2]:          
      o.names[3]:               o.d:                   0
names[1]=  names[2]=x$t
    x$t  |
OUT
}
run 0 "$(listing 1)" "$dir/list.qk"
run 0 "$(listing 1)
$(listing 2)" --threads 2 "$dir/list.qk"

# The debugger shows the texts as the listings do.
printf 'go -n 2\ndisplay -v names\ndisplay -v o.names\n' >"$dir/list.cmd"
out=$(timeout 120 "$qk" debug --library L="$lib" --cmplib L.TP --commands "$dir/list.cmd" "$dir/list.qk" 2>&1)
for v in '"name":"names","type":"c",.*"value":\[" ","x1"\]' '"name":"o.names","type":"c",.*"value":\["yes"," "," "\]'; do
  grep -q "$v" <<<"$out" || { echo "FAIL: debugger: no $v in"; echo "$out" | head -12; fails=$((fails + 1)); }
done

[ "$fails" = 0 ] && echo "qk arrays of C text pointers: all cases passed"
exit $((fails > 0))
