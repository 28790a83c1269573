#!/usr/bin/env bash
# A statement's cost against its length: `x = y + 1 + y + 1 ... ;` of N
# terms (1,000 to 100,000) through qk check, qk check --list PROG, qk run and
# qk run --derivatives "x / y"; each whole process's wall seconds and peak
# resident memory (MB), and per 1,000 terms, which stay about flat when the
# cost grows linearly.
#   QK=path/to/qk (default build/bin/qk)  SIZES="1000 10000 100000"
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build}/bin/qk}
QK=$(realpath "$QK")
SIZES=${SIZES:-"1000 4000 16000 50000 100000"}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-8s %-12s %8s %8s %12s %12s\n' terms command seconds MB "s/1000" "MB/1000"
for n in $SIZES; do
  { printf 'y = 2;\nx = y'; for ((i = 1; i < n; i++)); do if ((i % 2)); then printf ' + 1'; else printf ' + y'; fi; done
    printf ';\n'; } >"$dir/p$n.qk"
  for what in check list run deriv; do
    case $what in
      check) args=(check) ;;
      list) args=(check --list PROG) ;;
      run) args=(run) ;;
      deriv) args=(run --derivatives "x / y") ;;
    esac
    /usr/bin/time -f "%e %M" -o "$dir/t" "$QK" "${args[@]}" "$dir/p$n.qk" >/dev/null 2>&1 || true
    read -r s kb <"$dir/t"
    awk -v n="$n" -v w="$what" -v s="$s" -v kb="$kb" \
      'BEGIN { printf "%-8d %-12s %8.2f %8.0f %12.4f %12.2f\n", n, w, s, kb / 1024, s * 1000 / n, kb / 1024 * 1000 / n }'
  done
done
