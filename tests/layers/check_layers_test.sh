#!/usr/bin/env bash
# The layer check on two small trees: one that keeps the folder order passes
# silently; one with an include of each wrong kind fails and names each.
set -uo pipefail
check="$(dirname "$0")/check_layers.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0

# put FILE [INCLUDE...]: a source file holding those includes.
put() {
  local file=$1; shift
  mkdir -p "$(dirname "$file")"
  : > "$file"
  for inc in "$@"; do echo "#include \"$inc\"" >> "$file"; done
}

# A tree in order: downward includes, the kernel's headers by bare name, a
# file beside the includer, down the compiler floor's own order and up it
# where the check names the arrow as one that stays, tests unchecked.
good=$dir/good
put "$good/base/cmpa.h" "qkkernel.h"
put "$good/runtime/cmpb.cpp" "base/cmpa.h" "cmpb.def"
put "$good/runtime/cmpb.def"
put "$good/matrix/cmpm.cpp" "runtime/cmpb.h" "../base/cmpa.h"
put "$good/front/cmpf.h" "matrix/cmpm.h"
put "$good/codegen/cmpg.h" "front/cmpf.h"
put "$good/front/cmpfnc.cpp" "front/cmpf.h"
put "$good/host/qk.cpp" "front/cmpf.h"
put "$good/tests/unit/t.cpp" "host/qk.h"
out=$("$check" "$good" 2>&1)
if [ $? -ne 0 ] || [ -n "$out" ]; then
  echo "FAIL: a tree in order was refused:"; echo "$out"; fails=$((fails + 1))
fi

# The same tree with one wrong include of each kind.
bad=$dir/bad
cp -r "$good" "$bad"
put "$bad/base/cmpiede.cpp" "base/cmpa.h" "front/cmpf.h"
put "$bad/runtime/cmpdo.cpp" "../codegen/cmpg.h"
put "$bad/matrix/cmpm.cpp" "runtime/cmpb.h" "random/cmpr.h"
# An include written with blanks around the hash.
mkdir -p "$bad/cstruct"
printf '  #  include "host/qk.h"\n' > "$bad/cstruct/cmps.h"
put "$bad/procedures/cmpp.cpp" "base/cmpa.h"
# Up the compiler floor's order: arrows that were cut (no upward arrow
# stays).
put "$bad/front/cmplst.cpp" "listing/cmptext.h"
put "$bad/front/cmpfnc.cpp" "codegen/cmpgen.h" "codegen/cmpg.h"
out=$("$check" "$bad" 2>&1)
status=$?
[ $status -eq 1 ] || { echo "FAIL: wrong includes gave status $status, expected 1"; fails=$((fails + 1)); }
for want in "base/cmpiede.cpp:2 includes front/cmpf.h" "runtime/cmpdo.cpp:1 includes ../codegen/cmpg.h" \
            "matrix/cmpm.cpp:2 includes random/cmpr.h" "cstruct/cmps.h:1 includes host/qk.h" \
            "folder procedures/ has sources but no floor" "front/cmplst.cpp:1 includes listing/cmptext.h" \
            "front/cmpfnc.cpp:1 includes codegen/cmpgen.h" "front/cmpfnc.cpp:2 includes codegen/cmpg.h"; do
  grep -qF "$want" <<<"$out" || { echo "FAIL: no report of: $want"; fails=$((fails + 1)); }
done
n=$(grep -c '^layers: .* includes ' <<<"$out")
[ "$n" -eq 7 ] || { echo "FAIL: $n includes reported, expected 7:"; echo "$out"; fails=$((fails + 1)); }

[ $fails -eq 0 ] && echo "layer check: all cases passed"
exit $((fails > 0))
