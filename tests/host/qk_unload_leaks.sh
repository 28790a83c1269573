#!/usr/bin/env bash
# Modules unloaded after their steps leave nothing behind: a job whose
# steps write XML through the modules' writer (the compiler module's
# scoring request, DRAVOC's documents) runs under LeakSanitizer, preloaded
# into a plain qk, and no leak is reported.  (libxml2, which those modules
# bring in as a shared library, once went with the last module that held
# it, losing the state it makes once per process.)  Skipped (77) where
# GCC's LeakSanitizer library is missing or qk is a sanitizer build, whose
# own tests check this.
set -uo pipefail
qk=$1
lsan=$(gcc -print-file-name=liblsan.so 2>/dev/null)
[ -f "$lsan" ] || { echo "no liblsan.so: skipped"; exit 77; }
grep -qaE "__asan_init|__tsan_init|__lsan_init" "$qk" && { echo "a sanitizer build of qk: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

# leaks NAME ARGS...: qk ARGS under LeakSanitizer; its reports go to files
# $dir/NAME.*, which must not name a leak.
fails=0
leaks() {
  local name=$1
  shift
  LSAN_OPTIONS="exitcode=0:log_path=$dir/$name" LD_PRELOAD=$lsan timeout 120 "$qk" "$@" >"$dir/$name.out" 2>&1
  if cat "$dir/$name".[0-9]* 2>/dev/null | grep -q "LeakSanitizer"; then
    echo "FAIL ($name): $(cat "$dir/$name".[0-9]* | grep -E "SUMMARY|leak of" | head -5)"
    fails=$((fails + 1))
  fi
}
leaks scoring job "$here/../programs/job/scoring_options.qk"
cat >"$dir/sub.txt" <<'REQ'
NewPackage d.subs.pkg
NewEntry d.subs.pkg
CheckEntry
<subroutine kind="util"><qorcode><![CDATA[subroutine twice(x); outargs x; x = 2 * x; endsub;]]></qorcode></subroutine>
.
REQ
mkdir "$dir/lib"
leaks dravoc subroutines --library d="$dir/lib" "$dir/sub.txt"
grep -q "CheckEntry rc=0" "$dir/dravoc.out" || { echo "FAIL (dravoc): $(head -5 "$dir/dravoc.out")"; fails=$((fails + 1)); }
[ "$fails" = 0 ] && echo "no leaks after the modules were unloaded"
exit $((fails > 0))
