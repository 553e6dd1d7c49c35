#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs the notation reader's target.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
# New inputs go to build/fuzz/corpus, a failing input to build/fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-60}
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_TESTS=OFF -DZQ_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target notation_fuzz
mkdir -p build/fuzz/corpus
exec build/fuzz/fuzz/notation_fuzz -max_total_time="$seconds" -max_len=4096 -dict=fuzz/notation.dict \
  -artifact_prefix=build/fuzz/ -print_final_stats=1 build/fuzz/corpus fuzz/seeds
