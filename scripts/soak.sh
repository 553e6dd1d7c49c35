#!/usr/bin/env bash
# The soak test (long; not part of CI): every stage with level files in every
# mode it offers, back to back in one process (zq6-soak), each for at least
# 30 simulated minutes with the automatic test player. A stage ends long
# before 30 minutes, so it is played again (a new seed each time) until its
# minutes are reached; endless mode is not used, since only some stages
# have it. The whole round is played twice in the one process: the stages
# differ in size, so memory rises over the first round as bigger stages
# load; a leak shows as a second round that ends higher than the first.
# Fails on any routine error, or when the second round's peak resident
# memory is more than ZQ_SOAK_GROWTH percent (default 5) above the first's.
# Arguments go to zq6-soak (--minutes M, --difficulty D); --no-build uses
# build/release as it is. The table goes to stdout and, with ZQ_SOAK_OUT,
# to that file.
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
args=()
for a in "$@"; do
  if [[ $a == --no-build ]]; then build=0; else args+=("$a"); fi
done
if [[ $build -eq 1 ]]; then
  bash scripts/setup.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON >/dev/null
  cmake --build build/release -j "${ZQ_JOBS:-$(nproc)}" --target zq6-soak >/dev/null
fi
levels=()
for f in data/levels/level[0-9][0-9]_data.tbl; do
  [[ -e "$f" ]] && levels+=(--level "$(basename "$f" _data.tbl)")
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
start=$(date +%s)
build/release/game/app/zq6-soak --data data "${args[@]}" "${levels[@]}" "${levels[@]}" | tee "$out" || rc=$?
n=$((${#levels[@]} / 2))
# Rows: stage mode runs minutes errors resident_kib peak_kib; the first
# round's rows are those before the second appearance of the first stage.
summary=$(awk -v first="${levels[1]}" '
  $1 ~ /^level/ {
    if ($1 == first && seen_other) round = 2
    if ($1 != first) seen_other = 1
    if (round == 0) round = 1
    peak[round] = $7; errors += $5; minutes += $4; runs += $3; rows++
  }
  END {
    g = peak[1] > 0 ? 100 * (peak[2] - peak[1]) / peak[1] : 0
    printf "%d stages and modes (two rounds), %d runs, %.0f simulated minutes, %d routine errors; peak resident memory %d KiB after round 1, %d KiB after round 2 (%+.1f %%)\n", rows, runs, minutes, errors, peak[1], peak[2], g
    print g
  }' "$out")
echo "$summary" | head -1
echo "soak: $n stages, wall time $(( $(date +%s) - start )) s"
if [[ -n "${ZQ_SOAK_OUT:-}" ]]; then
  { cat "$out"; echo "$summary" | head -1; } >"$ZQ_SOAK_OUT"
fi
growth=$(echo "$summary" | tail -1)
if awk -v g="$growth" -v lim="${ZQ_SOAK_GROWTH:-5}" 'BEGIN { exit !(g > lim) }'; then
  echo "soak: the second round ends ${growth}% above the first: memory is not flat" >&2
  rc=1
fi
exit $rc
