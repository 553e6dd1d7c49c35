#!/usr/bin/env bash
# Frame times of the game in a window under Xvfb: plays 30 seconds of a
# stage (default stage 8) as a recording, once with the software renderer
# and once with the accelerated one, and prints the median and the 99th
# percentile of the time each frame took to update, draw and present.
# Arguments go to zq6 (default: -level 8); `-level 8 -skip_to_boss` measures
# the boss fight.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
cmake --build build/release -j "${ZQ_JOBS:-$(nproc)}" --target zq6 >/dev/null
[[ $# -gt 0 ]] || set -- -level 8

display=:${ZQ_XVFB_DISPLAY:-77}
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1

frames=1800  # 30 seconds at 60 frames a second
for renderer in software accelerated; do
  times=$(mktemp)
  DISPLAY=$display SDL_VIDEODRIVER=x11 ZQ6_RENDERER=$renderer ZQ6_EXIT_AFTER_FRAMES=$frames \
    ZQ6_FRAME_TIMES="$times" build/release/game/app/zq6 "$@" >/dev/null 2>&1 || true
  n=$(wc -l <"$times")
  if [[ $n -eq 0 ]]; then
    echo "$renderer: no frames"
  else
    sort -g "$times" | awk -v n="$n" -v r="$renderer" '
      { t[NR] = $1 }
      END {
        m = t[int((n + 1) / 2)]; p = t[int(n * 0.99) > 0 ? int(n * 0.99) : 1]
        printf "%-12s %5d frames  median %.2f ms  p99 %.2f ms\n", r, n, m, p
      }'
  fi
  rm -f "$times"
done
