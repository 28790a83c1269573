#!/usr/bin/env bash
# Bridged calls: y = axpy(2, x) 10^5 times in one qk run, axpy running in a
# qkbridge child (the library built with gcc -O2 from the host test's bridge
# file), against a C ping-pong over two pipes with a forked child that reads
# the two doubles, computes and answers the result: the least any process
# bridge pays per call.  Wall-clock time per call (the calls wait on the
# other process, not on the CPU), the same loop without the call subtracted
# on the qk side.
#   QK=path/to/qk (default build-bench/bin/qk)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=100000
dir=$(mktemp -d /tmp/qkbb.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/lib"
db="$dir/lib/qklibrary.sqlite"
source tests/host/protorows.sh
gcc -O2 -shared -fPIC -o "$dir/libbw.so" tests/host/bridge/bridgewrap.c tests/host/bridge/bridgefuncs.c
{ hdr BR; BRIDGE=1 fn BR axpy 2 0 'double axpy(double a, double x);' a:2:0:1 x:2:0:1; } | rows BR
cat >"$dir/pp.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char **argv) {
    long n = atol(argv[1]);
    int to[2], from[2];
    if (pipe(to) || pipe(from)) return 1;
    if (fork() == 0) {
        double in[2], r;
        while (read(to[0], in, sizeof in) == sizeof in) {
            r = in[0] * in[1] + 1;
            if (write(from[1], &r, sizeof r) != sizeof r) return 1;
        }
        return 0;
    }
    double y = 0;
    for (long i = 1; i <= n; i++) {
        double in[2] = {2, (double)i};
        if (write(to[1], in, sizeof in) != sizeof in || read(from[0], &y, sizeof y) != sizeof y) return 1;
    }
    printf("%g\n", y);
    return 0;
}
C
gcc -O2 -o "$dir/pp" "$dir/pp.c"
printf "rc = LoadLibrary(0, '%s/libbw.so');\ndo i = 1 to %d; y = axpy(2, i); end;\n" "$dir" "$N" >"$dir/call.qk"
printf "rc = LoadLibrary(0, '%s/libbw.so');\ndo i = 1 to %d; y = i; end;\n" "$dir" "$N" >"$dir/loop.qk"
wall() { /usr/bin/time -f %e -o "$dir/t" "$@" >/dev/null 2>&1; cat "$dir/t"; }
run() { wall "$QK" run --library L="$dir/lib" --cmplib L.BR "$1"; }
q1=$(run "$dir/call.qk"); q0=$(run "$dir/loop.qk"); c=$(wall "$dir/pp" "$N")
awk -v q1="$q1" -v q0="$q0" -v c="$c" -v n="$N" 'BEGIN{
  q = (q1 - q0) * 1e9 / n; p = c * 1e9 / n; if (p <= 0) p = 1;
  printf "bridged call: qk %.0f ns per call, C ping-pong over two pipes %.0f ns, ratio %.2fx (qk %.2f/%.2f s, C %.2f s)\n",
    q, p, q / p, q1, q0, c }'
