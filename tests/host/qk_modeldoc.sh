#!/usr/bin/env bash
# qk store --outcat LIB.CAT --document ENTRY FILE keeps FILE's program as a
# model document (version V8), read back into a fresh compile before qk
# store lists the catalog's program entries; qk lib lists it, MODEL= loads
# and runs it.  A FILE that does not compile leaves the entry as it was; a
# damaged document is refused when loaded.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/rate.qk" <<'PROG'
length who $ 8;
who = 'it''s';
r = 0.05 * 12;
put who= r=;
PROG
"$qk" store --library d="$dir/lib" --outcat d.models --document rate "$dir/rate.qk" >"$dir/store.out" 2>&1
echo $? >"$dir/store.rc"
status store 0
has store "NOTE: The catalog entry models.rate (type MODEL) was stored. [166/74]"
has store "NOTE: The stored program models.rate (type MODEL) was loaded. [166/59]"
has store "Entry RATE.MODEL V8"
"$qk" lib --library d="$dir/lib" d.models >"$dir/lib.out" 2>&1
grep -qxF "Entry RATE.MODEL V8" "$dir/lib.out" || fail lib "qk lib: $(cat "$dir/lib.out")"

cat >"$dir/load.qk" <<'JOB'
proc zund model=d.models.rate;
run;
JOB
run load
status load 0
has load "who=it's r=0.6"

# A program that does not compile is not stored: the entry stays.
printf 'x = (1;\n' >"$dir/bad.qk"
"$qk" store --library d="$dir/lib" --outcat d.models --document rate "$dir/bad.qk" >"$dir/bad.out" 2>&1
echo $? >"$dir/bad.rc"
status bad 1
run load
has load "who=it's r=0.6"

# A last statement left without its ';' is refused at FILE's line: it no
# longer takes in the RUN of the store step ("y = 2 + run" was stored).
printf 'x = 1;\ny = 2 +\n' >"$dir/open.qk"
"$qk" store --library d="$dir/lib" --outcat d.models --document rate "$dir/open.qk" >"$dir/open.out" 2>&1
echo $? >"$dir/open.rc"
status open 1
has open "$dir/open.qk:2:1: ERROR: The statement does not end with a semicolon."
run load
has load "who=it's r=0.6"

# An error on FILE's first line is given at FILE's own column, for a model
# document and for a catalog package alike (the step's PROC statement that
# qk store puts before FILE takes no room on that line).
printf 'a = 1; b = (2;\nc = 3;\n' >"$dir/first.qk"
printf 'y = 2 +' >"$dir/firstopen.qk"
for out in "d.models --document rate" "d.models.pkg"; do
  for case in "first:$dir/first.qk:1:14: ERROR: Syntax error: found \";\"; expected \")\"." \
    "firstopen:$dir/firstopen.qk:1:1: ERROR: The statement does not end with a semicolon."; do
    name=${case%%:*}
    # shellcheck disable=SC2086
    "$qk" store --library d="$dir/lib" --outcat $out "$dir/$name.qk" >"$dir/$name.out" 2>&1
    echo $? >"$dir/$name.rc"
    status "$name" 1
    has "$name" "${case#*:}"
  done
done
run load
has load "who=it's r=0.6"

# Usage: --document goes with --outcat LIB.CAT alone.
"$qk" store --library d="$dir/lib" --outlib d.x --document rate "$dir/rate.qk" >"$dir/use.out" 2>&1
echo $? >"$dir/use.rc"
status use 64

# The document damaged in the library: refused with a message, no crash.
sqlite3 "$db" "UPDATE \"qk\$catrecord\" SET data = CAST('<qkdoc version=\"1\" root=\"Model\"><t name=' AS BLOB) WHERE name = 'rate'"
run load
status load 1
has load "ERROR: The stored program models.rate (type MODEL) could not be loaded. [166/57]"

[ "$fails" -eq 0 ] || exit 1
echo "qk_modeldoc: all cases passed"
