# The start every script that plays zq6 from an input file shares: sourced
# (not run) from the script's folder's parent, with the script's arguments.
# It builds the game unless --no-build is given, makes a work folder that is
# removed at the end ($work, with an empty player home in $work/home), and
# opens an X display ($display: ZQ_DISPLAY when one is given, else an Xvfb
# of its own of $flow_screen, default 1280x800x24, closed at the end).
# $flow_name names the script in its messages; `fail MESSAGE` ends it.
cd "$(dirname "$0")/.."
if [[ "${1:-}" != "--no-build" ]]; then
  bash scripts/build_game.sh
fi
work=$(mktemp -d)
xvfb=
trap '[[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home"
fail() {
  echo "$flow_name: $*" >&2
  exit 1
}
display=${ZQ_DISPLAY:-}
if [[ -z $display ]]; then
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 "${flow_screen:-1280x800x24}" >/dev/null 2>&1 &
  xvfb=$!
  # Xvfb is ready when its socket is there (give it five seconds at most).
  for _ in $(seq 50); do
    [[ -S /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.1
  done
fi
# Fails when the log `$1` has an error line.
no_error_lines() {
  if grep -q '^\[E\]' "$1"; then fail "${2:-zq6}: the log has error lines: $(grep '^\[E\]' "$1" | head -3)"; fi
}
