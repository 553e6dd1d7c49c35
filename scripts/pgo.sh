#!/usr/bin/env bash
# Builds the headless player zq6-sim and the benchmarks optimised with a
# profile of the game's own play and optimised across files, in build/pgo: an instrumented tree
# (build/pgo-gen) plays every stage as scripts/sameplay.sh does, then
# build/pgo is compiled with the counts it left. The counts change only how
# the code is optimised; the script fails unless both trees play every stage
# exactly as the plain build does. Every run compiles build/pgo afresh (new
# counts), so it takes about two full builds. With --sim-only (CI) build/pgo
# makes only zq6-sim: the benchmarks would cost a second link-time
# optimisation of the whole game.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(zq6-sim zq_bench)
if [[ ${1:-} == --sim-only ]]; then
  targets=(zq6-sim)
  shift
fi
bash scripts/setup.sh
jobs=${ZQ_JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
counts=$PWD/build/pgo-counts
# Every tree parses the common headers once (ZQ_PCH), build/release as
# scripts/test.sh builds it. The two profile trees must read them alike: a
# file read with the precompiled headers compiles to other control flow than
# one read without, and the optimiser refuses a profile counted on the other.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON -DZQ_PCH=ON "${@:2}" >/dev/null
}

configure build/release
cmake --build build/release -j "$jobs" --target zq6-sim
# The plain plays leave most cores idle: the instrumented tree compiles meanwhile.
bash scripts/sameplay.sh --sim build/release/game/app/zq6-sim build/pgo-plays/plain >/dev/null &
plain=$!

configure build/pgo-gen -DZQ_PGO=GENERATE -DZQ_PGO_DIR="$counts"
cmake --build build/pgo-gen -j "$jobs" --target zq6-sim
wait "$plain"
rm -rf "$counts"
bash scripts/sameplay.sh --sim build/pgo-gen/game/app/zq6-sim build/pgo-plays/training \
  --against build/pgo-plays/plain >/dev/null

# With the counts, link-time optimisation inlines across files where the
# training ran hot.
configure build/pgo -DZQ_PGO=USE -DZQ_PGO_DIR="$counts" -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
cmake --build build/pgo -j "$jobs" --target "${targets[@]}"
bash scripts/sameplay.sh --sim build/pgo/game/app/zq6-sim build/pgo-plays/optimised \
  --against build/pgo-plays/plain
echo "pgo: build/pgo/game/app/zq6-sim$([[ ${#targets[@]} -gt 1 ]] && echo ' and build/pgo/bench/zq_bench')"
