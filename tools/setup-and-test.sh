#!/usr/bin/env bash
# Installs what the build needs, builds everything twice and runs the whole
# test suite against both builds: with the sanitizers on (memory faults,
# undefined behaviour, the precondition checks) and as a plain Release
# build, the one users run.  The heap and the timing differ between the
# two, so an answer that depends on either fails here; the memory
# exhaustion test runs only in the Release build, as the sanitizers reserve
# more address space than its limit leaves.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq cmake ninja-build g++ libgtest-dev libbenchmark-dev \
    libxml2-dev libboost-dev bison flex pkg-config ccache python3 >/dev/null
fi
jobs="$(nproc)"

# Every test gets a generous limit against hangs.  The LongTexts tests get a
# tight one: their inputs are sized so that a walk quadratic in the length
# of a text would not end within it.
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 900 -E '^LongTexts\.'
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 120 -R '^LongTexts\.'
}

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKAR_SANITIZE=ON
cmake --build build-test
run_tests build-test

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAR_BENCH=OFF
cmake --build build-release
run_tests build-release
