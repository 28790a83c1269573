#!/usr/bin/env bash
# CMPINDEX: the index data set of a library holding a catalog package of
# functions (qk store --outcat), a package data set (OUTLIB=) and a PROTO
# package, read back with DATA= (a blank column shows as one blank): a row per package and function, with the
# catalog or data set, the kind, group, label and full name; CMPMODEL=
# chooses catalogs only or data sets only.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/pk.qk" <<'SRC'
function cube(x) group='powers';
  return (x * x * x);
endsub;
SRC
timeout 60 "$qk" store --library d="$dir/lib" --outcat d.fcat.maths "$dir/pk.qk" >"$dir/store.out" 2>&1 ||
  fail store "qk store --outcat failed"

cat >"$dir/idx.qk" <<'JOB'
proc proto package=d.protos.cpkg label='C package';
  double addn(double x) label='adds one';
  externc addn;
  double addn(double x) { return x + 1; }
  externcend;
run;
proc zund outlib=d.funcs.maths;
  function twice(x) group='arith';
    return (2 * x);
  endsub;
run;
proc zund;
  cmpindex file=d.idx libs=(d);
run;
proc zund data=d.idx;
  length Key $ 65 Dataset $ 32 SubType $ 32 FullName $ 128 Group $ 32 Label $ 32;
  length line $ 300;
  line = trim(Key) || '|' || trim(Dataset) || '|' || trim(SubType) || '|' || trim(FullName) || '|' || trim(Group) || '|' || trim(Label);
  put line;
run;
proc zund;
  cmpindex file=d.cats libs=(d) cmpmodel=catalog;
  cmpindex file=d.again;
run;
proc zund;
  cmpindex file=d.sets libs=(d) cmpmodel=xml;
run;
JOB
run idx
status idx 0
for row in "MATHS|FUNCS|Package|D.FUNCS.maths.MATHS| |" \
           "F.MATHS.TWICE|FUNCS|Function|D.FUNCS.maths.TWICE|arith|" \
           "CPKG|PROTOS|Prototypes|D.PROTOS.CPKG| |C package" \
           "CPKG|PROTOS|Proto Function|D.PROTOS.cpkg.addn| |adds one" \
           "MATHS|FCAT|Package|D.FCAT.MATHS| |" \
           "F.MATHS.CUBE|FCAT|Function|D.FCAT.MATHS.cube|powers|"; do
  has idx "$row"
done
got=$(sqlite3 "$db" "SELECT count(*), min(Type), max(Type) FROM idx")
[ "$got" = "6|CATALOG|YAVMODEL" ] || fail idx "rows and types: $got"
got=$(sqlite3 "$db" "SELECT TYPE FROM \"qk\$datasets\" WHERE MEMBER = 'IDX'")
[ "$got" = "CMPINDEX" ] || fail idx "data-set type: $got"
# Catalogs only, then data sets only; a second CMPINDEX in a step is refused.
got=$(sqlite3 "$db" "SELECT group_concat(SubType) FROM cats")
[ "$got" = "Package,Function" ] || fail idx "catalog rows: $got"
got=$(sqlite3 "$db" "SELECT count(*), min(Type) FROM sets")
[ "$got" = "4|YAVMODEL" ] || fail idx "data-set rows: $got"
grep -q '166/353' "$dir/idx.out" || fail idx "no message for the second CMPINDEX"

[ "$fails" -eq 0 ] || exit 1
echo "qk_cmpindex: all cases passed"
