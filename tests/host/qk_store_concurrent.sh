#!/usr/bin/env bash
# Eight qk processes storing at once into data sets that do not exist yet:
# each of them a package of its own into the same new data set, twelve
# rounds (the race of the creation seldom shows in fewer).  Creating the
# data set is safe under concurrency: every store succeeds and every
# package is there afterwards (none dropped by another writer's creation
# of the table).
set -uo pipefail
source "$(dirname "$0")/expect.sh"

mkdir "$dir/lib"
for p in 1 2 3 4 5 6 7 8; do
  printf 'function f%s(x);\n  return (x + %s);\nendsub;\n' "$p" "$p" >"$dir/f$p.qk"
done
for round in $(seq 1 12); do
  pids=()
  for p in 1 2 3 4 5 6 7 8; do
    timeout 120 "$qk" store --library L="$dir/lib" --outlib "L.DS$round.PKG$p" "$dir/f$p.qk" \
      >"$dir/out$round.$p" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}" || grep -q '^ERROR' "$dir/out$round.$((i + 1))"; then
      echo "FAIL: round $round: store of PKG$((i + 1)) failed:"
      cat "$dir/out$round.$((i + 1))"
      fails=$((fails + 1))
    fi
  done
  # Every package is listed, and each function runs from the library.
  listed=$(timeout 60 "$qk" lib "L.DS$round" --library L="$dir/lib" 2>&1)
  for p in 1 2 3 4 5 6 7 8; do
    if ! grep -qi "PKG$p" <<<"$listed"; then
      echo "FAIL: round $round: PKG$p is missing from the data set:"
      echo "$listed"
      fails=$((fails + 1))
    fi
  done
  printf 'y = f3(1) + f8(1);\nput y=;\n' >"$dir/use.qk"
  expect 0 "y=13" run --library L="$dir/lib" --cmplib "L.DS$round" "$dir/use.qk"
done
exit $((fails > 0))
