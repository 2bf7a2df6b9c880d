#!/usr/bin/env bash
# Installs what the build needs, builds everything with the sanitizers on and
# runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq cmake ninja-build g++ libgtest-dev libbenchmark-dev \
    libxml2-dev libboost-dev bison flex pkg-config ccache >/dev/null
fi
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKAR_SANITIZE=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
