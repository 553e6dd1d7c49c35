#!/usr/bin/env bash
# Plays every stage headless with its plan and with the automatic test player,
# on normal and hard, and stage 8's boss fight, and keeps each run's report and
# log lines in a folder, one file per run. Two folders from two builds are the
# same when a change kept the game's behaviour.
#   sameplay.sh OUT            plays with the optimised zq6-sim, built if needed
#   sameplay.sh --sim P OUT    plays with the zq6-sim program P
#   --against DIR              compares OUT with DIR afterwards; fails on a difference
set -euo pipefail
cd "$(dirname "$0")/.."

sim=
against=
out=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sim) sim=$2; shift ;;
    --against) against=$2; shift ;;
    -*) echo "sameplay: unknown switch $1" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done
[[ -n "$out" ]] || { echo "sameplay: an output folder is needed" >&2; exit 2; }
if [[ -z "$sim" ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "$(nproc)" --target zq6-sim >/dev/null
  sim=build/release/game/app/zq6-sim
fi

rm -rf "$out"
mkdir -p "$out"
plans=(level01_plan.tbl level02_plan.tbl level03_win.plan level04_win.plan
       level05_win.plan level06_win.plan level07_win.plan level08_win.plan
       level09_win.plan level10_win.plan level11_win.plan)
# A run that fails still leaves its lines and exit code to compare.
play() {
  local key=$1
  shift
  local rc=0
  "$sim" --data data "$@" >"$out/$key" 2>&1 || rc=$?
  echo "exit $rc" >>"$out/$key"
}
for n in $(seq 1 ${#plans[@]}); do
  level=$(printf "level%02d" "$n")
  for d in normal hard; do
    play "$level.plan.$d" --level "$level" --difficulty "$d" --plan "game/stages/testdata/${plans[n - 1]}" &
    play "$level.auto.$d" --level "$level" --difficulty "$d" --auto &
  done
  wait
done
play level08.boss --level level08 --auto --skip-to-boss
# Stage 12: its plan named after its stage.
for d in normal hard; do
  play "level12.plan.$d" --level level12 --difficulty "$d" --plan game/stages/testdata/level12_win.plan &
  play "level12.auto.$d" --level level12 --difficulty "$d" --auto &
done
wait
# Stages 13 to 18: plans named after their stage.
for n in 13 14 15 16; do
  for d in normal hard; do
    play "level$n.plan.$d" --level "level$n" --difficulty "$d" --plan "game/stages/testdata/level${n}_win.plan" &
    play "level$n.auto.$d" --level "level$n" --difficulty "$d" --auto &
  done
  wait
done
# Stage 17.
for d in normal hard; do
  play "level17.plan.$d" --level level17 --difficulty "$d" --plan game/stages/testdata/level17_win.plan &
  play "level17.auto.$d" --level level17 --difficulty "$d" --auto &
done
wait
# Stage 18.
for d in normal hard; do
  play "level18.plan.$d" --level level18 --difficulty "$d" --plan game/stages/testdata/level18_win.plan &
  play "level18.auto.$d" --level level18 --difficulty "$d" --auto &
done
wait

if [[ -n "$against" ]]; then
  diff -r "$against" "$out"
  echo "sameplay: the same as $against"
fi
