#!/usr/bin/env bash
# Values that objects store into C storage, against the same C built with
# cc: an EXTERNC double, an EXTERNC char array and the members of a
# structure take what a dictionary read (d['a'], d.first(e), an array value
# read into a whole structure, py.results['y']), a hash FIND and a hash
# iterator's FIRST (DEFINEDATA naming the C variable and a member) give
# them; C reads them back through a function of its own, and a value the
# C type cannot hold is refused with the assignment's message.  A Python CALL
# takes an EXTERNC double and a double member as its arguments.  On one and
# four threads and in a ZUND step.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
lib="$dir/lib"
mkdir -p "$lib"
decl='struct pt { double x; double y; char tag[6]; };'
funcs='double psum(struct pt *p) { double s = p->x + p->y; int i; for (i = 0; i < 6 && p->tag[i]; i++) s += p->tag[i]; return s; }'
store_proto_package l.sc.sc "$decl" "$funcs"

# The reference: the same stores in C, the Python function f(a) = 2a
# written again.
cat >"$dir/ref.c" <<C
#include <stdio.h>
#include <string.h>
$decl
$funcs
static double f(double a) { return 2 * a; }
int main(void) {
    double e;
    char c[8];
    struct pt p = {0}, q = {0};
    e = 7; p.x = 7; strncpy(c, "xy", 8); strncpy(p.tag, "xy", 6);
    q.x = 4; q.y = 5;
    printf("e=%g c=%s\ns=%g\nsq=%g\n", e, c, psum(&p), psum(&q));
    e = 9; printf("first e=%g\n", e);
    e = 11; p.y = 12; printf("find e=%g s=%g\n", e, psum(&p));
    printf("iter e=%g s=%g\n", e, psum(&p));
    e = f(1.5); p.y = f(p.x); printf("py e=%g s=%g\n", e, psum(&p));
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
want="$("$dir/ref")"

cat >"$dir/objects.qk" <<'PROG'
externc double e;
externc char c[8];
struct pt p; struct pt q;
declare dictionary d;
declare dictionary one;
d['a'] = 7; d['b'] = 'xy';
array two[2] (4 5);
rc = d.clone(two, 'two');
e = d['a']; p.x = d['a']; c = d['b']; p.tag = d['b']; q = d['two'];
put e= c=;
s = psum(p); put s=;
sq = psum(q); put sq=;
one['k'] = 9; e = 0; rc = one.first(e); put 'first' e=;
length k $4; k = ' ';
declare hash h();
declare hiter it('h');
rc = h.definekey('k'); rc = h.definedata('e'); rc = h.definedata('p.y'); rc = h.definedone();
k = 'a'; e = 11; p.y = 12; rc = h.add();
e = 0; p.y = 0; rc = h.find(); s = psum(p); put 'find' e= s=;
e = 0; p.y = 0; rc = it.first(); s = psum(p); put 'iter' e= s=;
declare object py(python);
submit into py;
def f(a):
    "Output: y"
    return a * 2
endsubmit;
rc = py.publish();
e = 1.5; rc = py.call('f', e); e = py.results['y'];
rc = py.call('f', p.x); p.y = py.results['y'];
s = psum(p); put 'py' e= s=;
PROG
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.SC "${@:3}"; }
run 0 "$want" "$dir/objects.qk"
run 0 "$want
$want
$want
$want" --threads 4 "$dir/objects.qk"

{ echo "options cmplib=l.sc;"; echo "proc zund;"; cat "$dir/objects.qk"; echo "run;"; } >"$dir/step.qk"
expect 0 "

The ZUND Procedure
$want
NOTE: Step 1 (ZUND) ended with return code 0." job --library l="$lib" "$dir/step.qk"

# A value the C type cannot hold is refused as an assignment refuses it,
# the C variable keeping its value: a missing value into an int, a number
# outside a short's range.
cat >"$dir/refused.qk" <<'PROG'
externc short sh;
externc int n;
declare dictionary d;
d['big'] = 1e6; d['ok'] = 12.7;
sh = d['ok']; n = d['ok'];
sh = d['big']; n = d['none'];
put sh= n=;
PROG
expect 2 "ERROR: A cast error was found during execution, storing into sh.
ERROR: Unable to cast missing value during execution, storing into n.
sh=12 n=12" run "$dir/refused.qk"

[ "$fails" = 0 ] && echo "qk objects into C storage: all cases passed"
exit $((fails > 0))
