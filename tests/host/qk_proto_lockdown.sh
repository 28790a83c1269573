#!/usr/bin/env bash
# A locked-down job (`options cmpopt=LOCKDOWN;` with the white list of
# QKMPI_WHITELIST_PATHS) holds in its PROC PROTO steps as in its ZUND
# steps: a LINK module outside the white list is neither loaded nor run
# (its constructor would leave a mark), a BRIDGEFILE= outside it is
# neither created nor replaced, and the refused path is named; inside the
# white list both work, and NOLOCKDOWN leaves the step as it was.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

lib="$dir/lib"
# LINK values hold at most 32 bytes: the modules live in a short folder.
mods=$(mktemp -d /tmp/qkl.XXXXXX)
trap 'rm -rf "$dir" "$mods"' EXIT
mkdir -p "$lib" "$mods/ok" "$mods/out" "$dir/ok" "$dir/out"
for where in ok out; do
  printf '#include <fcntl.h>\n__attribute__((constructor)) static void ran(void) { creat("%s/ran", 0644); }\ndouble h(double x) { return 3 * x; }\n' \
    "$mods/$where" >"$mods/$where/h.c"
  cc -shared -fPIC -o "$mods/$where/libh.so" "$mods/$where/h.c" || { echo "FAIL: cc"; exit 1; }
done
export QKMPI_WHITELIST_PATHS="$mods/ok:$dir/ok"

# job NAME OPTIONS WHERE: a job of two PROTO steps whose LINK module and
# BRIDGEFILE= lie in WHERE (ok or out); its output in $out, status in $got.
job() {
  cat >"$dir/$1.qk" <<JOB
options cmpopt=$2 protolibs=('$mods/$3');
proc proto package=l.p.$1;
  link '$mods/$3/libh.so';
  double h(double x);
run;
proc proto package=l.b.$1 bridgefile='$dir/$3/bridge.c';
  double h(double x) bridge;
run;
JOB
  out=$(timeout 120 "$qk" job --library l="$lib" "$dir/$1.qk" 2>&1)
  got=$?
}

fail() {
  echo "FAIL: $1"
  echo "$out" | head -8
  fails=$((fails + 1))
}

# 1. Outside the white list: refused, named, nothing run or replaced.
echo "keep" >"$dir/out/bridge.c"
job outside LOCKDOWN out
[ "$got" != 0 ] || fail "outside: exit 0"
[ -e "$mods/out/ran" ] && fail "outside: the LINK module's constructor ran"
[ "$(cat "$dir/out/bridge.c")" = keep ] || fail "outside: the bridge file was replaced"
[[ "$out" == *"$dir/out/bridge.c"* ]] || fail "outside: the refused bridge file is not named"
[[ "$out" == *"libh.so"*"not a valid path"* ]] || fail "outside: the refused LINK module is not reported"

# 2. Inside the white list: the module loads and the bridge file is written.
job inside LOCKDOWN ok
[ "$got" = 0 ] || fail "inside: exit $got"
[ -e "$mods/ok/ran" ] || fail "inside: the LINK module was not loaded"
grep -q "^void h_T(void)" "$dir/ok/bridge.c" 2>/dev/null || fail "inside: no bridge wrapper"

# 3. NOLOCKDOWN: the job's options leave the step unrestricted.
job unlocked NOLOCKDOWN out
[ "$got" = 0 ] || fail "NOLOCKDOWN: exit $got"
[ -e "$mods/out/ran" ] || fail "NOLOCKDOWN: the LINK module was not loaded"
grep -q "^void h_T(void)" "$dir/out/bridge.c" || fail "NOLOCKDOWN: no bridge wrapper"

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
