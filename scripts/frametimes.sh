#!/usr/bin/env bash
# Frame times of the busiest moment of stages 8, 18 and 24 in a window under
# Xvfb, with the accelerated renderer and with SDL's software one
# (ZQ6_RENDERER). Each stage is played by the automatic test player (-auto,
# which sends enemies of its own and builds on every spot, so the stage gets
# full) as a counted run at 10 frames a second (three simulation ticks a
# frame, the same steps on any machine); ZQ6_FRAME_TIMES records what each
# frame took to update, draw and present. The busiest moment is the run of
# 100 frames (30 simulated seconds) with the highest mean; the script prints
# its mean, 95th percentile and maximum, and the same over the whole run.
# With the software renderer it also gives the floor of that moment: the run
# is played again through those 100 frames, the game dumps the SDL calls of
# the one that asks SDL to fill the most pixels (ZQ6_DUMP_DRAWS), and
# bench/frame_floor (SDL alone, the same
# window and renderer settings) replays them; the game's mean over its
# median is how much the game costs over what it asks SDL to draw.
# Arguments: [--no-build] to use build/release as it is; [FRAMES] per run
# (default 2000: about three and a half simulated minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
frames=2000
for a in "$@"; do
  case "$a" in
    --no-build) build=0 ;;
    *) frames=$a ;;
  esac
done
if [[ $build -eq 1 ]]; then
  bash scripts/setup.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "${ZQ_JOBS:-4}" --target zq6 frame_floor >/dev/null
fi

work=$(mktemp -d)
display=:${ZQ_XVFB_DISPLAY:-$((90 + RANDOM % 400))}
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
# A player who has answered the age and consent question.
mkdir -p "$work/home/.local/share/zq6"
cat > "$work/home/.local/share/zq6/global.tbl" <<'TBL'
return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}
TBL

# mean, p95 and max of a file of frame times; with W, of the W frames in a
# row whose mean is highest.
stats() {
  awk -v w="${2:-0}" '
    { t[NR] = $1 }
    END {
      n = NR; from = 1; to = n
      if (w > 0 && n > w) {
        s = 0; best = -1
        for (i = 1; i <= n; i++) {
          s += t[i]; if (i > w) s -= t[i - w]
          if (i >= w && s > best) { best = s; to = i }
        }
        from = to - w + 1
      }
      m = 0; k = 0; mx = 0
      for (i = from; i <= to; i++) { v[++k] = t[i]; m += t[i]; if (t[i] > mx) mx = t[i] }
      # sort the window for the percentile
      for (i = 2; i <= k; i++) { x = v[i]; j = i - 1; while (j > 0 && v[j] > x) { v[j + 1] = v[j]; j-- } v[j + 1] = x }
      p = int(k * 0.95 + 0.999); if (p < 1) p = 1; if (p > k) p = k
      printf "mean %6.2f  p95 %6.2f  max %7.2f ms (frames %d-%d)", m / k, v[p], mx, from, to
    }' "$1"
}

# The mean of the busiest 100 frames and their span, A-B.
busiest() {
  awk -v w=100 '{ t[NR] = $1 } END {
    s = 0; best = 0; to = 0
    for (i = 1; i <= NR; i++) { s += t[i]; if (i > w) s -= t[i - w]; if (i >= w && s > best) { best = s; to = i } }
    if (NR < w) { print 0, 0; exit }
    print best / w, to - w + 1 "-" to }' "$1"
}

# The floor of a software run's busiest moment: "floor X ms, game / floor Y".
floor() {  # level times
  local b dump median
  b=$(busiest "$2")
  [[ -x build/release/bench/frame_floor && ${b#* } != 0 ]] || return 0
  dump="$work/draws.$1"
  HOME="$work/home" DISPLAY=$display SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null ZQ6_RENDERER=software \
    ZQ6_EXIT_AFTER_FRAMES=${b#*-} ZQ6_DUMP_DRAWS="${b#* }:$dump" \
    timeout 900 build/release/game/app/zq6 -level "$1" -auto -fps 10 -width 1024 -height 768 >/dev/null 2>&1 || true
  [[ -s "$dump" ]] || { printf '%-6s %-12s no draw calls dumped\n' "$1" floor; return 0; }
  DISPLAY=$display SDL_VIDEODRIVER=x11 build/release/bench/frame_floor "$dump" --frames 300 >"$work/floor.$1" 2>&1 || true
  median=$(awk '$1 == "median_ms" { print $2 }' "$work/floor.$1")
  [[ -n "$median" ]] || { printf '%-6s %-12s %s\n' "$1" floor "$(tail -1 "$work/floor.$1")"; return 0; }
  printf '%-6s %-12s %.2f ms (%s), game / floor %.2fx; %s\n' "$1" floor "$median" "$(sed -n 1p "$work/floor.$1" | cut -d, -f1)" \
    "$(awk -v g="${b% *}" -v f="$median" 'BEGIN { print g / f }')" "$(sed -n 2p "$work/floor.$1")"
}

printf '%-6s %-12s %s\n' stage renderer "busiest 100 frames | whole run"
for level in 8 18 24; do
  for renderer in accelerated software; do
    times="$work/times.$level.$renderer"
    : >"$times"
    HOME="$work/home" DISPLAY=$display SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null ZQ6_RENDERER=$renderer \
      ZQ6_EXIT_AFTER_FRAMES=$frames ZQ6_FRAME_TIMES="$times" \
      timeout 900 build/release/game/app/zq6 -level "$level" -auto -fps 10 -width 1024 -height 768 \
      >"$work/log.$level.$renderer" 2>&1 || true
    if [[ ! -s "$times" ]]; then
      printf '%-6s %-12s no frames (%s)\n' "$level" "$renderer" "$(tail -1 "$work/log.$level.$renderer")"
      continue
    fi
    printf '%-6s %-12s %s | %s\n' "$level" "$renderer" "$(stats "$times" 100)" "$(stats "$times")"
    [[ $renderer == software ]] && floor "$level" "$times"
  done
done
