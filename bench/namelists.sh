#!/usr/bin/env bash
# A numbered name list's cost against its length: `retain x1-xN;`, the same
# list as an ARRAY's elements (`array v[N] v1-vN;`) and as a LENGTH list,
# through qk check, for N from 250,000 to 2,000,000; each whole process's
# wall seconds and peak resident memory (MB), and both per 1,000,000
# names, which stay about flat when the cost grows linearly.
#   QK=path/to/qk (default build/bin/qk)  SIZES="250000 500000 1000000 2000000"
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build}/bin/qk}
QK=$(realpath "$QK")
SIZES=${SIZES:-"250000 500000 1000000 2000000"}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-9s %-8s %8s %8s %10s %10s\n' names list seconds MB "s/1M" "MB/1M"
for n in $SIZES; do
  for what in retain array length; do
    case $what in
      retain) printf 'retain x1-x%d;\n' "$n" >"$dir/p.qk" ;;
      array) printf 'array v[%d] v1-v%d;\n' "$n" "$n" >"$dir/p.qk" ;;
      length) printf 'length x1-x%d 8;\n' "$n" >"$dir/p.qk" ;;
    esac
    /usr/bin/time -f "%e %M" -o "$dir/t" "$QK" check "$dir/p.qk" >/dev/null 2>&1 || true
    read -r s kb <"$dir/t"
    awk -v n="$n" -v w="$what" -v s="$s" -v kb="$kb" \
      'BEGIN { printf "%-9d %-8s %8.2f %8.0f %10.2f %10.0f\n", n, w, s, kb / 1024, s * 1e6 / n, kb / 1024 * 1e6 / n }'
  done
done
