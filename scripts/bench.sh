#!/usr/bin/env bash
# Builds and runs the benchmarks (optimised build). Arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target zq_bench
exec build/release/bench/zq_bench "$@"
