#!/usr/bin/env bash
# Builds the optimised tree and starts the game program zq6; arguments go to
# it. Without any the game starts as a player meets it: splash, consent, the
# start screen and the save slots, then the world map.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${ZQ_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs" --target zq6 zq6-data
exec build/release/game/app/zq6 "$@"
