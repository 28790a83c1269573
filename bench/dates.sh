#!/usr/bin/env bash
# MDY, YEAR and INTNX('MONTH', ...) of the function library per call through
# `qk run`, against the same computation hand-written in C (gcc -O2):
# each program makes 1000 calls a run in a DO loop; the cost of a call is
# the run's cost less that of the same loop with the call's arguments
# summed in place of the call (dates_*_args), over 1000.  A run's cost is the user CPU time of `--runs R` minus that of
# `--runs 1`, over R - 1 (compile and start-up cancel out).
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-20000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/dates_ref" bench/programs/dates_ref.c -lm

cpu() { /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null; cat "$dir/t"; }
# us per run of a command whose run count comes first.
perrun() {
    local many one; many=$(cpu "$@" "$R"); one=$(cpu "$@" 1)
    awk "BEGIN{printf \"%.3f\", ($many - $one) * 1e6 / ($R - 1)}"
}
printf '#!/bin/sh\nexec "%s" run --runs "$2" "bench/programs/dates_$1.qk"\n' "$QK" >"$dir/qkrun"
printf '#!/bin/sh\nexec "%s" "$2" "$1"\n' "$dir/dates_ref" >"$dir/cref"
chmod +x "$dir/qkrun" "$dir/cref"
printf '%-6s %12s %12s %8s\n' call "qk ns/call" "C ns/call" "qk/C"
for f in mdy year intnx; do
    q=$(perrun "$dir/qkrun" "$f"); qa=$(perrun "$dir/qkrun" "${f}_args")
    c=$(R=$((R * 20)) perrun "$dir/cref" "$f"); ca=$(R=$((R * 20)) perrun "$dir/cref" "${f}_args")
    awk "BEGIN{q=($q-$qa); c=($c-$ca); if (c < 1e-3) c = 1e-3;
        printf \"%-6s %12.1f %12.1f %7.1fx\n\", \"$f\", q, c, q/c}"
done
