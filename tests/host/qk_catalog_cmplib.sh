#!/usr/bin/env bash
# Catalog entries stored with a prototype package on --cmplib: a program
# entry and a catalog function package store and run as without it (the
# package's own hidden symbols are no part of them).  What an entry cannot
# keep (C storage: a structure, an array of structures, an EXTERNC
# variable, a use of _NULL_) is refused by the name the program wrote,
# and nothing is stored; in a catalog function package, as what it is.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protopkg.sh"
unplaced=1
lib="$dir/lib"
mkdir -p "$lib"
store_proto_package l.p.p 'struct s1 { double k; double m; };' \
  'double twice(struct s1 *q) { q->m = q->k * 2; return q->k; }'
opts=(--library L="$lib" --cmplib L.P)

printf 'x = 1; y = x + 2; put x= y=;\n' >"$dir/p.qk"
expect 0 "NOTE: The catalog entry CAT.P1 (type MODEL) was stored. [166/74]
Entry P1.MODEL V701" store "${opts[@]}" --outcat L.CAT --program P1 "$dir/p.qk"
expect 0 "x=1 y=3" run "${opts[@]}" --program L.CAT.P1

printf 'function g(a);\n  return(a * 2);\nendsub;\n' >"$dir/f.qk"
out=$(timeout 120 "$qk" store "${opts[@]}" --outcat L.CAT.FP "$dir/f.qk" 2>&1)
holds "NOTE: The catalog entry CAT.FP (type FUNDCL) was stored. [166/74]" "$out" "catalog function package"
printf 'y = g(4); put y=;\n' >"$dir/u.qk"
expect 0 "y=8" run "${opts[@]}" --cmplib L.CAT "$dir/u.qk"

not_stored() { echo "ERROR: $1
ERROR: The program was not stored as L.CAT.P2.MODEL; the catalog is as it was.
ERROR: The catalog entry CAT.P2 (type MODEL) was not stored. [166/75]"; }
while IFS='|' read -r prog msg; do
  printf '%s\n' "$prog" >"$dir/t.qk"
  expect 1 "$(not_stored "$msg")" store "${opts[@]}" --outcat L.CAT --program P2 "$dir/t.qk"
done <<'CASES'
struct s1 x; x.k = 1; r = twice(x);|The structure x cannot be kept in a program entry.
struct s1 many[3];|The array of structures many cannot be kept in a program entry.
externc double e; e = 1;|The C variable e (EXTERNC or POINTER) cannot be kept in a program entry.
z = 1; externc double v[3], w; v[1] = z;|The C variable v (EXTERNC or POINTER) cannot be kept in a program entry.
n = isnull(_NULL_);|The program uses _NULL_, which a program entry cannot hold.
CASES
expect 1 "ERROR: The entry L.CAT.P2.MODEL does not exist." run "${opts[@]}" --program L.CAT.P2

# A catalog function package is refused as what it is, not as a program
# entry.
printf 'function h(v);\n  struct s1 q;\n  q.k = v;\n  return(twice(q));\nendsub;\n' >"$dir/fs.qk"
out=$(timeout 120 "$qk" store "${opts[@]}" --outcat L.CAT.FS "$dir/fs.qk" 2>&1)
holds "ERROR: The structure q cannot be kept in a catalog function package.
ERROR: L.CAT.FS: the function h was not stored. [167/4002]" "$out" "catalog function package of a structure"

[ "$fails" = 0 ] && echo "qk catalog entries with a prototype package: all cases passed"
exit $((fails > 0))
