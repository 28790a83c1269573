#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench (or $BUILD_DIR) and runs
# every one, printing its figures.  Extra arguments go to each benchmark
# (e.g. --benchmark_min_time=0.5).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for src in bench/*_bench.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$BUILD_DIR" -j "$(nproc)" --target quelix "${targets[@]}"
for t in "${targets[@]}"; do
  echo "== $t"
  "$BUILD_DIR/bin/$t" "$@"
done
