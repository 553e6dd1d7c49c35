#!/usr/bin/env bash
# Every speed and memory figure of the game, measured on one core (a window
# run: the game on one, its own Xvfb on the next), in rounds, and written as
# the table of docs/performance.md. With --against REV a second build of
# that revision (in a temporary worktree) is measured in the same rounds,
# alternating with this one, so the two columns share the machine's load.
#   --against REV  also measure REV
#   --rounds N     rounds (default 3); each figure is each round's best, and
#                  the table gives the range over the rounds
#   --core N       the core (default 10; the window runs use N and N+1)
#   --frames N     counted frames of each window run (default 1500)
#   --no-build     use the build trees as they are
#   --out FILE     where the table goes (default docs/performance.md)
#   --note TEXT    a sentence on the machine's state during the run (what
#                  else it was running), printed above the table
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

against=
rounds=3
core=10
frames=1500
build=1
out=docs/performance.md
note_text=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --against) against=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --core) core=$2; shift ;;
    --frames) frames=$2; shift ;;
    --no-build) build=0 ;;
    --out) out=$2; shift ;;
    --note) note_text=$2; shift ;;
    *) echo "perf: unknown switch $1" >&2; exit 2 ;;
  esac
  shift
done
for tool in taskset Xvfb /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "perf: needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb=
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null || true
  if [[ -n "$against" && -d "$work/against" ]]; then git -C "$root" worktree remove --force "$work/against" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

build_tree() {  # checkout folder
  # The floor program exists from the revision that dumps a frame's calls on.
  local floor=
  [[ -f "$1/bench/frame_floor.cpp" ]] && floor=frame_floor
  (cd "$1" && export CCACHE_BASEDIR=$1 CCACHE_NOHASHDIR=1 &&
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_BENCH=ON -DZQ_PCH=ON >/dev/null &&
    cmake --build build/release -j "${ZQ_JOBS:-4}" --target zq6 zq6-sim zq6-data zq_bench $floor >/dev/null)
}

trees=("$root")
names=("this ($(git rev-parse --short HEAD))")
if [[ -n "$against" ]]; then
  git worktree add --detach "$work/against" "$against" >/dev/null 2>&1
  trees+=("$work/against")
  names+=("$against")
fi
if [[ $build -eq 1 ]]; then
  for t in "${trees[@]}"; do build_tree "$t"; done
fi

display=:${ZQ_XVFB_DISPLAY:-$((90 + RANDOM % 400))}
taskset -c $((core + 1)) Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
home() {  # a player who has answered the age and consent question
  local h
  h=$(mktemp -d -p "$work")
  mkdir -p "$h/.local/share/zq6" "$h/zq6"
  local token='return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}'
  echo "$token" >"$h/.local/share/zq6/global.tbl"
  echo "$token" >"$h/zq6/global.tbl"
  echo "$h"
}

# Results: one line "tree figure value" per measurement, in $work/results.
note() { echo "$1 $2 $3" >>"$work/results"; }

# Benchmarks: their real time, in the unit the table gives (us or ms).
benches='BM_VersusJsonCompact|BM_ReadLiteralCompact|BM_VersusJsonMultiLine|BM_ReadLiteralMultiLine|BM_GameCreate/bullet_arrow_archers|BM_GameCreate/damage|BM_GameCrowdedTick|BM_GameStageLoad|BM_GameStage8Whole|BM_RenderTickStanding/1|BM_RenderBatchCrowdedFrame'
run_benches() {  # tree index
  local t=${trees[$1]}
  # CPU time, not wall time: on a shared machine a pinned core is still
  # lent to others now and then.
  (cd "$t" && taskset -c "$core" build/release/bench/zq_bench --benchmark_filter="^($benches)" \
    --benchmark_format=json 2>/dev/null || true) | python3 -c '
import json, re, sys
i = sys.argv[1]
try:
    runs = json.load(sys.stdin)["benchmarks"]
except ValueError:
    runs = []
scale = {"ns": 0.001, "us": 1, "ms": 1000, "s": 1e6}
for r in runs:
    if r.get("error_occurred") or r.get("run_type") == "aggregate":
        continue
    name = re.sub(r"/iterations:[0-9]+", "", r["name"])
    print(i, name, r["cpu_time"] * scale[r["time_unit"]])
' "$1" >>"$work/results"
}

# Whole stages headless with their plans: wall seconds and peak resident MiB.
run_stages() {
  local t=${trees[$1]} level s
  for level in 08 18 24; do
    s=$( (cd "$t" && /usr/bin/time -f "%e %M" taskset -c "$core" build/release/game/app/zq6-sim --data data \
      --level "level$level" --difficulty normal --plan "game/stages/testdata/level${level}_win.plan" \
      --report /dev/null 2>&1 >/dev/null || true) | tail -1)
    note "$1" "stage${level}_s" "${s% *}"
    note "$1" "stage${level}_peak" "$(awk -v k="${s#* }" 'BEGIN { print k / 1024 }')"
  done
}

# Start to the first frame at the menu and of stage 8 (off-screen, software
# renderer), best of five, and the resident memory at the menu.
run_start() {
  local t=${trees[$1]} i a b best_menu=1e9 best_stage=1e9 peak h
  for ((i = 0; i < 5; i++)); do
    h=$(home)
    a=$(date +%s%N)
    (cd "$t" && HOME=$h XDG_DATA_HOME=$h ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen SDL_VIDEO_EGL_DRIVER=none.so \
      ZQ6_RENDERER=software ZQ6_EXIT_AFTER_FRAMES=1 taskset -c "$core" build/release/game/app/zq6 >/dev/null 2>&1) || true
    b=$(date +%s%N)
    best_menu=$(awk -v x="$best_menu" -v y="$(((b - a) / 1000000))" 'BEGIN { print (y < x ? y : x) }')
    a=$(date +%s%N)
    (cd "$t" && HOME=$h XDG_DATA_HOME=$h ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen SDL_VIDEO_EGL_DRIVER=none.so \
      ZQ6_RENDERER=software ZQ6_EXIT_AFTER_FRAMES=1 taskset -c "$core" build/release/game/app/zq6 -level 8 \
      >/dev/null 2>&1) || true
    b=$(date +%s%N)
    best_stage=$(awk -v x="$best_stage" -v y="$(((b - a) / 1000000))" 'BEGIN { print (y < x ? y : x) }')
  done
  note "$1" start_ms "$best_menu"
  note "$1" stage8_load_ms "$((best_stage - best_menu))"
  h=$(home)
  peak=$( (cd "$t" && HOME=$h XDG_DATA_HOME=$h ALSOFT_DRIVERS=null SDL_VIDEODRIVER=offscreen SDL_VIDEO_EGL_DRIVER=none.so \
    ZQ6_RENDERER=software ZQ6_EXIT_AFTER_FRAMES=1 /usr/bin/time -f "%M" build/release/game/app/zq6 2>&1 >/dev/null || true) |
    tail -1)
  note "$1" menu_peak "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
}

# The busiest 100 frames (mean) of stages 8, 18 and 24 with the software
# renderer in a 1024x768 window, played by the automatic player at 10 frames
# a second (three ticks a frame, the same steps on any machine). Then the
# floor of that moment: the run is played again through those 100 frames, the
# game dumps the SDL calls of the one that asks SDL to fill the most pixels
# (ZQ6_DUMP_DRAWS, a span of frames), and the floor program
# (bench/frame_floor: SDL alone, the same window and renderer settings)
# replays them; its median beside the game's mean gives how much the game
# costs over what it asks SDL to draw.
run_frames() {
  local t=${trees[$1]} level h times window span dump floor
  for level in 8 18 24; do
    h=$(home)
    times="$work/times.$1.$level"
    : >"$times"
    (cd "$t" && HOME=$h DISPLAY=$display SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null ZQ6_RENDERER=software \
      ZQ6_EXIT_AFTER_FRAMES=$frames ZQ6_FRAME_TIMES=$times taskset -c "$core" timeout 900 \
      build/release/game/app/zq6 -level "$level" -auto -fps 10 -width 1024 -height 768 >/dev/null 2>&1) || true
    # The mean of the 100 frames in a row whose mean is highest, and their span.
    window=$(awk -v w=100 '{ t[NR] = $1 } END {
      s = 0; best = 0; to = 0
      for (i = 1; i <= NR; i++) { s += t[i]; if (i > w) s -= t[i - w]; if (i >= w && s > best) { best = s; to = i } }
      if (NR < w) { print 0, 0; exit }
      print best / w, to - w + 1 "-" to }' "$times")
    note "$1" "frame${level}_ms" "${window% *}"
    span=${window#* }
    [[ -x "$t/build/release/bench/frame_floor" && $span != 0 ]] || continue
    h=$(home)
    dump="$work/draws.$1.$level"
    (cd "$t" && HOME=$h DISPLAY=$display SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null ZQ6_RENDERER=software \
      ZQ6_EXIT_AFTER_FRAMES=${span#*-} ZQ6_DUMP_DRAWS="$span:$dump" taskset -c "$core" timeout 900 \
      build/release/game/app/zq6 -level "$level" -auto -fps 10 -width 1024 -height 768 >/dev/null 2>&1) || true
    [[ -s "$dump" ]] || { echo "perf: stage $level: no draw calls dumped" >&2; continue; }
    floor=$( (cd "$t" && DISPLAY=$display SDL_VIDEODRIVER=x11 taskset -c "$core" timeout 300 \
      build/release/bench/frame_floor "$dump" --frames 300 2>&1) || true)
    echo "$floor" | sed "s/^/perf: stage $level floor: /" >&2
    floor=$(echo "$floor" | awk '$1 == "median_ms" { print $2 }')
    [[ -n "$floor" ]] || continue
    note "$1" "floor${level}_ms" "$floor"
    note "$1" "ratio${level}" "$(awk -v g="${window% *}" -v f="$floor" 'BEGIN { print g / f }')"
  done
}

for ((r = 1; r <= rounds; r++)); do
  for i in "${!trees[@]}"; do
    echo "perf: round $r of $rounds, ${names[$i]}" >&2
    run_benches "$i"
    run_stages "$i"
    run_start "$i"
    run_frames "$i"
  done
done

# Each figure: its range over the rounds, per tree.
range() {  # tree figure [scale]
  awk -v i="$1" -v f="$2" -v k="${3:-1}" '
    $1 == i && $2 == f { v = $3 * k; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ }
    END {
      if (n == 0) { print "—"; exit }
      d = (hi >= 100 ? 0 : hi >= 10 ? 1 : 2)
      if (sprintf("%.*f", d, lo) == sprintf("%.*f", d, hi)) printf "%.*f\n", d, lo
      else printf "%.*f-%.*f\n", d, lo, d, hi
    }' "$work/results"
}
# Simulated seconds per wall second of a whole stage, from its wall times.
speedup() {  # tree stage simulated-seconds
  awk -v i="$1" -v f="stage$2_s" -v sim="$3" '
    $1 == i && $2 == f && $3 > 0 { v = sim / $3; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ }
    END { if (n == 0) print "—"; else if (int(lo) == int(hi)) printf "%d\n", lo; else printf "%d-%d\n", lo, hi }' "$work/results"
}

# The crowded tick's cost per doubling of the crowd, from each size's best.
doublings() {  # tree
  awk -v i="$1" '
    $1 == i && $2 ~ /^BM_GameCrowdedTick\/[0-9]+$/ {
      n = substr($2, index($2, "/") + 1); if (!(n in best) || $3 < best[n]) best[n] = $3 }
    END {
      out = ""
      for (n = 125; n < 2000; n *= 2)
        if ((n in best) && ((2 * n) in best) && best[n] > 0) out = out (out == "" ? "" : " / ") sprintf("%.1fx", best[2 * n] / best[n])
      print (out == "" ? "—" : out)
    }' "$work/results"
}

row() {  # label goal figure unit [scale]
  local line="| $1 | $2 |"
  local v
  for i in "${!trees[@]}"; do
    v=$(range "$i" "$3" "${5:-1}")
    if [[ $v == — ]]; then line+=" — |"; elif [[ $4 == x ]]; then line+=" ${v}x |"; else line+=" $v $4 |"; fi
  done
  echo "$line"
}
stage_row() {  # stage simulated-seconds
  local line="| stage $1 whole, headless, with its plan (${2} s simulated) | >= 5000x real time |"
  local v
  for i in "${!trees[@]}"; do
    v=$(range "$i" "stage$1_s")
    [[ $v == — ]] && line+=" — |" || line+=" $v s, $(speedup "$i" "$1" "$2")x |"
  done
  echo "$line"
}

{
  echo "# Performance"
  echo
  echo "Written by \`bash scripts/perf.sh$( [[ -n "$against" ]] && echo " --against $against")\` on $(date -u +%Y-%m-%d),"
  echo "$(nproc --all) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), every run pinned to core $core"
  echo "(a window run: the game there, its Xvfb on core $((core + 1))); $rounds rounds, each figure"
  echo "the range of the rounds' values (benchmarks: CPU time). The machine is shared: read a figure against the"
  echo "reference row (a library's own speed, not ours) of the same run."
  if [[ -n "$note_text" ]]; then echo; echo "$note_text"; fi
  echo
  header="| figure | goal |"
  rule="|---|---|"
  for n in "${names[@]}"; do header+=" $n |"; rule+="---|"; done
  echo "$header"
  echo "$rule"
  row "reference: nlohmann-json reading the compact records" "(the machine)" BM_VersusJsonCompact ms 0.001
  row "notation reader, the same records" "2x faster than the reference" BM_ReadLiteralCompact ms 0.001
  row "reference: nlohmann-json, indented records" "(the machine)" BM_VersusJsonMultiLine ms 0.001
  row "notation reader, indented records" "2x faster than the reference" BM_ReadLiteralMultiLine ms 0.001
  row "start of \`zq6\` to its first frame at the menu" "<= 100 ms" start_ms ms
  row "resident memory at the menu" "<= 150 MB" menu_peak MiB
  row "stage 8 load in the window (first frame of the stage less the menu's)" "<= 50 ms" stage8_load_ms ms
  for n in 8 18 24; do
    row "busiest 100 frames, software renderer, stage $n" "< 16.7 ms" "frame${n}_ms" ms
    row "floor, the busiest frame's calls, stage $n (\`frame_floor\`: SDL alone)" "—" "floor${n}_ms" ms
    row "game / floor, stage $n" "<= 1.3x" "ratio${n}" x
  done
  for n in 125 250 500 1000 2000; do
    row "crowded tick of a real fight, $n enemies (\`BM_GameCrowdedTick/$n\`)" \
      "$([[ $n == 500 ]] && echo "< 0.25 ms" || echo "linear")" "BM_GameCrowdedTick/$n" µs
  done
  line="| crowded tick, cost per doubling of the crowd (125→250 / →500 / →1000 / →2000, from each size's best) | <= 2.1x |"
  for i in "${!trees[@]}"; do line+=" $(doublings "$i") |"; done
  echo "$line"
  row "crowded tick, 500 immortal enemies (the benchmark before the real fight)" "—" BM_GameCrowdedTick µs
  stage_row 08 813.5
  stage_row 18 755.1
  stage_row 24 906.4
  row "peak resident, headless, stage 8" "<= 64 MiB" stage08_peak MiB
  row "peak resident, headless, stage 18" "<= 64 MiB" stage18_peak MiB
  row "peak resident, headless, stage 24" "<= 64 MiB" stage24_peak MiB
  row "stage 8 whole in process (\`BM_GameStage8Whole\`)" "—" BM_GameStage8Whole ms 0.001
  row "stage 8 load headless (\`BM_GameStageLoad\`)" "—" BM_GameStageLoad ms 0.001
  row "an arrow from its template" "< 0.3 µs" BM_GameCreate/bullet_arrow_archers µs
  row "a damage record" "< 0.3 µs" BM_GameCreate/damage µs
  row "render refresh, 2,000 animated sprites" "< 200 µs" BM_RenderTickStanding/1 µs
  row "a crowded frame through the batcher" "< 1 ms" BM_RenderBatchCrowdedFrame µs
  echo
  echo "## How to run"
  echo
  echo '```sh'
  echo 'bash scripts/perf.sh                       # this checkout; writes this file'
  echo 'bash scripts/perf.sh --against 58838d1c    # and that revision, in the same rounds'
  echo 'bash scripts/perf.sh --rounds 5 --core 12 --frames 2000 --out /tmp/perf.md'
  echo "bash scripts/perf.sh --against 58838d1c --note 'Six other builds ran meanwhile.'"
  echo '```'
  echo
  echo "It builds \`build/release\` (\`-DZQ_BENCH=ON\`: \`zq6\`, \`zq6-sim\`, \`zq6-data\`, \`zq_bench\`) of"
  echo "each checkout, and needs \`taskset\`, \`Xvfb\` and GNU time (\`/usr/bin/time\`). A figure"
  echo "a revision cannot give (a benchmark it lacks, or the floor of a frame) shows as —. The floor"
  echo "replays the SDL calls of the frame of the game's busiest 100 that fills the most pixels (\`ZQ6_DUMP_DRAWS\`)"
  echo "in a bare SDL program with the same window and renderer settings; its median over 300 frames"
  echo "beside the game's mean gives what the game costs over what it asks SDL to draw."
} >"$work/table.md"
cp "$work/table.md" "$out"
cat "$out"
