#!/usr/bin/env bash
# The whole campaign, played by zq6 from input files under Xvfb with the
# keyboard and the pad alone: a new slot, all 24 stages in order from the
# map's flags (won by the automatic test player, -auto), every chapter end
# screen and the credits, each star reward card claimed as it appears,
# every room of the map's HUD opened and left, one stage in each mode the
# level select offers; the program is started again after each chapter and
# continues the slot from the start screen. The plays are the table
# scripts/campaign/plays.txt; the input files are made from it.
#
# Exits 0 only when every run ended well, no error line was logged, every
# reward card left the screen when claimed and the slot holds every stage
# (and mode) played as won.
#
# Arguments: [--no-build] to use the build/release tree as it is; [--short]
# for CI's part: a new slot to stage 3, with the first reward card claimed;
# [--out DIR] for the logs, input files and screenshots (default
# build/campaign, emptied first); [--table FILE] for another table of plays
# than scripts/campaign/plays.txt. ZQ_DISPLAY: an X display already running
# to play on (default: an Xvfb of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
build=1 short=0 out=build/campaign table=scripts/campaign/plays.txt
while (($#)); do
  case $1 in
    --no-build) build=0 ;;
    --short) short=1 ;;
    --out) out=$2; shift ;;
    --table) table=$2; shift ;;
    *) echo "campaign: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if ((build)); then
  bash scripts/build_game.sh
fi
rm -rf "$out"
mkdir -p "$out/input"
out=$(cd "$out" && pwd)
home="$out/home"
# A fresh player who has already answered the age and consent question.
mkdir -p "$home/.local/share/zq6"
cat > "$home/.local/share/zq6/global.tbl" <<'TBL'
return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}
TBL
slot="$home/.local/share/zq6/slot_1.tbl"

# ---- The input files, from the table --------------------------------------

declare -A toggle_number toggle_left
while read -r word mode number left; do
  [[ $word == toggle ]] || continue
  toggle_number[$mode]=$number
  toggle_left[$mode]=$left
done < "$table"
toggle_number[campaign]=1
# The stars each star reward needs; the automatic player wins a stage's
# three, and the first win of a stage in each mode the game settings count
# gives one more.
mapfile -t reward_stars < <(grep -o 'stars = [0-9]*' data/progression_rewards.tbl | grep -o '[0-9]*$')
counting=" "
for name in $(grep -o 'star_counting_modes = {[^}]*}' data/game_settings.tbl | grep -o 'GAME_MODE_[A-Z0-9_]*'); do
  counting+="$(grep -o "$name = [0-9]*" framework/core/constants.hpp | grep -o '[0-9]*$') "
done
declare -A mode_won=()
# Which flags the map shows: stage 1, then each campaign win opens the next
# stage of its range; stage 8 opens 19, stage 13 opens 22.
ranges=("1 18" "19 21" "22 24")
declare -A opens_range=([8]=19 [13]=22)
declare -A open=([1]=1) won=()
stars=0
flag_rank() {  # the flag's place in the focus order: open flags by stage
  local s n=0
  for s in "${!open[@]}"; do ((s <= $1)) && ((++n)); done
  echo "$n"
}
open_after_win() {
  local r first last
  for r in "${ranges[@]}"; do
    read -r first last <<< "$r"
    (($1 >= first && $1 < last)) && open[$(($1 + 1))]=1
  done
  [[ -n ${opens_range[$1]:-} ]] && open[${opens_range[$1]}]=1
  return 0
}

run=0 file="" asked=0
declare -a run_plays=()  # per run: "stage mode" lines
new_run() {
  run=$((run + 1))
  file="$out/input/run_$(printf %02d "$run").tbl"
  run_plays[$run]=""
  cat > "$file" <<EOF
-- Made by scripts/campaign.sh from scripts/campaign/plays.txt: run $run.
return {
    {screen = "slots", timeout = 120},
    {wait = 2},
    {key = "down"}, {key = "return"},   -- START
    {wait = 2},
    {key = "down"}, {key = "return"},   -- the first slot: NEW GAME, then CONTINUE
    {screen = "map", timeout = 120},
    {wait = 4},
EOF
}
end_run() {
  printf '    {wait = 2},\n    {quit = true},\n}\n' >> "$file"
}
emit() { printf '    %s\n' "$@" >> "$file"; }

play() {  # stage mode end_screen
  local s=$1 mode=$2 end=$3 rank
  rank=$(flag_rank "$s")
  emit "-- stage $s, $mode" \
    "{shot = \"$out/map_before_${s}_$mode.png\"}," \
    "{key = \"tab\", times = $rank}, {key = \"return\"},   -- its flag" \
    "{wait = 2},"
  if ((!asked)); then
    emit "{key = \"down\"}, {key = \"return\"},   -- the difficulty, asked once: NORMAL" "{wait = 2},"
    asked=1
  fi
  if [[ $mode != campaign ]]; then
    emit "{key = \"down\"}, {key = \"up\", times = 2}, {key = \"left\", times = ${toggle_left[$mode]}}, {key = \"return\"},   -- its toggle" \
      "{wait = 1.5},"
  fi
  # Hero party and first edition show their team between the toggles and
  # FIGHT, a row the focus passes on its way down.
  local downs=1
  [[ $mode == hero_party || $mode == first_edition ]] && downs=2
  emit "{key = \"down\", times = $downs}, {key = \"return\"},   -- FIGHT!" \
    "{screen = \"game\", timeout = 120}," \
    "{stage_end = \"victory\", timeout = 3600},   -- the automatic player wins it" \
    "{wait = 10},   -- the victory's panel, past an achievement's notice" \
    "{shot = \"$out/victory_${s}_$mode.png\"}," \
    "{key = \"down\"}, {key = \"return\"},   -- the victory's continue"
  if [[ $end != - ]]; then
    emit "{screen = \"$end\", timeout = 120},   -- the chapter's end: comics, credits" \
      "{wait = 3}," \
      "{shot = \"$out/chapter_$(printf %02d "$s").png\"}," \
      "{screen = \"map\", timeout = 1200},"
  else
    emit "{screen = \"map\", timeout = 120},"
  fi
  emit "{wait = 12},   -- the stars, the new path and flag"
  local before=$stars r number=${toggle_number[$mode]}
  if [[ $mode == campaign && -z ${won[$s]:-} ]]; then
    won[$s]=1
    open_after_win "$s"
    stars=$((stars + 3))
  elif [[ $counting == *" $number "* && -z ${mode_won[$s.$number]:-} ]]; then
    mode_won[$s.$number]=1
    stars=$((stars + 1))
  fi
  if ((stars > before)); then
    for r in "${reward_stars[@]}"; do
      if ((before < r && stars >= r)); then
        emit "-- the star reward card of $r stars: A claims it once it asks for a tap, and it goes" \
          "{wait = 6}," \
          "{shot = \"$out/card_${r}_shown.png\"}," \
          "{pad = \"a\"}," \
          "{wait = 3}," \
          "{shot = \"$out/card_${r}_claimed.png\"},"
        echo "$run $r" >> "$out/input/cards"
      fi
    done
  fi
  run_plays[$run]+="$s $mode"$'\n'
}

tutorial() {  # the tower room's, after the first win: return walks it
  emit "-- the tower room's tutorial: its button, its steps, then out" \
    "{key = \"return\"}, {wait = 2}," \
    "{key = \"return\"}, {wait = 2}," "{key = \"return\"}, {wait = 2}," "{key = \"return\"}, {wait = 2}," \
    "{key = \"return\"}, {wait = 2}," "{key = \"return\"}, {wait = 2}," "{key = \"return\"}, {wait = 2}," \
    "{key = \"escape\"}, {wait = 2},   -- the upgrades" \
    "{key = \"escape\"}, {wait = 2},   -- the tower room"
}

rooms() {  # the HUD's rooms after the flags, by keys and by the pad in turn
  local flags=${#open[@]} k
  local names=(heroes towers powers upgrades achievements encyclopedia options "star rewards")
  emit "-- every room of the map's HUD, opened and left" "{shot = \"$out/rooms_${run}_before.png\"},"
  for k in 1 2 3 4 5 6 7 8; do
    if ((k % 2)); then
      emit "{key = \"tab\", times = $((flags + k))}, {key = \"return\"}, {wait = 2}, {shot = \"$out/room_${run}_$k.png\"}, {key = \"escape\"}, {wait = 2},   -- ${names[k - 1]}"
    else
      # The shoulders step flag to flag and stop at the last; the last step onto the room's button is theirs.
      emit "{key = \"tab\", times = $((flags + k - 1))}, {pad = \"rightshoulder\"}, {pad = \"a\"}, {wait = 2}, {shot = \"$out/room_${run}_$k.png\"}, {pad = \"b\"}, {wait = 2},   -- ${names[k - 1]}"
    fi
  done
  emit "{wait = 2}," "{shot = \"$out/rooms_${run}_after.png\"},"
}

new_run
while read -r s mode end then; do
  [[ $s =~ ^[0-9]+$ ]] || continue
  if ((short)) && { ((s > 3)) || [[ $mode != campaign ]]; }; then continue; fi
  play "$s" "$mode" "$end"
  case $then in
    tutorial) tutorial ;;
    rooms) ((short)) || rooms ;;
  esac
  if [[ $end != - ]]; then
    end_run
    new_run
  fi
done < "$table"
end_run

# ---- The runs --------------------------------------------------------------

if [[ -n ${ZQ_DISPLAY:-} ]]; then
  display=$ZQ_DISPLAY
else
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  sleep 1
fi
fail() {
  echo "campaign: $*" >&2
  exit 1
}
# The slot's stage records, one line each: the stage, the modes won
# (comma-separated numbers, - for none) and its stars.
records() {
  build/release/game/app/zq6-data print "$slot" | awk '
    function put() { print n, (modes == "" ? "-" : substr(modes, 2)), stars }
    /^    levels = \{/ { inside = 1; n = 0; next }
    inside && /^    \}/ { inside = 0 }
    !inside { next }
    /^        (\[[0-9]+\] = )?\{/ {
      n = match($0, /\[[0-9]+\]/) ? substr($0, RSTART + 1, RLENGTH - 2) + 0 : n + 1
      modes = ""; stars = 0; pos = 0
      if ($0 ~ /\{\},?$/) put()
      next
    }
    /^            / {
      line = $0; gsub(/[ ,]/, "", line)
      if (line ~ /^stars=/) { stars = substr(line, 7) + 0 }
      else if (line ~ /^\[[0-9]+\]=/) { split(line, kv, "="); gsub(/[][]/, "", kv[1]); modes = modes "," kv[1] }
      else { pos++; modes = modes "," pos }
      next
    }
    /^        \}/ { put() }'
}
# Whether the records hold stage $1 won in mode number $2.
won_in() { awk -v s="$1" -v m="$2" '$1 == s && ("," $2 ",") ~ ("," m ",") { found = 1 } END { exit !found }' <<< "$recs"; }
started=$SECONDS
problems=()
echo "campaign: the input files, logs and shots in $out"
for ((r = 1; r <= run; ++r)); do
  f="$out/input/run_$(printf %02d "$r").tbl"
  log="$out/run_$(printf %02d "$r").log"
  [[ -n ${run_plays[$r]} ]] || continue
  # Each line of the log with the run's second it came at, so each victory
  # gives its stage's time.
  t0=$SECONDS
  set +e
  HOME="$home" DISPLAY="$display" ALSOFT_DRIVERS=null ZQ6_INPUT_SCRIPT="$f" ZQ6_EXIT_AFTER_FRAMES=10000000 \
    ZQ6_SCREENSHOT="$out/run_$(printf %02d "$r")_last.png" timeout 7200 \
    build/release/game/app/zq6 -auto -fps 10 -width 1280 -height 800 2>&1 |
    while IFS= read -r line; do printf '%s %s\n' $((SECONDS - t0)) "$line"; done > "$log"
  rc=${PIPESTATUS[0]}
  set -e
  recs=$(records)
  mapfile -t victories < <(grep -F '++++ VICTORY ++++' "$log" | cut -d' ' -f1)
  i=0 last=0 lost=""
  while read -r s mode; do
    [[ -n $s ]] || continue
    rec=$(awk -v s="$s" '$1 == s' <<< "$recs")
    result="not won"
    if won_in "$s" "${toggle_number[$mode]}"; then result=won; fi
    t=${victories[$i]:-}
    if [[ -n $t ]]; then took="$((t - last)) s"; last=$t; else took="-"; fi
    printf 'campaign: run %2d  stage %2d  %-13s %-7s stars %s  %s\n' "$r" "$s" "$mode" "$result" "${rec##* }" "$took"
    i=$((i + 1))
    [[ $result == won || -n $lost ]] || lost="stage $s was not won in $mode"
  done <<< "${run_plays[$r]}"
  # A claimed card leaves the map: the frame after the claim differs from
  # the one showing the card in far more than the map's own small movements.
  while read -r in_run c; do
    [[ $in_run == "$r" && -f $out/card_${c}_claimed.png ]] || continue
    changed=$(compare -metric AE -fuzz 10% "$out/card_${c}_shown.png" "$out/card_${c}_claimed.png" null: 2>&1 || true)
    ((${changed%%.*} > 1280 * 800 / 10)) || fail "the star reward card of $c stars stayed on the map after A ($changed pixels changed)"
    echo "campaign: the star reward card of $c stars claimed and gone ($changed pixels changed)"
  done < <(cat "$out/input/cards" 2>/dev/null)
  # Every room left: the map looks as it did before the first one opened.
  if [[ -f $out/rooms_${r}_after.png ]]; then
    changed=$(compare -metric AE -fuzz 10% "$out/rooms_${r}_before.png" "$out/rooms_${r}_after.png" null: 2>&1 || true)
    ((${changed%%.*} < 1280 * 800 / 10)) || fail "a room stayed on the map after its way back ($changed pixels changed; room_${r}_N.png in $out)"
    echo "campaign: every room of the HUD opened and left ($changed pixels changed)"
  fi
  ((rc == 0)) || fail "run $r ended with $rc: $(grep -h 'input script' "$log" | tail -1 | cut -d' ' -f2-) ($log)"
  # Errors and lost plays fail the campaign at its end: the runs after them
  # still show how far the rest plays.
  if grep -q '^[0-9]* \[E\]' "$log"; then
    problems+=("run $r logged errors: $(grep '^[0-9]* \[E\]' "$log" | head -3 | cut -d' ' -f2- | tr '\n' ' ')")
  fi
  [[ -z $lost ]] || problems+=("$lost (run $r: $log)")
done
recs=$(records)
((${#problems[@]} == 0)) || fail "$(printf '%s\n' "${problems[@]}")"
if ((!short)); then
  for s in $(seq 1 24); do
    won_in "$s" 1 || fail "stage $s is not won in the slot"
  done
  echo "campaign: all 24 stages won, in $((SECONDS - started)) s"
else
  echo "campaign: stages 1 to 3 won, in $((SECONDS - started)) s"
fi
