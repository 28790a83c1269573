#!/usr/bin/env bash
# Installs what is missing, builds qk and the deliverables (not the tests and
# benches), and runs the bundled example through qk.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
tools/build.sh -DQK_BUILD_TESTS=OFF
"$BUILD_DIR/bin/qk" --version
"$BUILD_DIR/bin/qk" run examples/compound.qk
