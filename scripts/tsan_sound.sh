#!/usr/bin/env bash
# Builds the sound tests with ThreadSanitizer and runs them, so the loader
# threads, their channels and the backends they call stay race-free. A build
# of its own (build/tsan); not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-6}

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1 -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DZQ_SANITIZE=OFF -DZQ_TESTS=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target zq_sound_test zq_sound_service_test zq_audio_test

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Loads run many times over: a race shows itself only on some interleavings.
build/tsan/framework/engine/zq_sound_test --gtest_repeat="${REPEAT:-5}" --gtest_brief=1
build/tsan/framework/engine/zq_sound_service_test --gtest_brief=1
build/tsan/framework/platform/zq_audio_test --gtest_brief=1
