#!/usr/bin/env bash
# Builds qk, the deliverables and the modules the host tests load under
# AddressSanitizer with UndefinedBehaviorSanitizer into build-asan-host/ (or
# $BUILD_DIR, -DQK_SANITIZE=address, gcc's runtimes), then runs the host
# tests there (tests/host, ctest's host/ tests; a REGEX argument narrows
# them).  A leak, an error of either sanitizer or a failed check fails the
# run; ctest keeps each test's output under $BUILD_DIR/Testing.  A long run
# (the build alone takes a while): not part of the test suite.
#   tools/asan_host.sh [REGEX]      JOBS=4 (build and test parallelism)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan-host}
JOBS=${JOBS:-4}
regex=${1:-^host/}
modules=(quelix qkcgopt lorrim nessack qkbridge morvane gorwick hestrine tamblet pellith vintaro dravoc
         qktest qktsvc qksess qkbad qkktestext qkkubsf)
cmake -S . -B "$BUILD_DIR" -G Ninja -DQK_BUILD_TESTS=ON -DQK_SANITIZE=address >/dev/null || exit 1
targets=(qk pelbrim)
for m in "${modules[@]}"; do targets+=("$m"); done
# Targets this configuration does not have (no second tier, no DRAVOC) are left out.
have=$(ninja -C "$BUILD_DIR" -t targets all 2>/dev/null | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')
build=()
for t in "${targets[@]}"; do grep -qx "$t" <<<"$have" && build+=("$t"); done
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${build[@]}" || exit 1
# Every error stops its process with a report; leaks are reported at exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD_DIR" -j "$JOBS" -R "$regex" --output-on-failure
