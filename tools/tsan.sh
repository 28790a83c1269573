#!/usr/bin/env bash
# Runs the threaded part of the test suite under ThreadSanitizer: builds qk,
# the libraries and modules it loads and the unit binaries that start
# threads into build-tsan/ (or $BUILD_DIR, -DQK_SANITIZE=thread), then runs
#   - those unit binaries whole (each starts threads of its own, or runs a
#     compiled program on several worker threads);
#   - every host test whose script passes --threads, and the second tier's,
#     the debugger's terminal and the stop-in-a-library-call tests;
#   - every program test whose directive passes --threads;
#   - a series on four threads that moves to the second tier between two
#     runs (QK_TIER2=auto), checked to have moved;
#   - with WIDE=1, every program test once more, a `run` on four worker threads
#     (QK_TEST_THREADS=4: each program's exit status, no log comparison),
#     and the run folders again on the second tier from the first run.
# Every process writes its reports to one scratch folder (printed at the
# start); the script prints them and fails when there is one.  Code that
# libtcc or clang compiles at run time is not instrumented; the run time
# around it is.  tests/tsan.supp lists the third-party code whose reports
# are not ours to mend, each entry with its reason.
#   tools/tsan.sh            JOBS=4 (build and test parallelism), WIDE=1
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build-tsan}
JOBS=${JOBS:-4}
unit_areas=(base_core base_text cg_driver cg_pdv debugger dravoc hestrine inst kernel kproc matrix meth morvane
            qkcg qkefmt random rt_text session_b stop trace zund)
modules=(quelix qkcgopt lorrim nessack qkbridge morvane gorwick hestrine tamblet pellith vintaro dravoc
         qktest qktsvc qksess qkbad qkktestext qkkubsf)

cmake -S . -B "$BUILD_DIR" -G Ninja -DQK_BUILD_TESTS=ON -DQK_SANITIZE=thread >/dev/null || exit 1
targets=(qk pelbrim tsan_dravoc)
for m in "${modules[@]}"; do targets+=("$m"); done
for a in "${unit_areas[@]}"; do targets+=("unit_$a"); done
# Targets this configuration does not have (no second tier, no DRAVOC) are left out.
have=$(ninja -C "$BUILD_DIR" -t targets all 2>/dev/null | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')
build=()
for t in "${targets[@]}"; do grep -qx "$t" <<<"$have" && build+=("$t"); done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${build[@]}" || exit 1

reports=$(mktemp -d "${TMPDIR:-/tmp}/qktsan.XXXXXX")
echo "reports folder: $reports"
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$root/tests/tsan.supp log_path=$reports/tsan"
export OMP_NUM_THREADS=1

# The unit binaries' cases, each in a process of its own as ctest runs
# them (some cases expect a process to themselves), JOBS at a time.
for a in "${unit_areas[@]}" tsan_dravoc; do
  bin=$BUILD_DIR/bin/unit_$a
  [ "$a" = tsan_dravoc ] && bin=$BUILD_DIR/bin/tsan_dravoc
  [ -x "$bin" ] || continue
  "$bin" --gtest_list_tests | awk -v bin="$bin" '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print bin, suite $1 }'
done >"$reports/unit.list"
echo "unit cases: $(wc -l <"$reports/unit.list")"
REPORTS=$reports xargs -P "$JOBS" -L 1 sh -c \
  'out=$("$1" --gtest_filter="$2" 2>&1) || printf "%s\n" "$out" >"$REPORTS/unit-$(echo "$2" | tr / _).out"' _ \
  <"$reports/unit.list"
for f in "$reports"/unit-*.out; do
  [ -e "$f" ] && { n=${f##*/unit-}; echo "unit ${n%.out}" >>"$reports/failed"; }
done

# Host and program tests through ctest.
names=(qk_tier2_switch qk_tier2_step qk_tier2_stop qk_debug_terminal qk_stop_in_library_call)
# (Those whose runs all have an address-space limit are left out: the
# sanitizer's shadow memory needs far more than any of the limits.)
for f in tests/host/*.sh tests/host/*.py; do
  case $f in */qk_matrix_limits.sh | */qk_memory_limits.sh) continue ;; esac
  grep -q -- '--threads' "$f" && names+=("$(basename "${f%.*}")")
done
host_re="^host/($(IFS='|'; echo "${names[*]}"))\$"
progs=()
while IFS= read -r f; do
  rel=${f#tests/programs/}
  progs+=("${rel%.qk}")
done < <(grep -rlE '^/\* qk: .*--threads' tests/programs --include='*.qk' | sort)
prog_re="^program/($(IFS='|'; echo "${progs[*]}"))\$"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" --timeout 3000 -R "$host_re|$prog_re" >"$reports/ctest.out" 2>&1 ||
  grep -E '^\s+[0-9]+ - ' "$reports/ctest.out" | sed 's/^ *[0-9]* - //' >>"$reports/failed"
tail -n 3 "$reports/ctest.out" | head -n 1
if [ -n "${WIDE:-}" ]; then
  QK_TEST_THREADS=4 ctest --test-dir "$BUILD_DIR" -j "$JOBS" -R '^program(-tier2)?/' >"$reports/ctest-wide.out" 2>&1 ||
    grep -E '^\s+[0-9]+ - ' "$reports/ctest-wide.out" | sed 's/^ *[0-9]* - /wide: /' >>"$reports/failed"
  tail -n 3 "$reports/ctest-wide.out" | head -n 1
fi

# A series on four threads whose main entry moves to the second tier
# between two runs.
if [ -x "$BUILD_DIR/lib/qkcgoptc" ]; then
  cat >"$reports/series.qk" <<'QK'
s = 0;
do i = 1 to 100000;
  s = s + i * 0.5 - mod(i, 7) / 3;
end;
if mod(_n_, 40) = 0 then s = s / 0;
if mod(_n_, 250) = 0 then put _threadid_= _n_= s=;
QK
  QK_MODULE_DIR="$root/$BUILD_DIR/lib" QK_TIER2=auto QK_KERNEL_TRACE=1 timeout 900 \
    "$BUILD_DIR/bin/qk" run --threads 4 --runs 1000 "$reports/series.qk" >"$reports/series.out" 2>&1
  grep -q "qkcg: the second tier's code answers main_0" "$reports/series.out" ||
    echo "series on four threads: never moved to the second tier" >>"$reports/failed"
fi

status=0
if [ -s "$reports/failed" ]; then
  echo "failed (outputs in $reports):"
  sed 's/^/  /' "$reports/failed"
  status=1
fi
# A report file without a WARNING is a crash the sanitizer saw (a case
# that expects its child process to crash writes one too): listed only.
races=$(grep -l '^WARNING: ThreadSanitizer' "$reports"/tsan.* 2>/dev/null)
others=$(grep -L '^WARNING: ThreadSanitizer' "$reports"/tsan.* 2>/dev/null)
[ -n "$others" ] && echo "crash reports (no race): $others"
if [ -n "$races" ]; then
  cat $races
  echo "ThreadSanitizer reports:"
  grep -h '^SUMMARY: ThreadSanitizer' $races | sort | uniq -c
  status=1
else
  echo "no ThreadSanitizer report"
fi
exit $status
