#!/usr/bin/env bash
# Memory limits end in a message, never a signal.  An array whose elements
# cannot fit is refused before any is made; a stop signal ends a compile
# that makes millions of elements; and under address-space limits from a
# few dozen megabytes up, runs whose statements report run-time errors on
# several threads (and whose checked copies are compiled lazily) end with
# 0, 1 or 2, and a nonzero status always comes with an ERROR or qk's own
# message.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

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
# from being made in one batch): SIGTERM ends the compile, well before
# the compile itself could.
printf 'array v[20000000] v1-v3;\nput "not reached";\n' >"$dir/many.qk"
timeout 60 "$qk" check "$dir/many.qk" >"$dir/many.out" 2>&1 &
pid=$!
sleep 1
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

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
