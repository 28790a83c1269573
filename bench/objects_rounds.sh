#!/usr/bin/env bash
# The object benches of bench/objects.sh and bench/python.sh in paired
# rounds: each round runs every command once, in turn, on the same
# processors, and takes its ratios from that round's own times; the median
# ratio over the rounds and its spread (lowest, highest) are printed.  A
# machine whose speed drifts moves all the commands of a round together.
#   bench/objects_rounds.sh dict|hash|python
#     dict:   dictionary subscripts with an 8-byte text key, variable and
#             literal, against std::map<std::string, double> (-O2)
#     hash:   HASH ADD+FIND of COUNT numeric keys against
#             std::unordered_map (-O2) and a CPython dict loop
#     python: Python CALL of a one-line function against the same call in
#             a C loop through the CPython API (the library qk links), on
#             THREADS threads (default 1)
#   QK=path/to/qk (default build-bench/bin/qk)  ROUNDS (default 15)
#   COUNT=loop count (default 10^7 dict, 10^6 hash and python)
#   PIN=processors for taskset (default 5; 4 threads: e.g. 1,2,3,5)
# A cost is the user + system CPU time of a program minus that of the same
# loop without the object calls (the C references: minus their set-up).
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
ROUNDS=${ROUNDS:-15}
PIN=${PIN:-5}
THREADS=${THREADS:-1}
what=${1:-dict}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

case $what in
dict) COUNT=${COUNT:-10000000} ;;
*) COUNT=${COUNT:-1000000} ;;
esac

# A program of bench/programs with its loop count.
prog() { sed "s/1000000/$COUNT/g" "bench/programs/$1.qk" >"$dir/$1.qk"; echo "$dir/$1.qk"; }
# CPU seconds (user + system) of one pinned run.
cpu() {
    /usr/bin/time -f "%U %S" -o "$dir/t" taskset -c "$PIN" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f", $1 + $2 }' "$dir/t"
}
# Median, lowest and highest of the numbers on standard input.
summary() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
    printf "median %.2fx (lowest %.2fx, highest %.2fx, %d rounds)", m, v[1], v[NR], NR }'; }

: >"$dir/r1"
: >"$dir/r2"
case $what in
dict)
    g++ -O2 -std=c++20 -DCOUNT="$COUNT" -o "$dir/ref" bench/programs/objects_ref.cpp
    loop=$(prog objects_dict_loop) var=$(prog objects_dict_variable) lit=$(prog objects_dict_literal)
    for _ in $(seq "$ROUNDS"); do
        l=$(cpu "$QK" run "$loop") v=$(cpu "$QK" run "$var") t=$(cpu "$QK" run "$lit") r=$(cpu "$dir/ref" d)
        awk -v l="$l" -v v="$v" -v r="$r" 'BEGIN { print (v - l) / r }' >>"$dir/r1"
        awk -v l="$l" -v t="$t" -v r="$r" 'BEGIN { print (t - l) / r }' >>"$dir/r2"
        echo "  round: loop $l s  variable $v s  literal $t s  std::map $r s" >&2
    done
    echo "dictionary $COUNT set+get, variable key / std::map: $(summary <"$dir/r1")"
    echo "dictionary $COUNT set+get, literal key / std::map:  $(summary <"$dir/r2")"
    ;;
hash)
    g++ -O2 -std=c++20 -DCOUNT="$COUNT" -o "$dir/ref" bench/programs/objects_ref.cpp
    loop=$(prog objects_loop) hash=$(prog objects_hash)
    py=${PYTHON:-python3}
    cat >"$dir/dict.py" <<PY
h = {}
for i in range(1, $COUNT + 1):
    h[float(i)] = i * 2.0
s = 0.0
for i in range(1, $COUNT + 1):
    s += h[float(i)]
PY
    cat >"$dir/loop.py" <<PY
s = 0.0
for i in range(1, $COUNT + 1):
    v = i * 2.0
for i in range(1, $COUNT + 1):
    s += float(i)
PY
    for _ in $(seq "$ROUNDS"); do
        l=$(cpu "$QK" run "$loop") h=$(cpu "$QK" run "$hash") r=$(cpu "$dir/ref" h)
        pd=$(cpu "$py" "$dir/dict.py") pl=$(cpu "$py" "$dir/loop.py")
        awk -v l="$l" -v h="$h" -v r="$r" 'BEGIN { print (h - l) / r }' >>"$dir/r1"
        awk -v l="$l" -v h="$h" -v a="$pd" -v b="$pl" 'BEGIN { print (h - l) / (a - b) }' >>"$dir/r2"
        echo "  round: loop $l s  hash $h s  unordered_map $r s  CPython dict $pd s  loop $pl s" >&2
    done
    echo "hash $COUNT ADD+FIND / std::unordered_map: $(summary <"$dir/r1")"
    echo "hash $COUNT ADD+FIND / CPython dict loop:  $(summary <"$dir/r2")"
    ;;
python)
    cc -O2 -o "$dir/ref" bench/programs/python_ref.c $(/usr/bin/python3-config --includes) \
        $(/usr/bin/python3-config --embed --ldflags) -lpthread
    loop=$(prog python_loop) call=$(prog python_call)
    for _ in $(seq "$ROUNDS"); do
        l=$(cpu "$QK" run --threads "$THREADS" "$loop") c=$(cpu "$QK" run --threads "$THREADS" "$call")
        r=$(cpu "$dir/ref" "$THREADS" "$COUNT") s=$(cpu "$dir/ref" "$THREADS" 0)
        awk -v l="$l" -v c="$c" -v r="$r" -v s="$s" 'BEGIN { print (c - l) / (r - s) }' >>"$dir/r1"
        echo "  round: loop $l s  call $c s  C $r s  C set-up $s s" >&2
    done
    echo "Python CALL $THREADS thread(s) x $COUNT / C API loop: $(summary <"$dir/r1")"
    ;;
*)
    echo "usage: $0 dict|hash|python" >&2
    exit 64
    ;;
esac
