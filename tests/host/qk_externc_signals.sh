#!/usr/bin/env bash
# A signal inside an external C function (a write through a null pointer,
# an integer division by zero) is the statement's run error, naming the
# function: its result is missing and the run ends with exit 2, on one
# thread or four; a NOSIGNALS package is not protected and is not tried
# here.  The functions' values where they do not fault come from the same
# C built with cc (tools/externc_reference.py style: the reference is the
# compiled C itself).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
lib="$dir/lib"
mkdir -p "$lib"
cat >"$dir/pkg.qk" <<'EOF2'
proc proto package=l.crash.crash;
  double nullw(double x);
  double idiv(double x);
  externc nullw;
  double nullw(double x) { if (x > 2) { volatile int *p = 0; *p = 1; } return x * 2; }
  externcend;
  externc idiv;
  double idiv(double x) { volatile int z = (int)x - 3; return 10 / z; }
  externcend;
run;
EOF2
expect 0 "NOTE: Prototypes saved to L.CRASH.CRASH. [673/33]
NOTE: Step 1 (PROTO) ended with return code 0." job --library l="$lib" "$dir/pkg.qk"

# The reference values of the calls that do not fault, from cc.
cat >"$dir/ref.c" <<'C'
#include <stdio.h>
double nullw(double x) { return x * 2; }
double idiv(double x) { volatile int z = (int)x - 3; return 10 / z; }
int main(void) { printf("%g %g %g %g\n", nullw(1), nullw(2), idiv(5), idiv(4)); return 0; }
C
cc -O0 -o "$dir/ref" "$dir/ref.c" || { echo "FAIL: cc"; exit 1; }
read -r N1 N2 D5 D4 < <("$dir/ref")

cat >"$dir/loop.qk" <<'EOF2'
do i = 1 to 4;
  y = nullw(i);
  t = 10 + nullw(i);
  put i= y= t=;
end;
z = idiv(5) + idiv(3);
put z=;
EOF2
err() { # function statement line column text
  printf "ERROR: Signal caught from external c function in function '%s' in statement number %s at line %s column %s.\n" \
    "$1" "$2" "$3" "$4"
  printf '       The statement was:\n    1     (%s:%s)%s%s' "$3" "$4" "$5" "$6"
}
one="i=1 y=$N1 t=$((N1 + 10))
i=2 y=$N2 t=$((N2 + 10))
$(err nullw 2 2 3 '      ' 'y = nullw( (i=3) )')
$(err nullw 3 3 3 '      ' 't = 10 + nullw( (i=3) )')
i=3 y=. t=.
$(err nullw 2 2 3 '      ' 'y = nullw( (i=4) )')
$(err nullw 3 3 3 '      ' 't = 10 + nullw( (i=4) )')
i=4 y=. t=.
$(err idiv 6 6 1 '      ' 'z = idiv( 5 ) + idiv( 3 )')
z=."
expect 2 "$one" run --library L="$lib" --cmplib L.CRASH "$dir/loop.qk"
# Four threads: each thread's lines as on one (the statement line aside: a
# thread other than the first shows the statement as written).
out=$(timeout 120 "$qk" run --threads 4 --library L="$lib" --cmplib L.CRASH "$dir/loop.qk" 2>&1)
rc=$?
want=$(printf '%s\n%s\n%s\n%s\n' "$one" "$one" "$one" "$one" | grep -v '^    1 ')
if [ "$rc" != 2 ] || [ "$(grep -v '^    1 ' <<<"$out")" != "$want" ]; then
  echo "FAIL: four threads: exit $rc"
  diff <(echo "$want") <(grep -v '^    1 ' <<<"$out") | head -10
  fails=$((fails + 1))
fi
# A crash in one call of a statement leaves the next statements running,
# and the value of a call that did not fault is the C function's.
printf 'a = idiv(5);\nb = idiv(3);\nc = idiv(4);\nput a= b= c=;\n' >"$dir/after.qk"
expect 2 "$(err idiv 2 2 1 '      ' 'b = idiv( 3 )')
a=$D5 b=. c=$D4" run --library L="$lib" --cmplib L.CRASH "$dir/after.qk"
exit $((fails > 0))
