#!/usr/bin/env bash
# A data set and a catalog of different names whose packages (of different
# names) define one function: the name CMPLIB= lists last holds it, in a
# job step as in qk run --cmplib, in either order.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

printf 'function pick(x);\n  return (x + 100);\nendfunc;\n' >"$dir/cat.qk"
printf 'function pick(x);\n  return (x + 200);\nendfunc;\n' >"$dir/ds.qk"
timeout 120 "$qk" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/cat.qk" >"$dir/s1.out" 2>&1 ||
  fail s1 "the catalog package was not stored"
timeout 120 "$qk" store --library d="$dir/lib" --outlib d.fds.other "$dir/ds.qk" >"$dir/s2.out" 2>&1 ||
  fail s2 "the data-set package was not stored"
printf 'y = pick(1);\nput y=;\n' >"$dir/call.qk"

while read -r first second want; do
  name="order-${first#d.}-${second#d.}"
  { echo "options cmplib=($first $second);"; echo "proc zund;"; cat "$dir/call.qk"; echo "run;"; } >"$dir/$name.qk"
  run "$name"
  status "$name" 0
  has "$name" "y=$want"
  out=$(timeout 120 "$qk" run --library d="$dir/lib" --cmplib "$first" --cmplib "$second" "$dir/call.qk" 2>&1)
  [ "$out" = "y=$want" ] || { echo "FAIL (qk run $first $second): $out"; fails=$((fails + 1)); }
done <<'TABLE'
d.fcat d.fds 201
d.fds d.fcat 101
TABLE

exit $((fails > 0))
