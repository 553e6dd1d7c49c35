#!/usr/bin/env bash
# Builds the optimised program and runs it. Arguments go to the program;
# without any, it checks every data file of the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target zq6-data
tool=build/release/game/app/zq6-data
if [[ $# -gt 0 ]]; then
  exec "$tool" "$@"
fi
mapfile -t files < <(find data -type f -name '*.tbl' | sort)
if [[ ${#files[@]} -eq 0 ]]; then
  exec "$tool" help
fi
"$tool" check "${files[@]}" && echo "all ${#files[@]} data files read cleanly"
