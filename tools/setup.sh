#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
PKGS="build-essential cmake ninja-build pkg-config ccache git
      libgtest-dev libgmock-dev libbenchmark-dev
      libicu-dev libexpat1-dev libsqlite3-dev sqlite3 libxml2-dev zlib1g-dev liblzma-dev liblz4-dev
      libtcc-dev tcc uuid-dev libopenblas-dev libopenblas-serial-dev librandom123-dev nlohmann-json3-dev libboost-math-dev
      libxgboost-dev python3-dev openmpi-bin
      clang libclang-rt-14-dev llvm-14-dev libclang-cpp14-dev libclang-14-dev lld-14"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
