#!/usr/bin/env bash
# Takes screenshots of the touch panel under Xvfb at its 800 x 480: the page
# that opens at start, then the carousel after Escape, then the next page
# along. Builds washerpanel first when needed.
#
#   bash scripts/screenshots.sh [OUTPUT_FOLDER]     (default build/screenshots)
#
# The panel runs with settings of its own (a temporary XDG_CONFIG_HOME, so
# the first start writes the default file) and with recording systemctl,
# killall and aplay first on PATH, so nothing on the machine is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
mkdir -p "$out"

if [ ! -x build/apps/washerpanel/washerpanel ]; then
  cmake -S . -B build -DVOX_BUILD_BENCH=OFF >/dev/null
  cmake --build build -j4 --target washerpanel
fi

work=$(mktemp -d)
xvfb_pid=""
panel_pid=""
finish() {
  if [ -n "$panel_pid" ]; then kill "$panel_pid" 2>/dev/null || true; wait "$panel_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

# A free display number.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 800x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

shot() {
  sleep "$2"
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$out/$1.png"
  echo "screenshots: $out/$1.png"
}

XDG_CONFIG_HOME="$work/config" WASHERPANEL_COMMAND_LOG="$work/commands.log" \
  PATH="$PWD/apps/washerpanel/testing/fakebin:$PATH" \
  build/apps/washerpanel/washerpanel >"$work/panel.log" 2>&1 &
panel_pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name . 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshots: the panel did not open a window" >&2
  cat "$work/panel.log" >&2
  exit 1
fi
xdotool windowfocus "$window" 2>/dev/null || true

shot panel-page-washer 1.5
# The menu bar's back button, then the keys, as a user would (XTEST input).
xdotool mousemove 26 26 click 1
shot panel-carousel 1.0
xdotool key Right
shot panel-carousel-turned 1.0
xdotool key Return
shot panel-page-next 1.5
