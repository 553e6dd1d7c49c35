#!/usr/bin/env bash
# Builds the game program and its generated data in the optimised tree
# (build/release), quietly: the first step of the scripts that play zq6.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "${ZQ_JOBS:-$(nproc)}" --target zq6 zq6-data >/dev/null
