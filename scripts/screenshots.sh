#!/usr/bin/env bash
# Takes screenshots of the touch panel under Xvfb at its 800 x 480: the page
# that opens at start, then the carousel after Escape, then the next page
# along; then every page (page-*.png), the to-do notes with dictations sent
# through a private MQTT broker, and the credits page. Builds washerpanel
# (and its QML test program, which pictures the credits page) when needed.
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

if [ ! -x build/apps/washerpanel/washerpanel ] || [ ! -x build/apps/washerpanel/washerpanel_qml_test ]; then
  cmake -S . -B build -DVOX_BUILD_BENCH=OFF >/dev/null
  cmake --build build -j4 --target washerpanel washerpanel_qml_test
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

# ---- every page ------------------------------------------------------------

# A second start with all sixteen pages enabled, LED files of its own and a
# private MQTT broker, so that the to-do pages show a dictated note: each
# page in carousel order, left through its back button (top left).
kill "$panel_pid" 2>/dev/null || true
wait "$panel_pid" 2>/dev/null || true
panel_pid=""
broker_pid=""
finish_all() {
  if [ -n "$broker_pid" ]; then kill "$broker_pid" 2>/dev/null || true; wait "$broker_pid" 2>/dev/null || true; fi
  finish
}
trap finish_all EXIT

# QSettings keeps texts beyond Latin-1 as \x escapes: "Перење" and "洗衣机".
pages=("Washer" "Waschmaschine" "Washing Machine" "Lave-linge" '\x41f\x435\x440\x435\x45a\x435' '\x6d17\x8863\x673a'
  "To-Do-Liste" "To-Do List" "Speech Synthesis" "Multitouch" "Virtual Keyboard" "Hardware Control" "Multimedia"
  "Audio Analyzer" "Image Viewer" "Analog Meters")
shots=(washer-us washer-de washer-en washer-fr washer-mk washer-zh todo-de todo-en tts-demo multitouch
  virtual-keyboard hardware-control multimedia audio-analyzer image-viewer analog-meters)
mkdir -p "$work/all/Halvorn" "$work/cwd"
for led in 1 2 3; do echo 0 >"$work/led$led"; done
{
  echo "[General]"
  echo "led1=$work/led1"
  echo "led2=$work/led2"
  echo "led3="
  echo "doExpensiveDrawOperations=true"
  echo "[enabled_pages]"
  for i in "${!pages[@]}"; do echo "$((i + 1))\\name=${pages[$i]}"; done
  echo "size=${#pages[@]}"
} >"$work/all/Halvorn/Maraldo industrial demo.conf"

# The broker on a free port of the loopback interface.
for _ in $(seq 20); do
  port=$(( (RANDOM % 20000) + 20000 ))
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
  /usr/sbin/mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
  broker_pid=$!
  sleep 0.3
  if kill -0 "$broker_pid" 2>/dev/null; then break; fi
  broker_pid=""
done
if [ -z "$broker_pid" ]; then
  echo "screenshots: no MQTT broker, the to-do notes stay empty" >&2
  port=1
fi
printf '{"mqtt":{"server_uri":"tcp://127.0.0.1:%s","client_id":"washerpanel_screenshots","listening_topic":"/speech/output","reply_topic":"/speech/input","qos":1}}\n' \
  "$port" >"$work/cwd/config.json"
dictate() {
  [ -n "$broker_pid" ] || return 0
  mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -t /speech/output -m "$1"
}

panel=$PWD/build/apps/washerpanel/washerpanel
(cd "$work/cwd" && XDG_CONFIG_HOME="$work/all" WASHERPANEL_COMMAND_LOG="$work/commands.log" \
  PATH="$OLDPWD/apps/washerpanel/testing/fakebin:$PATH" exec "$panel") >"$work/panel-all.log" 2>&1 &
panel_pid=$!
sleep 2
for i in "${!shots[@]}"; do
  case ${shots[$i]} in
    todo-de)
      sleep 1.5
      dictate '{"header":{"type":"intent"},"content":{"intent":"dictation","orthography":"Milch\\noun und Brot\\noun kaufen"}}'
      dictate '{"header":{"type":"intent"},"content":{"intent":"dictation","orthography":"den\\determiner Rasen_mähen"}}' ;;
    todo-en)
      sleep 1.5
      dictate '{"header":{"type":"intent"},"content":{"intent":"dictation","orthography":"call\\verb the\\determiner plumber_on_Monday"}}'
      dictate '{"header":{"type":"event"},"content":{"name":"listening","value":true}}' ;;
  esac
  shot "page-${shots[$i]}" 1.5
  xdotool mousemove 26 26 click 1
  sleep 0.8
  xdotool key Right
  sleep 0.8
  xdotool key Return
done
kill "$panel_pid" 2>/dev/null || true
wait "$panel_pid" 2>/dev/null || true
panel_pid=""

# The credits page has no tile: the QML test program shows it in the main
# window and saves what it draws.
if [ -x build/apps/washerpanel/washerpanel_qml_test ]; then
  SCREENSHOT_FOLDER="$(cd "$out" && pwd)" PATH="$PWD/apps/washerpanel/testing/fakebin:$PATH" \
    build/apps/washerpanel/washerpanel_qml_test -input apps/washerpanel/screenshots >"$work/credits.log" 2>&1 \
    || grep -E "FAIL|Loc|Actual|Expected" "$work/credits.log" >&2
  [ -f "$out/page-credits.png" ] && echo "screenshots: $out/page-credits.png"
fi
