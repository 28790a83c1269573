#!/usr/bin/env bash
# Two-dimensional arrays of C text pointers, against the same steps in C
# built with cc: EXTERNC char *names[2,3] and a package structure's
# char *t[2][3] hold addresses, element by element as a one-dimensional
# char *names[3] does (a read gives the text pointed at, a null one blank;
# a set points the element at the thread's own copy, trailing blanks
# dropped), and C sees the array row after row through a char ** parameter
# (at gcc's offset in its structure); what C stores is read back.  On one
# and four threads, also with the second tier, each thread its own texts.
# A subscript out of range ends its statement; whole-array uses are refused
# as for one dimension; listings show the texts.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
decl='struct tg { char k; char *t[2][3]; double d; };'
funcs='int tlen(char **s, int n) { int t = 0, i, k; for (i = 0; i < n; i++) if (s[i]) { for (k = 0; s[i][k]; k++) ; t += k; } return t; }
int tnull(char **s, int i) { return s[i] == 0; }
int tfirst(char **s, int i) { return s[i] ? s[i][0] : -1; }
void tset(char **s) { s[4] = "from C"; }
double gap(struct tg *b, char **p) { return (double)((char *)p - (char *)b); }'
store_proto_package l.tg.tg "$decl" "$funcs"

cat >"$dir/ref.c" <<C
#include <stddef.h>
#include <stdio.h>
#include <string.h>
$decl
$funcs
int main(void) {
    char *names[2][3], own[6][20];
    struct tg o;
    memset(names, 0, sizeof names);
    memset(&o, 0, sizeof o);
    printf("e=%d n=%d\n", names[1][0] == 0, tnull(&names[0][0], 3));
    strcpy(own[1], "ab"); names[0][1] = own[1];
    strcpy(own[5], "w\xc3\xb6rld"); names[1][2] = own[5];
    printf("t=%d x=%s f=%d\n", tlen(&names[0][0], 6), names[1][2], tfirst(&names[0][0], 1));
    printf("y=%s\n", names[1][2]);
    tset(&names[0][0]);
    printf("z=%s t=%d\n", names[1][1], tlen(&names[0][0], 6));
    strcpy(own[0], "mid"); o.t[1][0] = own[0];
    printf("m=%d g=%g off=%zu u=%d\n", tfirst(&o.t[0][0], 3), gap(&o, &o.t[0][0]), offsetof(struct tg, t), tnull(&o.t[0][0], 0));
    printf("ok=1\n");
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

# Each thread sets a text of its own (t1, t2, ...) before it compares it:
# an element or a copy shared between threads would show another's.
cat >"$dir/tg.qk" <<'PROG'
externc char *names[2,3];
struct tg o;
e = (names[2,1] = ' '); n = tnull(names, 3); put e= n=;
names[1,2] = 'ab';
i = 2; j = 3;
names[i,j] = 'wörld   ';
t = tlen(names, 6); x = names[2,3]; f = tfirst(names, 1); put t= x= f=;
y = names[i,j]; put y=;
call tset(names);
z = names[2,2]; t = tlen(names, 6); put z= t=;
o.t[2,1] = 'mid';
m = tfirst(o.t, 3); g = gap(o, o.t); off = g; u = tnull(o.t, 0); put m= g= off= u=;
own = 't' || put(_threadid_, 1.);
names[1,1] = own; o.t[i,j] = own;
ok = (names[1,1] = own) and (o.t[2,3] = own); put ok=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.TG "${@:3}"; }
four="$want
$want
$want
$want"
run 0 "$want" "$dir/tg.qk"
run 0 "$four" --threads 4 "$dir/tg.qk"
QK_TIER2=now run 0 "$four" --threads 4 "$dir/tg.qk"

# A subscript out of range ends its statement.
printf '%s\n' "externc char *names[2,3]; length v \$ 2; i = 3; v = names[i,1]; put 'after';" >"$dir/t.qk"
run 2 "ERROR: An ARRAY index is out of bounds in statement number 3 at line 1 column 48.
       The statement was:
    1     (1:48)     v = (names[(i=3),1]=)
after
NOTE: Missing values were generated as a result of performing an operation on missing values or of a run-time error.
      Each place is given by: (Number of times) at (Line):(Column).
      1 at 1:57" "$dir/t.qk"

# Refusals: the program, then the message.
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  run 1 "ERROR: $msg" "$dir/t.qk"
done <<'CASES'
externc char *s[2,3]; x = s;|s is an array of C text pointers: use one element at a time (s[1]). As a whole it can only be copied into a character array, listed by PUT or given to a char ** parameter.
externc char *s[2,3]; x = cats(s[1,1], s);|s is an array of C text pointers: use one element at a time (s[1]). As a whole it can only be copied into a character array, listed by PUT or given to a char ** parameter.
CASES

# Used whole: copied into a character array (row after row, each text cut
# on a whole character) and listed by PUT.
printf '%s\n' "externc char *s[2,3]; s[1,2] = 'ab'; s[2,3] = 'éé'; array k[2,3] \$ 3; k = s;" \
  "put k[1,2]= k[2,3]=; put s=;" >"$dir/t.qk"
run 0 "k[1, 2]=ab k[2, 3]=é
s[1, 1]=  s[1, 2]=ab s[1, 3]=  s[2, 1]=  s[2, 2]=  s[2, 3]=éé" "$dir/t.qk"

# Listings show the texts the elements point at (blank when null), each
# thread its own.
cat >"$dir/list.qk" <<'PROG'
externc char *names[2,2];
names[2,1] = 'x' || put(_threadid_, 1.);
put _all_;
PROG
listing() {
  printf '_THREADID_=%s _NULL_=. names[1, 1]=  names[1, 2]=  names[2, 1]=x%s\nnames[2, 2]= ' "$1" "$1"
}
run 0 "$(listing 1)" "$dir/list.qk"
run 0 "$(listing 1)
$(listing 2)" --threads 2 "$dir/list.qk"

[ "$fails" = 0 ] && echo "qk two-dimensional arrays of C text pointers: all cases passed"
exit $((fails > 0))
