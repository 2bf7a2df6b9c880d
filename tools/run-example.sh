#!/usr/bin/env bash
# Builds the engine (Release) and plays the example session through it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAR_TESTS=OFF -DVESKAR_BENCH=OFF
cmake --build build --target veskar-server
build/bin/veskar-server < examples/session.txt
