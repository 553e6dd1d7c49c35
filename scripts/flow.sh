#!/usr/bin/env bash
# A new player's first stage, played by zq6 from an input file under Xvfb:
# start screen, new slot, map, stage 1's level select, stage 1 won by the
# automatic test player, its chapter's comic, back on the map. Exits 0 only
# when the program ended well, logged no error and the slot records stage 1
# with its stars.
# Arguments: [--no-build] to use the build/release tree as it is. ZQ_FLOW_SHOT:
# a PNG file for the last frame (the map after the victory). ZQ_DISPLAY: an
# X display already running to play on (default: an Xvfb of its own).
set -euo pipefail
flow_name=flow flow_screen=1280x900x24
source "$(dirname "$0")/flow/prologue.sh"
# A fresh player who has already answered the age and consent question.
mkdir -p "$work/home/.local/share/zq6"
cat > "$work/home/.local/share/zq6/global.tbl" <<'TBL'
return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}
TBL
# A counted run at 10 frames a second: three simulation ticks a frame, no
# sleeping, the same steps on any machine.
rc=0
HOME="$work/home" DISPLAY="$display" ALSOFT_DRIVERS=null ZQ6_INPUT_SCRIPT=scripts/flow/first_stage.tbl \
  ZQ6_EXIT_AFTER_FRAMES=100000 ZQ6_SCREENSHOT="${ZQ_FLOW_SHOT:-$work/map.png}" timeout 900 build/release/game/app/zq6 -auto -fps 10 -width 1024 -height 768 \
  > "$work/zq6.log" 2>&1 || rc=$?
slot="$work/home/.local/share/zq6/slot_1.tbl"
(( rc == 0 )) || { tail -20 "$work/zq6.log" >&2; fail "zq6 ended with $rc"; }
no_error_lines "$work/zq6.log"
[[ -f "$slot" ]] || fail "no slot was written"
# The slot's stage records: the first holds the stars the victory gave.
stars=$(grep -o 'levels={{[^}]*stars=[0-9]' "$slot" | grep -o '[0-9]$' || true)
[[ -n "$stars" && "$stars" -ge 1 ]] || fail "the slot records no stars for stage 1: $(grep -o 'levels={[^}]*}' "$slot")"
echo "flow: stage 1 won from the start screen with $stars stars"
