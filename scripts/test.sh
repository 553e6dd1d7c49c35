#!/usr/bin/env bash
# Builds every test once with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them; also builds the optimised program and benchmarks so a break
# there is caught too. With --release (first argument) every test also runs
# in an optimised Release tree (build/reltest), where faults that only the
# optimiser shows come out. Without other arguments every test runs, each
# test program in a few processes side by side (scripts/test_programs.py);
# other arguments go to CTest instead, which runs each test in its own
# process (for example -R NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
release=0
if [[ ${1:-} == --release ]]; then
  release=1
  shift
fi
bash scripts/setup.sh
# ZQ_JOBS: parallel jobs for the builds and CTest (default: every core).
jobs=${ZQ_JOBS:-$(nproc)}

# Line tables (-g1) are all the sanitizers' reports need; with -Og and the
# precompiled headers they halve the test tree's compile time. Each test
# program's files compile eight to a unit (cmake/unity_alone.txt lists those
# that compile alone): less than half the compiling. build/reltest compiles every
# test file alone, so a file that needs an include of its unit's neighbour
# still fails there.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# Paths relative to the checkout, so a fresh clone finds the objects of the last.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -Og" \
  -DZQ_SANITIZE=ON -DZQ_TESTS=ON -DZQ_PCH=ON -DZQ_UNITY_TESTS=8 >/dev/null
cmake --build build/test -j "$jobs"

# Precompiled headers take a third off the optimised compiles; the
# instrumented tree of scripts/pgo.sh builds without them, so a missing
# include still fails in CI.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON -DZQ_PCH=ON >/dev/null
cmake --build build/release -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests() {
  if (($# > 1)); then
    ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}"
  else
    python3 scripts/test_programs.py "$1" -j "$jobs"
  fi
}
run_tests build/test "$@"

if ((release)); then
  cmake -S . -B build/reltest -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=ON -DZQ_UNITY_TESTS=0 >/dev/null
  cmake --build build/reltest -j "$jobs"
  run_tests build/reltest "$@"
fi
