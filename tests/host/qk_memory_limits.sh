#!/usr/bin/env bash
# Memory limits end in a message, never a signal.  An array whose elements
# cannot fit is refused before any is made; a stop signal ends a compile
# that makes millions of elements; and under address-space limits from a
# few dozen megabytes up, runs whose statements report run-time errors on
# several threads (and whose checked copies are compiled lazily) end with
# 0, 1 or 2, and a nonzero status always comes with an ERROR or qk's own
# message; a log that memory runs out for says what it lost; PUT and the
# host functions report memory that runs out as a run-time error.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
# AddressSanitizer reserves its shadow memory at start, which no address
# space limit of this size leaves room for: such a build skips the cases.
if ldd "$qk" | grep -q 'libasan\|libclang_rt\.asan'; then
  echo "skipped: a build under AddressSanitizer cannot start under ulimit -v"
  exit 77
fi

# 1. More elements than the machine can hold: refused at once.
for decl in 'array v[999999999] v1-v3;' 'array v[999999999];' 'array w[99999,99999] $ 8;'; do
  printf '%s\nput "not reached";\n' "$decl" >"$dir/huge.qk"
  out=$(timeout 60 "$qk" check "$dir/huge.qk" 2>&1)
  got=$?
  if [ "$got" != 1 ] || [[ "$out" != *"Not enough memory for parsing"* ]]; then
    echo "FAIL: $decl -> exit $got: $out"
    fails=$((fails + 1))
  fi
done

# 2. Twenty million elements made one by one (the given names keep them
# from being made in one batch): SIGTERM, sent to qk itself once it reads
# its program (a FIFO it waits on), ends the compile well before the
# compile itself could.
mkfifo "$dir/many.qk"
"$qk" check "$dir/many.qk" >"$dir/many.out" 2>&1 &
pid=$!
printf 'array v[20000000] v1-v3;\nput "not reached";\n' >"$dir/many.qk"
kill -TERM "$pid"
wait "$pid"
got=$?
if [ "$got" != 143 ] || ! grep -q "stopped by SIGTERM" "$dir/many.out"; then
  echo "FAIL: SIGTERM during a long compile -> exit $got"
  head -5 "$dir/many.out"
  fails=$((fails + 1))
fi

# 3. Address-space limits from 60 MB to 420 MB: errors on two and eight
# threads, the error report, a FUNCTION.
cat >"$dir/errors.qk" <<'PROG'
function f(x);
  return(log(x));
endsub;
length s $ 20;
do i = 1 to 20;
  x = i / 0;
  s = substr("abc", i, 2);
  y = sqrt(-i) + f(-i);
end;
PROG
for limit in $(seq 60000 40000 420000); do
  for threads in 2 8; do
    out=$( (ulimit -v "$limit" && timeout 120 "$qk" run --threads "$threads" --runs 20 --error-report 3 "$dir/errors.qk") 2>&1)
    got=$?
    case $got in
    0 | 1 | 2) ;;
    *)
      echo "FAIL: ulimit -v $limit, $threads threads -> exit $got"
      echo "$out" | tail -3
      fails=$((fails + 1))
      continue
      ;;
    esac
    if [ "$got" != 0 ] && ! grep -qE '^(ERROR|qk:)' <<<"$out"; then
      echo "FAIL: ulimit -v $limit, $threads threads -> exit $got without a message"
      fails=$((fails + 1))
    fi
  done
done

# 4. Thousands of run-time errors (5000 runs on each of two threads) under
# address-space limits where the log's lines run out of memory on their
# way: every error is written, or qk says that lines were lost; never an
# abort.
echo 'z = sqrt(-1);' >"$dir/sqrt.qk"
for limit in 180000 200000 220000 240000 260000; do
  (ulimit -v "$limit" && exec "$qk" run --threads 2 --runs 5000 "$dir/sqrt.qk") >"$dir/sqrt.out" 2>&1
  got=$?
  errors=$(grep -c '^ERROR: An invalid argument' "$dir/sqrt.out")
  if [ "$got" != 1 ] && [ "$got" != 2 ]; then
    echo "FAIL: 10000 errors under ulimit -v $limit -> exit $got"
    grep -v '^ERROR: An invalid argument\|^  *[0-9]\|The statement was' "$dir/sqrt.out" | head -5
    fails=$((fails + 1))
  elif [ "$errors" != 10000 ] && ! grep -q '^ERROR: Not enough memory' "$dir/sqrt.out"; then
    echo "FAIL: 10000 errors under ulimit -v $limit -> $errors written, and no word of the lost ones"
    fails=$((fails + 1))
  fi
done

# 5. Run-time routines and host functions that build on the heap (PUT's
# formatted values, MAX and STD over many arguments, CATS and COMPRESS),
# 5000 runs a thread under limits where their allocations fail on the
# worker threads: the statement gets the run-time out-of-memory error and
# the run goes on; never an exception out through the generated code.
cat >"$dir/put.qk" <<'PROG'
x = 3.14159 * 12345;
put x= x best12. x comma20.4 x e12.;
PROG
cat >"$dir/stats.qk" <<'PROG'
a = 1; b = 2; c = .; d = 4; e = 5; f = 6; g = 7; h = 8;
m = max(a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h) + std(a, b, c, d, e, f, g, h);
z = sqrt(-m);
PROG
cat >"$dir/chars.qk" <<'PROG'
length s t $ 40;
s = cats('abc', 'def', 12, 3.5);
t = upcase(substr(s, 2, 30)) || catx('-', s, s);
u = index(t, 'DEF') + length(compress(t, '-'));
z = sqrt(-u);
PROG
for prog in put stats chars; do
  for shape in 200000:4 200000:8 250000:4 250000:8; do
    limit=${shape%:*} threads=${shape#*:}
    (ulimit -v "$limit" && exec timeout 300 "$qk" run --threads "$threads" --runs 5000 "$dir/$prog.qk") >"$dir/heap.out" 2>&1
    got=$?
    if [ "$got" -gt 2 ] || grep -q 'terminate called' "$dir/heap.out"; then
      echo "FAIL: $prog.qk under ulimit -v $limit, $threads threads -> exit $got"
      grep -v '^ERROR: An invalid argument\|^  *[0-9]\|The statement was\|^x=' "$dir/heap.out" | tail -3
      fails=$((fails + 1))
    elif [ "$got" != 0 ] && ! grep -qE '^(ERROR|qk:)' "$dir/heap.out"; then
      echo "FAIL: $prog.qk under ulimit -v $limit, $threads threads -> exit $got without a message"
      fails=$((fails + 1))
    fi
  done
done

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
