#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
tools/build.sh -DQK_BUILD_TESTS=ON
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
