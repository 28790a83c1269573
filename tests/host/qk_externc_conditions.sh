#!/usr/bin/env bash
# Floating-point conditions around calls of external C functions: the
# statement that calls a function tests the number the function gives.  A
# result that is not finite, with a condition the function raised, reports
# that condition against the statement, as any operation of it would; a
# condition raised inside the function on the way to a finite result is the
# function's own and reports nothing (it must not be charged to a later
# statement either).  A FUNCTION block called from the same program keeps
# its errors in its own statements.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

lib="$dir/lib"
# LINK values hold at most 32 bytes: the module lives in a short folder.
short=$(mktemp -d /tmp/qkx.XXXXXX)
trap 'rm -rf "$dir" "$short"' EXIT
mod="$short/m"
mkdir -p "$lib" "$mod"
db="$lib/qklibrary.sqlite"
source "$(dirname "$0")/protorows.sh"

cat >"$mod/c.c" <<'C'
/* Divides by zero inside, gives a finite number. */
double quiet(double x) { volatile double z = 0.0; volatile double w = 1.0 / z; (void)w; return x + 1; }
/* Divides by zero into its result when x > 5. */
double loud(double x) { volatile double z = x - x; return x > 5 ? 1.0 / z : x; }
/* An infinity without a condition. */
double inf(double x) { return x > 5 ? __builtin_inf() : x; }
C
cc -shared -fPIC -O2 -o "$mod/libc1.so" "$mod/c.c" || { echo "FAIL: cc"; exit 1; }
for k in 0 1; do
  { hdr "P$k" "$k"; link "P$k" "$mod/libc1.so"
    for f in quiet loud inf; do fn "P$k" "$f" 2 0 "double $f(double x);" x:2:0:0; done; } | rows "P$k"
done

cat >"$dir/calls.qk" <<'EOF'
function half(x);
  return (x / 2);
endfunc;
do i = 5 to 6;
  y = quiet(i);
  z = loud(i) + 1;
  w = half(i) * 1e308 * 10;
  v = inf(i) - 1;
  u = half(i) + quiet(i) * 2;
  put i= y= z= w= v= u=;
end;
EOF
for k in 0 1; do
  expect 2 "NOTE: 'libc1.so' loaded from specified path.
ERROR: An overflow occurred during execution in statement number 4 at line 7 column 3.
       The statement was:
    1     (7:3)      w = half( (i=5) ) * 1E308 * 10
i=5 y=6 z=6 w=. v=4 u=14.5
ERROR: Division by zero in statement number 3 at line 6 column 3.
       The statement was:
    1     (6:3)      z = loud( (i=6) ) + 1
ERROR: An overflow occurred during execution in statement number 4 at line 7 column 3.
       The statement was:
    1     (7:3)      w = half( (i=6) ) * 1E308 * 10
i=6 y=7 z=. w=. v=************ u=17
NOTE: Missing values were generated as a result of performing an operation on missing values or of a run-time error.
      Each place is given by: (Number of times) at (Line):(Column).
      2 at 7:23
      1 at 6:15" run --options "PROTOLIBS=(T:F:'$mod')" --library L="$lib" --cmplib "L.P$k" "$dir/calls.qk"
done

exit $fails
