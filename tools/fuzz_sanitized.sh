#!/usr/bin/env bash
# Runs fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer:
# builds them with clang and libFuzzer into build-asan/ (or $BUILD_DIR),
# replays each target's corpus, runs RANDOM pseudo-random inputs through the
# replay, then RUNS libFuzzer runs over a copy of the corpus (libFuzzer adds
# the inputs it finds to the folder it is given, so the tree's corpus is not
# handed to it).  A finding stops the script; its input is left in the
# scratch folder printed at the start, to be added to the corpus with the
# fix.  Not part of the test suite (a long run).
#   tools/fuzz_sanitized.sh [target...]   (default: efnstream protogrammar)
#   RUNS=1000000 RANDOM_INPUTS=3000 SEED=1
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-asan}
RUNS=${RUNS:-300000}
RANDOM_INPUTS=${RANDOM_INPUTS:-3000}
SEED=${SEED:-1}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(efnstream protogrammar)
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DQK_FUZZ=ON -DQK_SANITIZE=address >/dev/null
for t in "${targets[@]}"; do
  cmake --build "$BUILD_DIR" -j3 --target "fuzz_$t" "replay_$t"
done
scratch=$(mktemp -d /tmp/qkfuzz.XXXXXX)
echo "scratch folder: $scratch"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  "$BUILD_DIR/bin/replay_$t" "tests/fuzz/corpus/$t"
  "$BUILD_DIR/bin/replay_$t" --random "$RANDOM_INPUTS" "$SEED"
  cp -r "tests/fuzz/corpus/$t" "$scratch/$t"
  "$BUILD_DIR/bin/fuzz_$t" -runs="$RUNS" -seed="$SEED" -max_len=4096 -timeout=20 \
    -artifact_prefix="$scratch/$t-" "$scratch/$t" 2>"$scratch/$t.log" ||
    { tail -40 "$scratch/$t.log"; exit 1; }
  grep -E '^Done' "$scratch/$t.log"
done
