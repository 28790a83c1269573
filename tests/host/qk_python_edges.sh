#!/usr/bin/env bash
# Python objects at their edges: results of list and tuple subclasses whose
# __len__ lies are read by the items they hold, and a recursion deeper than
# a worker thread's stack holds ends as that call's RecursionError, on
# every thread, with the later calls of the same threads working.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# 1. Lying lengths: a tuple that holds two values but says five gives its
# two values to two outputs and is refused for five; a list result of an
# array output gives the values it holds.
cat >"$dir/liar.qk" <<'PROG'
declare object py(python);
submit into py;
class Liar(tuple):
    def __len__(self):
        return 5
class LiarList(list):
    def __len__(self):
        return 3
    def __iter__(self):
        return iter([7.0, 8.0, 9.0])
def two():
    "Output: a, b"
    return Liar((1, 2))
def five():
    "Output: a, b, c, d, e"
    return Liar((1, 2))
def three():
    "Output: a, b, c"
    return LiarList([1, 2])
def arr():
    "Output: v"
    return LiarList([1.5, 2.5])
endsubmit;
array v[2];
rc = py.publish();
rc1 = py.call('two'); a = py.results['a']; b = py.results['b'];
rc2 = py.call('five');
rc3 = py.call('three');
rc4 = py.call('arr'); v = py.results['v'];
put rc1= a= b= rc2= rc3= rc4= v[*]=;
PROG
out=$(timeout 120 "$qk" run "$dir/liar.qk" 2>&1)
got=$?
for line in "ERROR: Python execution: ValueError: function 'five' returned 2 values, 5 expected" \
  "ERROR: Python execution: ValueError: function 'three' returned 2 values, 3 expected" \
  "rc1=0 a=1 b=2 rc2=1 rc3=1 rc4=0 v[1]=1.5 v[2]=2.5"; do
  if ! grep -qxF "$line" <<<"$out"; then
    echo "FAIL: lying lengths: no line: $line"
    fails=$((fails + 1))
  fi
done
if [ "$got" != 2 ]; then
  echo "FAIL: lying lengths: exit $got, expected 2"
  echo "$out" | head -20
  fails=$((fails + 1))
fi

# 2. Deep recursion: through map with the limit raised as far as Python
# lets a program raise it, on eight threads; and through sorted with the
# interpreter's own limit on threads of a 1 MB stack, which that limit
# alone would overflow.  Each call of deep fails with RecursionError and
# the call after it works, on every thread.
deep() {  # name, threads, set-up line, recursive call
  cat >"$dir/$1.qk" <<PROG
declare object py(python);
submit into py;
import sys
$3
def deep(n):
    "Output: r"
    return $4
def ok(x):
    "Output: y"
    return x + 1
endsubmit;
rc = py.publish();
rc1 = py.call('deep', 0);
rc2 = py.call('deep', 0);
rc3 = py.call('ok', 1); y = py.results['y'];
put rc1= rc2= rc3= y=;
PROG
}
check_deep() {  # name, threads, output, exit status
  local n
  n=$(grep -cxF "rc1=1 rc2=1 rc3=0 y=2" <<<"$3")
  if [ "$4" != 2 ] || [ "$n" != "$2" ] ||
    [ "$(grep -c '^ERROR: Python execution: RecursionError: maximum recursion depth exceeded' <<<"$3")" != $((2 * $2)) ]; then
    echo "FAIL: $1: exit $4, $n of $2 threads went on"
    echo "$3" | grep -v '^ERROR: Error reported\|^ *The statement\|^ *[0-9]' | head -20
    fails=$((fails + 1))
  fi
}
deep map 8 "sys.setrecursionlimit(2 ** 31 - 1)" "list(map(deep, [n + 1]))[0]"
out=$(timeout 300 "$qk" run --threads 8 "$dir/map.qk" 2>&1)
check_deep map 8 "$out" $?
deep sorted 4 "" "sorted([1], key=lambda x: deep(n + 1))[0]"
out=$(ulimit -s 1024 && timeout 300 "$qk" run --threads 4 "$dir/sorted.qk" 2>&1)
check_deep sorted 4 "$out" $?

exit $((fails > 0))
