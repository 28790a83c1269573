#!/usr/bin/env bash
# The rows of a catalog entry are read in their sequence: a program entry
# of several rows runs; with two rows exchanged, a row deleted (with its
# size adjusted, or the size column emptied) or a size left empty it is
# refused, the step says why and fails, and nothing runs.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"

{ echo 's = 0;'; for i in $(seq 1 1500); do echo "s = s + $i;"; done; echo 'put s=;'; } >"$dir/big.qk"
timeout 120 "$qk" store --library d="$dir/lib" --outcat d.mods --program big "$dir/big.qk" >/dev/null 2>&1 ||
  fail big "qk store --program"
rows=$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$catrecord\" WHERE name = 'BIG'")
[ "$rows" -ge 3 ] || fail big "the entry has $rows rows, the test needs 3 or more"
printf 'proc zund model=d.mods.big;\nrun;\n' >"$dir/load.qk"
run load
status load 0
has load "s=1125750"
cp "$db" "$dir/good.sqlite"

damaged() { # NAME SQL
  cp "$dir/good.sqlite" "$db"
  sqlite3 "$db" "$2" || fail load "sqlite3 ($1)"
  run load
  cp "$dir/load.out" "$dir/$1.out"
  cp "$dir/load.rc" "$dir/$1.rc"
  status "$1" 1
  has "$1" "ERROR: The stored program mods.big (type MODEL) could not be loaded. [166/57]"
  hasnot "$1" "s="
}
T='"qk$catrecord"'
damaged exchanged "UPDATE $T SET seq = 100 WHERE name = 'BIG' AND seq = 1;
  UPDATE $T SET seq = 1 WHERE name = 'BIG' AND seq = 2; UPDATE $T SET seq = 2 WHERE name = 'BIG' AND seq = 100;"
damaged gap "UPDATE \"qk\$catentry\" SET size = size - (SELECT length(data) FROM $T WHERE name = 'BIG' AND seq = 1) WHERE name = 'BIG';
  DELETE FROM $T WHERE name = 'BIG' AND seq = 1;"
damaged last-unsized "UPDATE \"qk\$catentry\" SET size = NULL WHERE name = 'BIG';
  DELETE FROM $T WHERE name = 'BIG' AND seq = (SELECT max(seq) FROM $T WHERE name = 'BIG');"
damaged unsized "UPDATE \"qk\$catentry\" SET size = NULL WHERE name = 'BIG';"

exit $((fails > 0))
