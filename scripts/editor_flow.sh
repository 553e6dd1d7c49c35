#!/usr/bin/env bash
# A level designer's session in the developer build's level editor, played
# by zq6 from an input file (scripts/flow/editor_designer.tbl) under Xvfb at
# 1280x800, twice, each on a copy of data/:
#  1. stage 3 as shipped: build spot 1 moved with its rally point, a path
#     bent, an entity inserted, a patch made, saved; then the edited stage
#     played by zq6-sim's automatic player.
#  2. the same on a copy whose paths file has one typo: the paths file is
#     left byte for byte as it was, the other edits are saved, and each
#     replaced file is kept beside it as NAME.tbl.bak.
#  3. each tool opened alone and pictured (scripts/flow/editor_tools.tbl).
# Exits 0 only when every check holds. Arguments: [--no-build] to use the
# developer tree as it is. ZQ_EDITOR_TREE: the developer tree (default
# build/dev, configured with -DZQ_DEV_TOOLS=ON). ZQ_EDITOR_SHOTS: a folder
# for the screenshots (default: the work folder, removed at the end).
# ZQ_DISPLAY: an X display already running to play on.
set -euo pipefail
tree=${ZQ_EDITOR_TREE:-build/dev}
if [[ "${1:-}" != "--no-build" ]]; then
  (cd "$(dirname "$0")/.." && bash scripts/setup.sh &&
    cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZQ_TESTS=OFF -DZQ_DEV_TOOLS=ON >/dev/null &&
    cmake --build "$tree" -j "${ZQ_JOBS:-$(nproc)}" --target zq6 zq6-sim zq6-data >/dev/null)
fi
flow_name=editor_flow flow_screen=1280x800x24
source "$(dirname "$0")/flow/prologue.sh" --no-build
shots=${ZQ_EDITOR_SHOTS:-$work}
mkdir -p "$shots"
levels=data/levels

# Runs the input file $3 (default: the designer's) on the data copy $1,
# shots named with prefix $2.
run_editor() {
  local data=$1 prefix=$2 input=${3:-scripts/flow/editor_designer.tbl} home="$work/home_$2"
  mkdir -p "$home/.local/share/zq6"
  cat > "$home/.local/share/zq6/global.tbl" <<'TBL'
return {privacy_policy_token={age=16,birthdate="1990-01-31",dateOfConsent="2025-01-01T00:00:00Z",deviceId="NONE"}}
TBL
  sed "s|SHOTS/editor_|$shots/${prefix}editor_|" "$input" > "$work/${prefix}input.tbl"
  local rc=0
  HOME="$home" DISPLAY="$display" ALSOFT_DRIVERS=null ZQ6_DATA_DIR="$data" ZQ6_INPUT_SCRIPT="$work/${prefix}input.tbl" \
    ZQ6_EXIT_AFTER_FRAMES=20000 timeout 300 "$tree/game/app/zq6" -screen game_editor -level 3 -fps 10 \
    -width 1280 -height 800 > "$work/${prefix}run.log" 2>&1 || rc=$?
  (( rc == 0 )) || { tail -20 "$work/${prefix}run.log" >&2; fail "$prefix run: zq6 ended with $rc"; }
}

# 1. Stage 3 as shipped.
cp -r data "$work/edited"
run_editor "$work/edited" ""
no_error_lines "$work/run.log" "the editor"
loc="$work/edited/levels/level03_loc.tbl"
grep -q '{id = "1", style = 1, pos = {x = 220, y = 600}, rally_pos = {x = 210, y = 525}}' "$loc" ||
  fail "build spot 1 and its rally point did not move by (30, -20): $(grep 'id = "1"' "$loc")"
grep -Eq '\{x=360(\.[0-9]+)?,y=510(\.[0-9]+)?\}' "$work/edited/levels/level03_paths.tbl" || fail "path 1's node 7 did not move up by 40"
grep -q 'decal_static' "$work/edited/levels/level03_data.tbl" || fail "the inserted decal_static is not saved"
grep -q 'boss_phase' "$work/edited/levels/level03_data.tbl" || fail "the patch boss_phase is not saved"
for f in loc paths data; do
  cmp -s "$levels/level03_$f.tbl" "$work/edited/levels/level03_$f.tbl.bak" || fail "level03_$f.tbl was not kept beside it"
done
cmp -s "$levels/level03_grid.tbl" "$work/edited/levels/level03_grid.tbl" || fail "the unchanged grid file was written"
# The edited stage played to its end by the automatic player, and the shipped one.
sim() {
  "$tree/game/app/zq6-sim" --data "$1" --level level03 --auto --seed 1 --report - 2> "$work/sim.err" ||
    { cat "$work/sim.err" >&2; fail "zq6-sim did not play the stage from $1"; }
}
edited=$(sim "$work/edited")
shipped=$(sim data)
[[ "$edited" != "$shipped" ]] || fail "zq6-sim played the edited stage as the shipped one"
echo "editor_flow: the edited stage 3 saved and played by zq6-sim:"
echo "  edited:  $(echo "$edited" | head -3 | tr '\n' ' ')"
echo "  shipped: $(echo "$shipped" | head -3 | tr '\n' ' ')"

# 2. The same on a copy whose paths file has one typo.
cp -r data "$work/broken"
paths="$work/broken/levels/level03_paths.tbl"
sed -i 's/{x=-40,y=560}/{x=-40 y=560}/' "$paths"
cp "$paths" "$work/broken_paths.tbl"
run_editor "$work/broken" "broken_"
cmp -s "$paths" "$work/broken_paths.tbl" || fail "the paths file that did not read was written over"
[[ ! -e "$paths.bak" ]] || fail "a paths file never written has a copy beside it"
grep -q '{id = "1", style = 1, pos = {x = 220, y = 600}, rally_pos = {x = 210, y = 525}}' "$work/broken/levels/level03_loc.tbl" ||
  fail "with the broken paths file, the moved spot is not saved"
grep -q 'boss_phase' "$work/broken/levels/level03_data.tbl" || fail "with the broken paths file, the patch is not saved"
cmp -s "$levels/level03_loc.tbl" "$work/broken/levels/level03_loc.tbl.bak" || fail "level03_loc.tbl was not kept beside it"
# The only error lines name the paths file that did not read.
if grep '^\[E\]' "$work/broken_run.log" | grep -qv 'level03_paths.tbl'; then
  fail "the broken run logged other errors: $(grep '^\[E\]' "$work/broken_run.log" | grep -v level03_paths.tbl | head -3)"
fi
echo "editor_flow: with a broken paths file the editor kept it as it was and saved the other edits"

# 3. Each tool alone, pictured; it edits nothing.
cp -r data "$work/tools"
run_editor "$work/tools" "tools_" scripts/flow/editor_tools.tbl
no_error_lines "$work/tools_run.log" "the editor"
for f in "$levels"/level03_*.tbl; do
  cmp -s "$f" "$work/tools/levels/$(basename "$f")" || fail "opening the tools changed $(basename "$f")"
done
echo "editor_flow: every tool pictured in $shots"
