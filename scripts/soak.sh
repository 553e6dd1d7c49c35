#!/usr/bin/env bash
# The soak test (long; not part of CI): every stage with level files in every
# mode it offers, back to back in one process, each for at least 30 simulated
# minutes with the automatic test player, with the routine errors and the
# resident memory after each stage. Arguments go to zq6-soak (--minutes M,
# --level NAME, --difficulty D).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "${ZQ_JOBS:-$(nproc)}" --target zq6-soak >/dev/null
exec build/release/game/app/zq6-soak --data data "$@"
