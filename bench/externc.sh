#!/usr/bin/env bash
# External C functions: y = f(x) 10^7 times in one run, f in a LINK module
# (f(x) = 0.5x + 1, built with gcc -O2), through qk run --cmplib, with and
# without NOSIGNALS, against the same loop in C at -O2 calling f in the same
# shared object.  The cost per call is the run's user CPU time minus that of
# the same loop with y = x (qk) or without the call (C), over 10^7.
#   QK=path/to/qk (default build-bench/bin/qk)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
dir=$(mktemp -d /tmp/qkb.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/lib" "$dir/m"
db="$dir/lib/qklibrary.sqlite"
source tests/host/protorows.sh
echo 'double f(double x) { return 0.5 * x + 1.0; }' >"$dir/m/f.c"
gcc -O2 -shared -fPIC -o "$dir/m/libf.so" "$dir/m/f.c"
for k in 0 1; do
  { hdr "P$k" "$k"; link "P$k" "$dir/m/libf.so"; fn "P$k" f 2 0 'double f(double x);' x:2:0:0; } | rows "P$k"
done
cat >"$dir/ref.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
double f(double);
int main(int argc, char **argv) {
    volatile double y = 0;
    int call = atoi(argv[1]);
    for (long i = 1; i <= 10000000; i++) y = call ? f((double)i) : (double)i;
    printf("%g\n", y);
    return 0;
}
C
gcc -O2 -o "$dir/ref" "$dir/ref.c" -L"$dir/m" -lf -Wl,-rpath,"$dir/m"
printf 'do i = 1 to 10000000; y = f(i); end;\n' >"$dir/call.qk"
printf 'do i = 1 to 10000000; y = i; end;\n' >"$dir/loop.qk"
cpu() { /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null 2>&1; cat "$dir/t"; }
opts="PROTOLIBS=(T:F:'$dir/m')"
c1=$(cpu "$dir/ref" 1); c0=$(cpu "$dir/ref" 0)
for k in 0 1; do
  q1=$(cpu "$QK" run --options "$opts" --library L="$dir/lib" --cmplib "L.P$k" "$dir/call.qk")
  q0=$(cpu "$QK" run --options "$opts" --library L="$dir/lib" --cmplib "L.P$k" "$dir/loop.qk")
  awk -v q1="$q1" -v q0="$q0" -v c1="$c1" -v c0="$c0" -v k="$k" 'BEGIN{
    q = (q1 - q0) * 100; c = (c1 - c0) * 100; if (c <= 0) c = 0.01;
    printf "y = f(x)%s: qk %.1f ns per call, C -O2 %.1f ns, ratio %.1fx (loops: qk %.2f/%.2f s, C %.2f/%.2f s)\n",
      k ? " NOSIGNALS" : "", q, c, q / c, q1, q0, c1, c0 }'
done
