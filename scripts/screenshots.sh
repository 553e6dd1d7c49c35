#!/usr/bin/env bash
# Takes docs/screenshots/screen_*.png: every screen and room once, each by a
# run of zq6 under Xvfb that plays an input file (ZQ6_INPUT_SCRIPT) from the
# start screen by keyboard focus alone and shoots its last frame
# (ZQ6_SCREENSHOT): the start screen, the slots, the options, the map, the
# difficulty room and a stage's level select, each room of the map's HUD,
# a stage of each chapter (the automatic test player playing it), the pause
# menu, a victory and a defeat. Each shot is the 1024x768 window, made
# smaller. Arguments: [--no-build] to use build/release as it is; [NAME...]
# only those shots (names as below, without screen_).
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
only=()
for a in "$@"; do
  if [[ $a == --no-build ]]; then build=0; else only+=("$a"); fi
done
if [[ $build -eq 1 ]]; then
  bash scripts/setup.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "${ZQ_JOBS:-4}" --target zq6 >/dev/null
fi
out=docs/screenshots
work=$(mktemp -d)
display=:${ZQ_XVFB_DISPLAY:-$((90 + RANDOM % 400))}
Xvfb "$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1

# The input of each shot after the common start; lines of the table the
# input file holds. The start screen's item is "slots"; a key's first press
# shows the focus where the screen puts it.
to_slots='{screen = "slots", timeout = 120}, {wait = 2}, {key = "down"}, {key = "return"}, {wait = 2},'
to_map="$to_slots"' {key = "down"}, {key = "return"}, {screen = "map", timeout = 120}, {wait = 4},'
# The map's tab order with one open flag: the flag, then the HUD's heroes,
# towers, powers, upgrades, achievements, encyclopedia, options.
hud() { local n=$1 s='{key = "tab"},'; for ((i = 1; i < n; i++)); do s+=' {key = "tab"},'; done; echo "$to_map $s {key = \"return\"}, {wait = 3},"; }

declare -A input args
input[start]='{screen = "slots", timeout = 120}, {wait = 3},'
input[slots]="$to_slots {wait = 1},"
# From the start button: tab goes on to quit, then round to the options.
input[options]='{screen = "slots", timeout = 120}, {wait = 2}, {key = "down"}, {key = "tab"}, {key = "tab"}, {key = "return"}, {wait = 4},'
input[map]="$to_map"
input[difficulty]="$(hud 1)"
input[level_select]="$(hud 1) {key = \"down\"}, {key = \"return\"}, {wait = 2},"
input[heroes]="$(hud 2)"
input[towers]="$(hud 3)"
input[powers]="$(hud 4)"
input[upgrades]="$(hud 5)"
input[achievements]="$(hud 6)"
input[encyclopedia]="$(hud 7)"
input[map_options]="$(hud 8)"
# Stages: straight from the switches, played by the automatic test player.
for s in 01 09 17; do
  input[stage$s]='{screen = "game", timeout = 120}, {wait = 150},'
  args[stage$s]="-level ${s#0} -auto"
done
input[pause]='{screen = "game", timeout = 120}, {wait = 20}, {key = "p"}, {wait = 1},'
args[pause]="-level 2"
input[victory]='{screen = "game", timeout = 120}, {wait = 600},'
args[victory]="-level 1 -auto"
# Nothing built and every wave called at once: the lives run out.
input[defeat]='{screen = "game", timeout = 120}, {wait = 5}, {key = "n", times = 20}, {wait = 400},'
args[defeat]="-level 2"
order=(start slots options map difficulty level_select heroes towers powers upgrades achievements encyclopedia
       map_options stage01 stage09 stage17 pause victory defeat)
[[ ${#only[@]} -gt 0 ]] && order=("${only[@]}")

failed=0
for name in "${order[@]}"; do
  [[ -n "${input[$name]:-}" ]] || { echo "screenshots: no shot $name" >&2; failed=1; continue; }
  home="$work/home.$name"
  mkdir -p "$home/.local/share/zq6"
  cat > "$home/.local/share/zq6/global.tbl" <<'TBL'
return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}
TBL
  printf 'return {\n    %s\n    {quit = true},\n}\n' "${input[$name]}" >"$work/$name.tbl"
  shot="$work/$name.png"
  # shellcheck disable=SC2086
  if ! HOME="$home" DISPLAY="$display" ALSOFT_DRIVERS=null ZQ6_INPUT_SCRIPT="$work/$name.tbl" \
      ZQ6_EXIT_AFTER_FRAMES=100000 ZQ6_SCREENSHOT="$shot" timeout 600 build/release/game/app/zq6 \
      ${args[$name]:-} -fps 10 -width 1024 -height 768 >"$work/$name.log" 2>&1 || [[ ! -s "$shot" ]]; then
    echo "screenshots: $name failed: $(tail -2 "$work/$name.log")" >&2
    failed=1
    continue
  fi
  if grep -q '^\[E\]' "$work/$name.log"; then
    echo "screenshots: $name logged errors: $(grep '^\[E\]' "$work/$name.log" | head -2)" >&2
    failed=1
  fi
  convert "$shot" -resize 640x "$out/screen_$name.png"
  echo "screenshots: $out/screen_$name.png"
done
exit $failed
