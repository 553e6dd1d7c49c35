#!/usr/bin/env bash
# Builds the optimised zq6-sim and runs it: plays a stage headless and writes
# its report. Arguments go to the program (zq6-sim --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target zq6-sim
exec build/release/game/app/zq6-sim "$@"
