#!/usr/bin/env bash
# Start-up times of the game with the software renderer and SDL's off-screen
# video driver (no display needed): the median wall time of N runs (default
# 7) from the start of zq6 to its first drawn frame at the menu, and to the
# first drawn frame of a stage started from the command line (default stage
# 8); their difference is the stage load. Each run exits after one frame.
#   --runs N    runs of each
#   --level N   the stage
#   --zq6 P     use the zq6 program P instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."

runs=7
level=8
zq6=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --level) level=$2; shift ;;
    --zq6) zq6=$2; shift ;;
    *) echo "startup: unknown switch $1" >&2; exit 2 ;;
  esac
  shift
done

if [[ -z "$zq6" ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "${ZQ_JOBS:-$(nproc)}" --target zq6 >/dev/null
  zq6=build/release/game/app/zq6
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Median milliseconds of `runs` runs of zq6 with the given arguments.
median_ms() {
  local i start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    HOME=$home XDG_DATA_HOME=$home ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen SDL_VIDEO_EGL_DRIVER=none.so \
      ZQ6_RENDERER=software ZQ6_EXIT_AFTER_FRAMES=1 "$zq6" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

menu=$(median_ms)
stage=$(median_ms -level "$level")
echo "start to first frame (menu):      ${menu} ms"
echo "start to first frame (stage $level): ${stage} ms"
echo "stage load (difference):          $((stage - menu)) ms"
