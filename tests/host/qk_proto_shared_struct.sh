#!/usr/bin/env bash
# Prototype packages that declare the same structure, in two libraries or
# in two packages of one data set: declared alike, they are one structure
# that each package's functions take (values against the same C built with
# cc), with no warning and no note; declared otherwise, an ERROR names the
# structure and both packages and nothing runs, and PROC PROTO refuses to
# store the second into the data set of the first.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
pt='struct pt { double x; double y; };'
mkdir -p "$dir/a" "$dir/b" "$dir/c"
lib="$dir/a"; store_proto_package l.p.p "$pt" 'double px(struct pt *q) { return q->x * 10; }'
lib="$dir/b"; store_proto_package l.q.q "$pt" 'double py(struct pt *q) { return q->y + 0.5; }'
store_proto_package l.q.r "$pt" 'double pz(struct pt *q) { q->x = q->x + q->y; return q->x; }'
lib="$dir/c"; store_proto_package l.s.s 'struct pt { int x; double y; };' 'double pw(struct pt *q) { return q->y; }'

cat >"$dir/ref.c" <<C
#include <stdio.h>
$pt
double px(struct pt *q) { return q->x * 10; }
double py(struct pt *q) { return q->y + 0.5; }
double pz(struct pt *q) { q->x = q->x + q->y; return q->x; }
int main(void) {
    struct pt a = {3, 4};
    double u = px(&a), v = py(&a), w = pz(&a);
    printf("u=%g v=%g w=%g a.x=%g\n", u, v, w, a.x);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"
libs=(--library A="$dir/a" --library B="$dir/b" --library C="$dir/c")

printf 'x = 1; put x=;\n' >"$dir/one.qk"
expect 0 "x=1" run "${libs[@]}" --cmplib A.P --cmplib B.Q "$dir/one.qk"
printf 'struct pt a; a.x = 3; a.y = 4; u = px(a); v = py(a); w = pz(a); put u= v= w= a.x=;\n' >"$dir/pt.qk"
expect 0 "$want" run "${libs[@]}" --cmplib A.P --cmplib B.Q "$dir/pt.qk"
expect 0 "$want" run "${libs[@]}" --cmplib B.Q --cmplib A.P "$dir/pt.qk"
expect 0 "$want
$want" run --threads 2 "${libs[@]}" --cmplib A.P --cmplib B.Q.R --cmplib B.Q "$dir/pt.qk"

differs() { echo "ERROR: The structure pt of the prototype package $1 differs from the structure pt of the package $2: packages used together must declare a structure alike."; }
expect 1 "$(differs C.S.S A.P.P)" run "${libs[@]}" --cmplib A.P --cmplib C.S "$dir/one.qk"
expect 1 "$(differs A.P.P C.S.S)" run "${libs[@]}" --cmplib C.S --cmplib A.P "$dir/one.qk"
expect 1 "$(differs C.S.S B.Q.Q)" check "${libs[@]}" --cmplib B.Q --cmplib C.S "$dir/one.qk"

# PROC PROTO refuses a package whose structure another package of the
# data set declares otherwise: nothing is stored, the data set keeps
# working; the package itself stored again is no other package.
lib="$dir/b"
proto_package l.q.t 'struct pt { int x; double y; };' 'double ptw(struct pt *q) { return q->y; }' >"$dir/t.qk"
expect 1 "$(differs L.Q.T L.Q.Q)
NOTE: Step 1 (PROTO) ended with return code 3000." job --library l="$lib" "$dir/t.qk"
store_proto_package l.q.q "$pt
struct more { int k; };" 'double py(struct pt *q) { return q->y + 0.5; }'
expect 0 "$want" run "${libs[@]}" --cmplib A.P --cmplib B.Q "$dir/pt.qk"
got=$(sqlite3 "$dir/b/qklibrary.sqlite" "SELECT count(*) FROM q WHERE _Key_ = 'T'")
[ "$got" = 0 ] || { echo "FAIL: the refused package left $got rows"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk prototype packages declaring one structure: all cases passed"
exit $((fails > 0))
