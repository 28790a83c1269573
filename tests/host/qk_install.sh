#!/usr/bin/env bash
# cmake --install: qk, qkbridge and the deliverables go into a prefix where
# the installed qk finds them relative to itself, and the test fixtures
# (modules built only for the tests) stay out.  The installed qk runs a
# program and a job with the build tree out of its sight (a private mount
# namespace lays an empty folder over it, where unshare can make one), and
# from a copy of the prefix moved elsewhere; a moved prefix without its
# module folder is said, naming the folder it looked in, never made up
# for from the build tree.
set -uo pipefail
qk=$1
build=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
unset QK_MODULE_DIR

cmake --install "$build" --prefix "$dir/prefix" >"$dir/install.log" 2>&1 ||
  { echo "FAIL: cmake --install"; cat "$dir/install.log"; exit 1; }
modules=$(find "$dir/prefix" -name libquelix.so -printf '%h\n')
[ -n "$modules" ] || { echo "FAIL: no libquelix.so installed"; find "$dir/prefix"; exit 1; }
for f in "$dir/prefix/bin/qk" "$dir/prefix/bin/qkbridge" "$modules/libmorvane.so" "$modules/libgorwick.so" \
  "$modules/liblorrim.so" "$modules/libnessack.so"; do
  [ -f "$f" ] || fail "not installed: $f"
done
for fixture in qktest qkbad qksess qktsvc quelix_linked; do
  [ -z "$(find "$dir/prefix" -name "lib$fixture.so")" ] || fail "the test fixture lib$fixture.so is installed"
done

printf "x = 6 * 7;\nput 'installed ' x;\n" >"$dir/prog.qk"
printf "proc zund;\n  put 'a job step';\nrun;\n" >"$dir/job.qk"
# check NAME QK COMMAND...: the program's line, or the job's, and exit 0.
check() {
  local name=$1 want
  shift
  case $name in *job*) want="a job step" ;; *) want="installed  42" ;; esac
  "$@" >"$dir/out" 2>&1
  local rc=$?
  [ $rc = 0 ] && grep -qxF "$want" "$dir/out" || { fail "$name: exit $rc"; head -5 "$dir/out"; }
}
check "program" "$dir/prefix/bin/qk" run "$dir/prog.qk"
check "job" "$dir/prefix/bin/qk" job "$dir/job.qk"

# The build tree hidden by an empty folder laid over it.
hidden() { unshare -rm sh -c 'mount -t tmpfs none "$1" && shift && exec "$@"' sh "$build" "$@"; }
if hidden true 2>/dev/null; then
  hidden test -e "$build/bin/qk" && fail "the build tree is still in sight"
  check "program, build tree hidden" hidden "$dir/prefix/bin/qk" run "$dir/prog.qk"
  check "job, build tree hidden" hidden "$dir/prefix/bin/qk" job "$dir/job.qk"
else
  echo "no private mount namespace here (unshare -rm): the build tree stays in sight"
fi

# The prefix moved: it works from its new place.
cp -a "$dir/prefix" "$dir/moved"
check "program, prefix moved" "$dir/moved/bin/qk" run "$dir/prog.qk"
check "job, prefix moved" "$dir/moved/bin/qk" job "$dir/job.qk"
# Without its module folder the moved qk names the folder it looked in.
rm -rf "${modules/#$dir\/prefix/$dir/moved}"
out=$("$dir/moved/bin/qk" run "$dir/prog.qk" 2>&1)
rc=$?
[ $rc = 1 ] && [[ "$out" == *"the deliverables are not in $dir/moved/bin/"*"set QK_MODULE_DIR"* ]] ||
  fail "moved prefix without modules: exit $rc: $out"

[ $fails = 0 ] && echo "all cases passed"
exit $((fails > 0))
