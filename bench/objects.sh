#!/usr/bin/env bash
# HASH ADD and FIND of 10^6 numeric keys, and dictionary subscripts with an
# 8-byte text key (literal and variable), through `qk run` against the same
# work in C++ at -O2 (bench/programs/objects_ref.cpp: std::unordered_map and
# std::map<std::string, double>).  The object calls' cost is the user CPU
# time of a program minus that of the same loops without them
# (bench/programs/objects_loop.qk), best of N runs.
#   QK=path/to/qk (default build-bench/bin/qk)  N=repeats (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
g++ -O2 -std=c++20 -o "$dir/ref" bench/programs/objects_ref.cpp

best() {
    local b=999999 t
    for _ in $(seq "$N"); do
        /usr/bin/time -f %U -o "$dir/t" "$@" >/dev/null
        t=$(cat "$dir/t")
        b=$(awk "BEGIN{print ($t < $b) ? $t : $b}")
    done
    echo "$b"
}
loop=$(best "$QK" run bench/programs/objects_loop.qk)
hash=$(best "$QK" run bench/programs/objects_hash.qk)
href=$(best "$dir/ref" h)
awk "BEGIN{printf \"hash ADD+FIND 10^6 keys: qk %.3f s  C++ unordered_map %.3f s  ratio %.1fx\n\", $hash - $loop, $href, ($hash - $loop) / $href}"
if command -v python3 >/dev/null; then
    cat >"$dir/dict.py" <<'PY'
h = {}
for i in range(1, 1000001):
    h[float(i)] = i * 2.0
s = 0.0
for i in range(1, 1000001):
    s += h[float(i)]
PY
    cat >"$dir/loop.py" <<'PY'
s = 0.0
for i in range(1, 1000001):
    v = i * 2.0
for i in range(1, 1000001):
    s += float(i)
PY
    py=$(best python3 "$dir/dict.py")
    pyloop=$(best python3 "$dir/loop.py")
    awk "BEGIN{printf \"hash ADD+FIND 10^6 keys: CPython dict loop %.3f s (qk/CPython %.2f)\n\", $py - $pyloop, ($hash - $loop) / ($py - $pyloop)}"
fi
dref=$(best "$dir/ref" d)
for kind in literal variable; do
    t=$(best "$QK" run "bench/programs/objects_dict_$kind.qk")
    awk "BEGIN{printf \"dictionary 10^6 set+get (%s key): qk %.3f s  C++ std::map %.3f s  ratio %.1fx\n\", \"$kind\", $t - $loop, $dref, ($t - $loop) / $dref}"
done
