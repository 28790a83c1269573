#!/usr/bin/env bash
# LISTALL on a generated ZUND step of 20,000 statements and 10 functions:
# the listing time (the step with LISTALL less the same step without) against
# the step's compile time (the step without LISTALL, NOEXECUTE, less an empty
# step), and the peak memory of both (best of three each).
# Usage: bench/listall.sh [build dir] [statements]
set -euo pipefail
build=${1:-build}
n=${2:-20000}
qk=$build/bin/qk
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gen() {  # gen OPTIONS STATEMENTS
  echo "proc zund noexecute $1;"
  for f in $(seq 1 10); do
    printf '  function f%d(a, b);\n    return (a * %d + b);\n  endsub;\n' "$f" "$f"
  done
  echo "  x0 = 1;"
  for i in $(seq 1 "$2"); do printf '  x%d = f%d(x%d, %d) / 3;\n' "$i" $((i % 10 + 1)) $((i - 1)) "$i"; done
  echo "run;"
}
gen "" "$n" >"$tmp/plain.qk"
gen "listall" "$n" >"$tmp/listall.qk"
gen "" 0 >"$tmp/empty.qk"
best() {  # best FILE: "seconds kilobytes", the least of three runs
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" "$qk" job "$1" 2>&1 >/dev/null | tail -1
  done | sort -g | head -1
}
read -r te me < <(best "$tmp/empty.qk")
read -r tp mp < <(best "$tmp/plain.qk")
read -r tl ml < <(best "$tmp/listall.qk")
compile=$(echo "$tp - $te" | bc -l)
listing=$(echo "$tl - $tp" | bc -l)
printf 'compile  %.2f s (step %.2f s, empty step %.2f s)\n' "$compile" "$tp" "$te"
printf 'listing  %.2f s (step with LISTALL %.2f s); listing / compile %.2f\n' "$listing" "$tl" \
  "$(echo "$listing / $compile" | bc -l)"
printf 'peak memory %d KB without, %d KB with LISTALL: %+d KB\n' "$mp" "$ml" $((ml - mp))
