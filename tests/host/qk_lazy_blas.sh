#!/usr/bin/env bash
# BLAS is mapped only by a run that needs it: a program of one assignment
# never opens OpenBLAS, a 20 x 20 product opens it (through the kernel's
# "qkblas") and gives the same values as the library's own loops would.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

printf 'x = 1;\nput x=;\n' >"$dir/one.qk"
cat >"$dir/product.qk" <<'QK'
array a[20,20] / nosymbols;
array b[20,20] / nosymbols;
array c[20,20] / nosymbols;
do i = 1 to 20;
  do j = 1 to 20;
    a[i,j] = i + j;
    b[i,j] = i - j;
  end;
end;
call mult(a, b, c);
put c[1,1]= c[20,20]= c[3,17]=;
QK

# The objects the dynamic loader opened, from its own trace.
opened() { LD_DEBUG=files "$qk" run "$1" 2>&1 >/dev/null | grep -c 'file=.*libopenblas'; }

if [ "$(opened "$dir/one.qk")" != 0 ]; then
  echo "FAIL: a one-statement run opened OpenBLAS"
  fails=$((fails + 1))
fi
if [ "$(opened "$dir/product.qk")" = 0 ]; then
  echo "FAIL: a 20 x 20 product did not open OpenBLAS"
  fails=$((fails + 1))
fi
# c[i,j] = sum over k of (i + k)(k - j).
expect 0 "x=1" run "$dir/one.qk"
expect 0 "c[1, 1]=2850 c[20, 20]=-5130 c[3, 17]=-1090" run "$dir/product.qk"
exit $((fails > 0))
