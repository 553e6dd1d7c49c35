#!/usr/bin/env bash
# Plays every stage that has level files, headless, in every mode it offers
# (a mode is offered when the stage has a wave file for it) and every
# difficulty, with the automatic test player (with lives and gold to spare,
# and again with the stage's own lives and gold), and with the stage's plan,
# and writes the table to docs/playtest.md. The plan also plays a few more seeds,
# so the lives it keeps by difficulty do not rest on one seed's luck. Two
# claims are checked and written with the table; a claim that does not hold
# makes the script fail after writing it:
#   - with its plan, a stage keeps as many lives or fewer (on the mean over
#     the seeds) from easy to impossible;
#   - in each mode and difficulty, the enemies' total hit points rise from
#     stage to stage in campaign, heroic and iron (blitz, tower rush, hero
#     party and the first-edition mode keep their own tuning: their figures
#     are written, not checked).
#   --quick   each stage once, campaign on normal with its plan (what CI runs);
#             fails unless every such run is won with no routine error
#   --out F   write the table to F instead of docs/playtest.md
#   --sim P   use the zq6-sim program P instead of building one
# ZQ_JOBS sets how many runs go at once (4 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
out=docs/playtest.md
sim=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --out) out=$2; shift ;;
    --sim) sim=$2; shift ;;
    *) echo "playtest: unknown switch $1" >&2; exit 2 ;;
  esac
  shift
done
jobs_max=${ZQ_JOBS:-4}

if [[ -z "$sim" ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "$jobs_max" --target zq6-sim >/dev/null
  sim=build/release/game/app/zq6-sim
fi

# The plan kept for a stage and mode: the mode's own, else (campaign, blitz
# and tower rush, which play the campaign's towers) the stage's; nothing when
# the mode has none. Hero party has its own plans: they choose its heroes.
find_plan() {
  local level=$1 mode=$2 f
  local names=("${level}_${mode}_plan.tbl" "${level}_${mode}.plan")
  [[ $mode == campaign || $mode == blitz || $mode == no_heroes ]] && names+=("${level}_win.plan" "${level}_plan.tbl")
  for f in "${names[@]}"; do
    [[ -f "game/stages/testdata/$f" ]] && { echo "game/stages/testdata/$f"; return 0; }
  done
  return 0
}

# One field of the runner's one-line report.
field() { sed -n "s/.*\"$1\":\([^,}]*\).*/\1/p" <<<"$2" | tr -d '"'; }

levels=()
for f in data/levels/level[0-9][0-9]_data.tbl; do
  [[ -e "$f" ]] && levels+=("$(basename "$f" _data.tbl)")
done
[[ ${#levels[@]} -gt 0 ]] || { echo "playtest: no stage has level files" >&2; exit 2; }

all_modes=(campaign heroic iron no_heroes extra_heroes blitz first_edition)
checked_modes=(campaign heroic iron)
diffs=(easy normal hard impossible)
seeds=(1 2 3 4 5)
if [[ $quick -eq 1 ]]; then diffs=(normal); seeds=(1); fi

# The modes a stage offers. Wave files name first-edition mode "zq1" and
# tower rush "no_hero"; the runner calls them first_edition and no_heroes.
modes_of() {
  local level=$1 m found=0
  for m in campaign heroic iron no_hero extra_heroes blitz zq1; do
    if compgen -G "data/waves/${level}_waves_${m}.*" >/dev/null || compgen -G "data/levels/${level}_waves_${m}.*" >/dev/null; then
      m=${m/zq1/first_edition}
      echo "${m/no_hero/no_heroes}"
      found=1
    fi
  done
  [[ $found -eq 1 ]] || echo campaign
}

# Every run goes into the background, at most jobs_max at once; its report
# lands in a file named after the run.
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
launch() {
  local key=$1
  shift
  while [[ $(jobs -rp | wc -l) -ge $jobs_max ]]; do wait -n || true; done
  ( "$sim" "$@" 2>/dev/null | tail -n 1 >"$runs/$key" || true ) &
}
report_of() { cat "$runs/$1" 2>/dev/null || true; }

# Every stage, mode and difficulty the table covers, with the mode's plan
# (none: "-"), one a line.
cases() {
  local level mode diff plan
  for level in "${levels[@]}"; do
    modes=($(modes_of "$level"))
    [[ $quick -eq 1 ]] && modes=(campaign)
    for mode in "${modes[@]}"; do
      plan=$(find_plan "$level" "$mode")
      for diff in "${diffs[@]}"; do echo "$level $mode $diff ${plan:--}"; done
    done
  done
}

while read -r level mode diff plan; do
  args=(--data data --level "$level" --mode "$mode" --difficulty "$diff" --report -)
  if [[ $plan != - ]]; then
    for seed in "${seeds[@]}"; do launch "$level.$mode.$diff.plan.$seed" "${args[@]}" --seed "$seed" --plan "$plan"; done
  fi
  if [[ $quick -eq 0 ]]; then
    launch "$level.$mode.$diff.auto.1" "${args[@]}" --seed 1 --auto
    launch "$level.$mode.$diff.auto_real.1" "${args[@]}" --seed 1 --auto-real
  fi
done < <(cases)
wait

rows=()
failed=0
while read -r level mode diff plan; do
  players=()
  [[ $plan != - ]] && players+=(plan)
  [[ $quick -eq 1 ]] || players+=(auto auto_real)
  [[ ${#players[@]} -gt 0 ]] || { echo "playtest: $level has no plan" >&2; failed=1; continue; }
  for player in "${players[@]}"; do
    report=$(report_of "$level.$mode.$diff.$player.1")
    outcome=$(field outcome "$report")
    [[ -n "$outcome" ]] || outcome=failed
    secs=$(field sim_seconds "$report")
    minutes=$(awk -v s="${secs:-0}" 'BEGIN { printf "%.1f", s / 60 }')
    errors=$(field errors "$report")
    rows+=("| $level | $mode | $diff | $player | $outcome | $(field stars "$report") | $(field lives "$report") | $(field gold "$report") | $(field enemies_killed "$report") | $minutes | ${errors:-?} | $(field enemies "$report") | $(field enemy_hp "$report") | $(field start_gold "$report") | $(field enemy_gold "$report") |")
    if [[ $quick -eq 1 && ( $outcome != victory || ${errors:-1} != 0 ) ]]; then
      echo "playtest: $level $mode $diff with its plan: $outcome, ${errors:-?} errors" >&2
      failed=1
    fi
  done
done < <(cases)

# The lives a plan keeps over the seeds, by difficulty, and whether they
# fall (or stay) from easy to impossible.
lives_rows=()
lives_broken=()
# What each stage puts up (from the automatic player's runs, which see every
# enemy of the stage), and whether its hit points rise from stage to stage.
hp_rows=()
hp_broken=()
if [[ $quick -eq 0 ]]; then
  for level in "${levels[@]}"; do
    for mode in $(modes_of "$level"); do
      plan=$(find_plan "$level" "$mode")
      [[ -n "$plan" ]] || continue
      row="| $level | $mode |"
      last=
      for diff in "${diffs[@]}"; do
        lives=()
        wins=0
        for seed in "${seeds[@]}"; do
          r=$(report_of "$level.$mode.$diff.plan.$seed")
          lives+=("$(field lives "$r")")
          [[ $(field outcome "$r") == victory ]] && wins=$((wins + 1))
        done
        mean=$(printf '%s\n' "${lives[@]}" | awk '{ s += $1; n++ } END { printf "%.1f", n ? s / n : 0 }')
        low=$(printf '%s\n' "${lives[@]}" | sort -n | head -n 1)
        high=$(printf '%s\n' "${lives[@]}" | sort -n | tail -n 1)
        row+=" $mean ($low-$high, $wins won) |"
        if [[ -n "$last" ]] && awk -v a="$mean" -v b="$last" 'BEGIN { exit !(a > b) }'; then
          lives_broken+=("$level $mode: $diff keeps $mean lives, more than the difficulty before it ($last)")
        fi
        last=$mean
      done
      lives_rows+=("$row")
    done
  done
  for mode in "${all_modes[@]}"; do
    declare -A last_hp=()
    for level in "${levels[@]}"; do
      # grep -q would stop reading early, and the writer's SIGPIPE fails the pipeline.
      modes_of "$level" | grep -x "$mode" >/dev/null || continue
      r=$(report_of "$level.$mode.normal.auto.1")
      row="| $mode | $level | $(field enemies "$r") | $(field start_gold "$r") | $(field enemy_gold "$r") |"
      for diff in "${diffs[@]}"; do
        r=$(report_of "$level.$mode.$diff.auto.1")
        hp=$(field enemy_hp "$r")
        hp=${hp:-0}
        gold=$(awk -v s="$(field start_gold "$r")" -v b="$(field enemy_gold "$r")" 'BEGIN { print s + b }')
        row+=" $hp ($(awk -v h="$hp" -v g="$gold" 'BEGIN { printf "%.1f", g ? h / g : 0 }')) |"
        if [[ " ${checked_modes[*]} " == *" $mode "* && -n "${last_hp[$diff]:-}" ]] && awk -v a="$hp" -v b="${last_hp[$diff]%% *}" 'BEGIN { exit !(a <= b) }'; then
          hp_broken+=("$mode $diff: $level puts up $hp hit points, no more than ${last_hp[$diff]#* } (${last_hp[$diff]%% *})")
        fi
        last_hp[$diff]="$hp $level"
      done
      hp_rows+=("$row")
    done
    unset last_hp
  done
fi

# The stages the automatic player wins with their own lives and gold, by
# mode and difficulty.
real_rows=()
if [[ $quick -eq 0 ]]; then
  for mode in "${all_modes[@]}"; do
    row="| $mode |"
    for diff in "${diffs[@]}"; do
      won=()
      for level in "${levels[@]}"; do
        modes_of "$level" | grep -x "$mode" >/dev/null || continue
        [[ $(field outcome "$(report_of "$level.$mode.$diff.auto_real.1")") == victory ]] && won+=("${level#level}")
      done
      row+=" ${#won[@]}: ${won[*]:--} |"
    done
    real_rows+=("$row")
  done
fi

claim() {
  local what=$1
  shift
  if [[ $# -eq 0 ]]; then
    echo "$what: holds."
  else
    echo "$what: does not hold:"
    echo
    printf -- '- %s\n' "$@"
  fi
}

{
  echo "# Playtest"
  echo
  echo "Written by \`bash scripts/playtest.sh\`: every stage with level files, headless, seed 1,"
  echo "in every mode it offers and every difficulty, with its plan and with the automatic test player."
  echo "A plan plays from a new slot as a player who spends what it has: its heroes' starting points on"
  echo "their trees (\`tree\`), and, where it helps, the ring skills of its level-4 towers (\`buy\`) once"
  echo "the gold for everything before them is spent; the gold the miners and items pay is counted."
  echo "The automatic player \`auto\` plays with lives and gold to spare (and sends enemies of its own);"
  echo "it shows that a stage plays to its end without errors, not how hard it is. \`auto_real\` is the same"
  echo "player with the stage's own starting lives and gold, no enemies of its own and no random sales"
  echo "(zq6-sim --auto-real). The last four columns are what the stage put up in the run:"
  echo "the enemies that entered it (also those spawned by others), their hit points, the starting gold"
  echo "and the bounties of those enemies."
  echo
  echo "| stage | mode | difficulty | player | outcome | stars | lives | gold | enemies killed | simulated minutes | errors | enemies | enemy hit points | starting gold | bounties |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  if [[ $quick -eq 0 ]]; then
    echo
    echo "## The automatic player with the stage's own lives and gold"
    echo
    echo "The stages \`auto_real\` wins, seed 1 (how many, then which):"
    echo
    echo "| mode | easy | normal | hard | impossible |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${real_rows[@]}"
    echo
    echo "## Lives by difficulty"
    echo
    echo "The plan plays the same orders on every difficulty, so the lives it keeps show how hard each"
    echo "difficulty is. Mean lives over seeds ${seeds[*]} (lowest-highest, runs won):"
    echo
    echo "| stage | mode | easy | normal | hard | impossible |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${lives_rows[@]}"
    echo
    claim "Lives fall or stay from easy to impossible" "${lives_broken[@]}"
    echo
    echo "## What each stage puts up"
    echo
    echo "From the automatic player's runs, seed 1. Enemies, starting gold and bounties on normal; then by"
    echo "difficulty the enemies' total hit points (in brackets: hit points per gold, starting gold and"
    echo "bounties together). Blitz, tower rush, hero party and the first-edition mode keep their own tuning;"
    echo "their figures are not checked."
    echo
    echo "| mode | stage | enemies | starting gold | bounties | easy | normal | hard | impossible |"
    echo "|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${hp_rows[@]}"
    echo
    claim "The enemies' hit points rise from stage to stage on every difficulty of ${checked_modes[*]}" "${hp_broken[@]}"
  fi
} >"$out"
n_runs=$(find "$runs" -type f | wc -l)
echo "playtest: ${#rows[@]} rows from $n_runs runs written to $out"
for broken in "${lives_broken[@]}" "${hp_broken[@]}"; do
  echo "playtest: $broken" >&2
  failed=1
done
exit $failed
