#!/usr/bin/env bash
# Plays every stage that has level files, headless, in every mode it offers
# (a mode is offered when the stage has a wave file for it) and every
# difficulty, with the automatic test player and with the stage's plan, and
# writes the table to docs/playtest.md.
#   --quick   each stage once, campaign on normal with its plan (what CI runs);
#             fails unless every such run is won with no routine error
#   --out F   write the table to F instead of docs/playtest.md
#   --sim P   use the zq6-sim program P instead of building one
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

if [[ -z "$sim" ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "${ZQ_JOBS:-$(nproc)}" --target zq6-sim >/dev/null
  sim=build/release/game/app/zq6-sim
fi

# The plan kept for a stage and mode: the mode's own, else (campaign) the
# stage's; nothing when the mode has none.
find_plan() {
  local level=$1 mode=$2 f
  local names=("${level}_${mode}_plan.tbl" "${level}_${mode}.plan")
  [[ $mode == campaign ]] && names+=("${level}_win.plan" "${level}_plan.tbl")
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

rows=()
failed=0
for level in "${levels[@]}"; do
  modes=()
  # Wave files name first-edition mode "zq1"; the runner calls it first_edition.
  for m in campaign heroic iron zq1; do
    compgen -G "data/waves/${level}_waves_${m}.*" >/dev/null || compgen -G "data/levels/${level}_waves_${m}.*" >/dev/null &&
      modes+=("${m/zq1/first_edition}")
  done
  [[ ${#modes[@]} -gt 0 ]] || modes=(campaign)
  diffs=(easy normal hard impossible)
  if [[ $quick -eq 1 ]]; then modes=(campaign); diffs=(normal); fi
  for mode in "${modes[@]}"; do
    for diff in "${diffs[@]}"; do
      plan=$(find_plan "$level" "$mode")
      players=()
      [[ -n "$plan" ]] && players+=(plan)
      [[ $quick -eq 1 ]] || players+=(auto)
      [[ ${#players[@]} -gt 0 ]] || { echo "playtest: $level has no plan" >&2; failed=1; continue; }
      for player in "${players[@]}"; do
        args=(--data data --level "$level" --mode "$mode" --difficulty "$diff" --seed 1 --report -)
        if [[ $player == plan ]]; then args+=(--plan "$plan"); else args+=(--auto); fi
        report=$("$sim" "${args[@]}" 2>/dev/null | tail -n 1) || true
        outcome=$(field outcome "$report")
        [[ -n "$outcome" ]] || outcome=failed
        secs=$(field sim_seconds "$report")
        minutes=$(awk -v s="${secs:-0}" 'BEGIN { printf "%.1f", s / 60 }')
        errors=$(field errors "$report")
        rows+=("| $level | $mode | $diff | $player | $outcome | $(field stars "$report") | $(field lives "$report") | $(field gold "$report") | $(field enemies_killed "$report") | $minutes | ${errors:-?} |")
        if [[ $quick -eq 1 && ( $outcome != victory || ${errors:-1} != 0 ) ]]; then
          echo "playtest: $level $mode $diff with its plan: $outcome, ${errors:-?} errors" >&2
          failed=1
        fi
      done
    done
  done
done

{
  echo "# Playtest"
  echo
  echo "Written by \`bash scripts/playtest.sh\`: every stage with level files, headless, seed 1,"
  echo "in every mode it offers and every difficulty, with its plan and with the automatic test player."
  echo
  echo "| stage | mode | difficulty | player | outcome | stars | lives | gold | enemies killed | simulated minutes | errors |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >"$out"
echo "playtest: ${#rows[@]} runs written to $out"
exit $failed
