#!/usr/bin/env bash
# A new player's first start by the keyboard alone, played by zq6 from
# scripts/flow/menus_first_start.tbl under Xvfb (the age gate, every page of
# the options with a change on each that has one, German and back, a new
# resolution, a key rebound in stage 1, the map's options by Escape and its
# advanced settings, the map's main menu, the credits), then a second start
# on the same home (scripts/flow/menus_restart.tbl: the options, the map's
# advanced settings and stage 1's keys looked at again). Exits 0 only when both
# runs ended well, logged no error, the settings file keeps every change and
# the second start draws in the saved size and language.
# It plays on an Xvfb display of 1280 x 800 of its own (ZQ_DISPLAY: one
# already running, of that size), so the video page lists the same sizes on
# any machine and the same keys reach the same rows.
# Arguments: [--no-build] (first) to use the build/release tree as it is;
# [--pictures] to retake instead docs/screenshots' pictures of the menus:
# the languages (scripts/flow/menus_languages.tbl and a stage's HUD, each
# language from the desktop's LANG on a fresh home) and stage 1's options
# (scripts/flow/menus_stage_options.tbl).
# ZQ_FLOW_SHOTS: a folder to keep the screenshots in (default: removed).
set -euo pipefail
flow_name="menus flow" flow_screen=1280x800x24
pictures=0
for a in "$@"; do [[ $a == --pictures ]] && pictures=1; done
source "$(dirname "$0")/flow/prologue.sh"
shots=${ZQ_FLOW_SHOTS:-$work/shots}
mkdir -p "$shots"
# One start on the shared home; counted frames at 10 a second, no sleeping.
play() {
  local name=$1
  shift
  sed "s|SHOTS|$shots|g" "scripts/flow/$name.tbl" > "$work/$name.tbl"
  local rc=0
  HOME="$work/home" XDG_DATA_HOME="$work/home" DISPLAY="$display" ALSOFT_DRIVERS=null LANG=C \
    ZQ6_INPUT_SCRIPT="$work/$name.tbl" ZQ6_EXIT_AFTER_FRAMES=100000 \
    timeout 900 build/release/game/app/zq6 -fps 10 "$@" > "$work/$name.log" 2>&1 || rc=$?
  (( rc == 0 )) || { tail -20 "$work/$name.log" >&2; fail "$name: zq6 ended with $rc"; }
  no_error_lines "$work/$name.log" "$name"
}
if (( pictures )); then
  # LANG of the desktop, the code of the texts, the pictures kept.
  for row in "en_US.UTF-8 en list" "de_DE.UTF-8 de list,options" "fr_FR.UTF-8 fr game" "ru_RU.UTF-8 ru game" \
    "ja_JP.UTF-8 ja list,game" "zh_CN.UTF-8 zh-Hans game"; do
    read -r lang code kept <<< "$row"
    home="$work/home_$code"
    # A player who has answered the age gate already.
    mkdir -p "$home/zq6"
    echo 'return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}' \
      > "$home/zq6/global.tbl"
    sed "s|SHOTS|$shots|g; s|LANG|$code|g" scripts/flow/menus_languages.tbl > "$work/languages.tbl"
    run() {
      HOME="$home" XDG_DATA_HOME="$home" DISPLAY="$display" ALSOFT_DRIVERS=null LANG=$lang \
        timeout 600 build/release/game/app/zq6 -fps 10 "$@" > "$work/$code.log" 2>&1 ||
        { tail -20 "$work/$code.log" >&2; fail "$code: zq6 ended with an error"; }
      no_error_lines "$work/$code.log" "$code"
      grep -q "main: texts in $code" "$work/$code.log" || fail "$lang did not show the $code texts"
    }
    ZQ6_INPUT_SCRIPT="$work/languages.tbl" ZQ6_EXIT_AFTER_FRAMES=100000 run -width 1024 -height 768
    [[ $kept == *list* ]] && cp "$shots/${code}_languages.png" "docs/screenshots/languages_list_$code.png"
    [[ $kept == *options* ]] && cp "$shots/${code}_options.png" "docs/screenshots/language_${code}_options.png"
    if [[ $kept == *game* ]]; then
      ZQ6_SCREENSHOT="$shots/${code}_hud.png" ZQ6_EXIT_AFTER_FRAMES=600 run -width 1024 -height 768 -level 1
      # The start, the options and the stage side by side, each at half size.
      convert "$shots/${code}_start.png" "$shots/${code}_options.png" "$shots/${code}_hud.png" -resize 512x384 +append \
        "docs/screenshots/language_${code%-*}.png"
    fi
    if [[ $code == en ]]; then
      sed "s|SHOTS|$shots|g" scripts/flow/menus_stage_options.tbl > "$work/stage_options.tbl"
      ZQ6_INPUT_SCRIPT="$work/stage_options.tbl" ZQ6_EXIT_AFTER_FRAMES=100000 run -width 1280 -height 720 -level 1
      cp "$shots"/options_{general,gamepad,keyboard,video}.png docs/screenshots/
    fi
  done
  echo "menus flow: the pictures of the menus and the languages are in docs/screenshots"
  exit 0
fi
play menus_first_start -width 1024 -height 768
settings="$work/home/zq6/settings.tbl"
[[ -f $settings ]] || fail "no settings file was written"
for kept in 'volume_music=0.8' 'locale="en"' 'key_prev_hero="k"' 'joy_pointer_accel=' 'adv_hide_buy_av=false' 'width=' 'height='; do
  grep -qF "$kept" "$settings" || fail "the settings file lacks $kept: $(cat "$settings")"
done
grep -q 'privacy_policy_token' "$work/home/zq6/global.tbl" || fail "the age gate's answer was not kept"
# The second start takes the window's size from the settings.
play menus_restart
grep -q 'main: texts in en' "$work/menus_restart.log" || fail "the second start is not in English"
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$shots/restart_start.png")
saved=$(grep -o 'width=[0-9]*' "$settings" | cut -d= -f2)x$(grep -o 'height=[0-9]*' "$settings" | cut -d= -f2)
[[ $saved == 1280x800 ]] || fail "the settings keep $saved, not the 1280x800 chosen"
[[ $size == "$saved" ]] || fail "the second start draws at $size, not the saved $saved"
echo "menus flow: the first start's changes hold at the second ($size drawn, English, music 0.8, K for the previous hero)"
