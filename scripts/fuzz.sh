#!/usr/bin/env bash
# Builds a fuzz target with clang and runs it.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET]   (default 60, notation_fuzz;
# slot_fuzz fuzzes the save-slot reader and its repair, zui_fuzz the layout
# template loader)
# New inputs go to build/fuzz/corpus (build/fuzz/corpus_TARGET for the other
# targets), a failing input to build/fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
seconds=${1:-60}
target=${2:-notation_fuzz}
case "$target" in
  notation_fuzz) corpus=build/fuzz/corpus; seeds=fuzz/seeds ;;
  slot_fuzz) corpus=build/fuzz/corpus_slot_fuzz; seeds=fuzz/slot_seeds ;;
  zui_fuzz) corpus=build/fuzz/corpus_zui_fuzz; seeds=fuzz/zui_seeds ;;
  *) echo "fuzz.sh: unknown target $target (notation_fuzz, slot_fuzz, zui_fuzz)" >&2; exit 2 ;;
esac
# clang 16: the first clang whose std::source_location works with g++ 12's
# library, which the routines use.
CXX=${ZQ_FUZZ_CXX:-clang++-16} cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_TESTS=OFF -DZQ_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "$target"
mkdir -p "$corpus"
exec "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -dict=fuzz/notation.dict \
  -artifact_prefix=build/fuzz/ -print_final_stats=1 "$corpus" "$seeds"
