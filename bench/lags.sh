#!/usr/bin/env bash
# Cost of lags per run: `qk run` of bench/programs/lags.qk (ten LAG12
# variables and a MOVAVG12) minus the same program without the lags
# (lags_none.qk), against the same logic hand-written in C with ring buffers
# (lags_ref.c at gcc -O2, with and without its lags).  A run's cost is the
# time of R runs minus that of 1 run, divided by R-1; each figure is the
# median of three.  The qk figure includes lagupdate after each run.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 1000000)
#   CR=observations of the C reference (default 20 x R: it is far faster,
#   and its time must stand well above the noise)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-1000000}
CR=${CR:-$((R * 20))}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/lags_ref" bench/programs/lags_ref.c -lm

# Median wall time in ns of a command, three tries.
ns() {
    local a=() s e
    for _ in 1 2 3; do
        s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
        a+=($((e - s)))
    done
    printf '%s\n' "${a[@]}" | sort -n | sed -n 2p
}
qkrun() {  # program: ns per run
    local many one
    many=$(ns "$QK" run --runs "$R" "bench/programs/$1.qk")
    one=$(ns "$QK" run --runs 1 "bench/programs/$1.qk")
    echo $(((many - one) / (R - 1)))
}
cref() {  # with-lags flag: ns per observation
    local many one
    many=$(ns "$dir/lags_ref" "$CR" "$1")
    one=$(ns "$dir/lags_ref" 1 "$1")
    awk "BEGIN{printf \"%.2f\", ($many - $one) / ($CR - 1)}"
}

ql=$(qkrun lags); qn=$(qkrun lags_none)
cl=$(cref 1); cn=$(cref 0)
q=$((ql - qn)); c=$(awk "BEGIN{print $cl - $cn}")
printf '%-22s %12s %12s\n' "" "qk ns/run" "C ns/obs"
printf '%-22s %12d %12s\n' "with lags" "$ql" "$cl"
printf '%-22s %12d %12s\n' "without lags" "$qn" "$cn"
printf '%-22s %12d %12s   ratio %s\n' "cost of the lags" "$q" "$c" \
    "$(awk "BEGIN{c = $c; if (c < 0.01) c = 0.01; printf \"%.1fx\", $q / c}")"
