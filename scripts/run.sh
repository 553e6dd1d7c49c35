#!/usr/bin/env bash
# Builds the optimised tree and starts the game program zq6; arguments go to
# it. Without any it starts stage 1 directly (-level 1): there is no map
# screen to choose a stage on yet.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${ZQ_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs" --target zq6 zq6-data
if [[ $# -eq 0 ]]; then
  set -- -level 1
fi
exec build/release/game/app/zq6 "$@"
