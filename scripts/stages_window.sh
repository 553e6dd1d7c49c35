#!/usr/bin/env bash
# Plays stages in the window, each in every mode the level select offers for
# it (a mode is offered when the stage has a wave file for it), on normal,
# from a direct start (-level, -mode, -diff) with the automatic test player
# (-auto), each run in a fresh player home, under Xvfb. Writes the table
# stage | mode | outcome | error lines to DIR/stages.md and the logs beside
# it. Exits 0 only when no run logged an error line; a defeat or a stage that
# does not end in time is written in the table but is not an error.
# Arguments: [--no-build] to use the build/release tree as it is;
# [--stages "FIRST LAST"] (default "9 24"); [--out DIR] (default
# build/stages_window, emptied first). ZQ_JOBS: runs at once (default 4).
# ZQ_DISPLAY: an X display already running to play on (default: an Xvfb of
# its own). The run is counted at 4 frames a second: each frame steps the
# stage 7.5 ticks, within the 10 a frame may take, so the stage plays as at
# any frame rate with fewer frames to draw.
set -euo pipefail
build_arg= first=9 last=24 out=build/stages_window
while (($#)); do
  case $1 in
    --no-build) build_arg=--no-build ;;
    --stages) read -r first last <<<"$2"; shift ;;
    --out) out=$2; shift ;;
    *) echo "stages_window: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
flow_name=stages_window
source "$(dirname "$0")/flow/prologue.sh" $build_arg
jobs_max=${ZQ_JOBS:-4}
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The game's number for each mode, as the wave files name them.
declare -A mode_number=([campaign]=1 [heroic]=2 [iron]=3 [no_hero]=5 [extra_heroes]=6 [blitz]=7 [zq1]=8)
# Program seconds the automatic player gets to end a stage (the longest runs
# of the headless playtest end within the hour).
stage_limit=3600

cat >"$out/input.tbl" <<EOF
-- Made by scripts/stages_window.sh: the direct start's stage, played to its end.
return {
    {screen = "game", timeout = 120},
    {stage_end = "victory", timeout = $stage_limit},
    {wait = 3},
    {quit = true},
}
EOF

play() {  # stage mode
  local stage=$1 mode=$2 run="$out/level$1_$2" rc=0
  mkdir -p "$run/home/.local/share/zq6"
  # A player who has already answered the age and consent question.
  cat >"$run/home/.local/share/zq6/global.tbl" <<'TBL'
return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}
TBL
  HOME="$run/home" DISPLAY="$display" ALSOFT_DRIVERS=null ZQ6_INPUT_SCRIPT="$out/input.tbl" ZQ6_EXIT_AFTER_FRAMES=1000000 \
    ZQ6_SCREENSHOT="$run/last.png" timeout 2400 build/release/game/app/zq6 -level "$((10#$stage))" \
    -mode "${mode_number[$mode]}" -diff 2 -auto -fps 4 -width 1024 -height 768 >"$run/zq6.log" 2>&1 || rc=$?
  echo "$rc" >"$run/rc"
}

runs=()
pids=()
# Only the runs count: the script's own Xvfb is a background job too.
running() {
  local n=0 p
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
for ((s = first; s <= last; s++)); do
  stage=$(printf %02d "$s")
  for mode in campaign heroic iron no_hero extra_heroes blitz zq1; do
    compgen -G "data/levels/level${stage}_waves_${mode}.*" >/dev/null || compgen -G "data/waves/level${stage}_waves_${mode}.*" >/dev/null || continue
    while (($(running) >= jobs_max)); do wait -n || true; done
    play "$stage" "$mode" &
    pids+=($!)
    runs+=("$stage $mode")
  done
done
wait "${pids[@]}"

failed=0
{
  echo "| stage | mode | outcome | error lines |"
  echo "|---|---|---|---|"
  for r in "${runs[@]}"; do
    read -r stage mode <<<"$r"
    run="$out/level${stage}_$mode"
    log="$run/zq6.log"
    rc=$(cat "$run/rc")
    # The script's own line on a defeat is the outcome, not a fault.
    if grep -q 'input script: .*the stage ended in defeat' "$log"; then
      outcome=defeat
    elif grep -q 'input script: .*did not end in victory within' "$log"; then
      outcome="not ended in ${stage_limit} s"
    elif [[ $rc == 0 ]]; then
      outcome=victory
    elif [[ $rc == 124 ]]; then
      outcome="killed after 2400 s of wall time"
    else
      outcome="program ended with $rc"
    fi
    errors=$(grep '^\[E\]' "$log" | grep -v 'input script: .*\(ended in defeat\|did not end in victory within\)' | sort | uniq -c |
      sed 's/^ *//' | tr '\n' ';' | sed 's/;$//; s/;/; /g; s/|/\\|/g' || true)
    [[ -n $errors || $outcome == program* || $outcome == killed* ]] && failed=1
    echo "| $stage | $mode | $outcome | ${errors:-none} |"
  done
} >"$out/stages.md"
cat "$out/stages.md"
exit $failed
