#!/usr/bin/env bash
# A loop under an attached, idle debugger: `qk debug` with a breakpoint on
# the program's last line only (after the loop), against `qk run` of the
# same program, per pass of a DO loop whose body reads _N_ (nothing folds).
# A pass's cost is the CPU time (the debug service's and the program's) of
# N passes minus that of 1,000, over the difference, the better of three
# tries each.
#   QK=path/to/qk (default build/bin/qk)  N=passes (default 100000000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build}/bin/qk}
N=${N:-100000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cpu() { /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >/dev/null 2>&1 || true; awk '{print $1 + $2}' "$dir/t"; }
best() { local b=1e9 t; for _ in 1 2 3; do t=$(cpu "$@"); b=$(awk -v a="$b" -v c="$t" 'BEGIN{print (c < a) ? c : a}'); done; echo "$b"; }
prog() {
    cat >"$dir/loop$1.qk" <<QK
s = 0;
do i = 1 to $1;
  s = s + i * 0.5 + _n_;
end;
put s=;
QK
}
prog "$N"
prog 1000
printf 'break -n 5\ngo\ngo\n' >"$dir/go.cmd"
plain=$(awk -v a="$(best "$QK" run "$dir/loop$N.qk")" -v b="$(best "$QK" run "$dir/loop1000.qk")" -v n="$N" \
    'BEGIN{printf "%.2f", (a - b) * 1e9 / (n - 1000)}')
dbg=$(awk -v a="$(best "$QK" debug --commands "$dir/go.cmd" "$dir/loop$N.qk")" \
    -v b="$(best "$QK" debug --commands "$dir/go.cmd" "$dir/loop1000.qk")" -v n="$N" \
    'BEGIN{printf "%.2f", (a - b) * 1e9 / (n - 1000)}')
echo "DO loop, ns per pass: qk run $plain  qk debug (idle, a breakpoint after the loop) $dbg"
awk "BEGIN{printf \"  debugged/undebugged %.2fx\n\", $dbg/$plain}"
