#!/usr/bin/env bash
# The matrix built-ins that hand large orders to BLAS and LAPACK (INV, DET,
# CHOL, MULT, POWER with a negative power, EXPMATRIX) under address-space
# limits from 100 MB to 350 MB: OpenBLAS wants
# a buffer of its own larger than some of these limits leave, and where it
# cannot have one the library's own kernels do the work.  Every run ends
# with its results, or with an ERROR that says memory ran out; none is left
# running (the guard of each run is four minutes).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
# AddressSanitizer reserves its shadow memory at start, which no address
# space limit of this size leaves room for: such a build skips the cases.
if ldd "$qk" | grep -q 'libasan\|libclang_rt\.asan'; then
  echo "skipped: a build under AddressSanitizer cannot start under ulimit -v"
  exit 77
fi

cat >"$dir/blas.qk" <<'PROG'
array a[64,64] / nosymbols;
array ai[64,64] / nosymbols;
array p[64,64] / nosymbols;
array q[64,64] / nosymbols;
array l[64,64] / nosymbols;
array e[64,64] / nosymbols;
do i = 1 to 64;
  do j = 1 to 64;
    a[i,j] = 0.01 * cos(i + 2 * j) + 2 * (i = j);
    p[i,j] = 0.01 + 2 * (i = j) + 0.5 * cos(i - j);
  end;
end;
call chol(p, l);
call inv(a, ai);
call mult(a, ai, q);
call det(a, d);
call power(a, -1, p);
call expmatrix(ai, 1, e);
worst = 0;
far = 0;
do i = 1 to 64;
  do j = 1 to 64;
    if abs(q[i,j] - (i = j)) > worst then worst = abs(q[i,j] - (i = j));
    if abs(p[i,j] - ai[i,j]) > far then far = abs(p[i,j] - ai[i,j]);
  end;
end;
identity = worst < 1e-12;
same = far < 1e-12;
det_positive = d > 0;
factor = l[1,1] > 0;
exp_finite = e[1,1] > 0;
put identity= same= det_positive= factor= exp_finite=;
PROG
want='identity=1 same=1 det_positive=1 factor=1 exp_finite=1'

for limit in 100000 150000 200000 250000 300000 350000; do
  for threads in 1; do
    out=$( (ulimit -v "$limit" && timeout -k 10 240 "$qk" run --threads "$threads" --runs 2 "$dir/blas.qk") 2>&1)
    got=$?
    case $got in
    0)
      if [ "$(grep -cx "$want" <<<"$out")" != $((threads * 2)) ]; then
        echo "FAIL: ulimit -v $limit, $threads thread(s): $(head -3 <<<"$out")"
        fails=$((fails + 1))
      fi
      ;;
    124 | 137)
      echo "FAIL: ulimit -v $limit, $threads thread(s): never ended"
      fails=$((fails + 1))
      ;;
    *)
      if ! grep -qE '^(ERROR|qk:)' <<<"$out"; then
        echo "FAIL: ulimit -v $limit, $threads thread(s) -> exit $got without a message on memory"
        tail -3 <<<"$out"
        fails=$((fails + 1))
      fi
      ;;
    esac
  done
done

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
