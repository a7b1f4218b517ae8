#!/usr/bin/env bash
# Demo of the dialog manager on the sample speech application (resources/).
#
#   scripts/demo.sh          spoken commands, synthesised here, go in through a
#                            file-backed sound card at real-time pace
#   scripts/demo.sh --live   the machine's default microphone and speaker;
#                            say "hello assistant", then a command; Ctrl-C ends
#
# Installs missing packages (scripts/install-deps.sh), builds, starts an MQTT
# broker on a free loopback port and voxdialog on the sample application, and
# prints every message that voxdialog sends on "/speech/output" as one line.
# Everything it starts is stopped again by process id when it ends.
set -euo pipefail

live=0
case "${1:-}" in
  --live) live=1 ;;
  "") ;;
  -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
  *) echo "usage: $0 [--live]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cd "$root"

echo "== installing what is missing"
scripts/install-deps.sh
echo "== building (into $build)"
cmake -S . -B "$build" -DVOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target voxdialog vox_file_alsa_device vox_message_line \
  vox_sample_resources >/dev/null

work=$(mktemp -d /tmp/voxdemo.XXXXXX)
pids=()
cleanup() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- broker on a free loopback port -----------------------------------
port=""
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$candidate" >"$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
  broker=$!
  sleep 0.5
  if kill -0 "$broker" 2>/dev/null; then
    port=$candidate
    pids+=("$broker")
    break
  fi
  wait "$broker" 2>/dev/null || true
done
[ -n "$port" ] || { echo "demo: no free port for the MQTT broker" >&2; exit 1; }
echo "== MQTT broker on 127.0.0.1:$port"

# ---- the speech application, pointed at this broker ---------------------
app="$work/resources"
cp -rs "$build/speech_apps/resources" "$app"
rm "$app/config_mqtt.json" "$app/config.json"
sed "s/\"host\": \"[^\"]*\"/\"host\": \"127.0.0.1:$port\"/" \
  "$build/speech_apps/resources/config_mqtt.json" >"$app/config_mqtt.json"
# Dynamic-slot cache in the demo's own folder.
sed "s|\"storageFolder\": \"\"|\"storageFolder\": \"$work/storage\"|" \
  "$build/speech_apps/resources/config.json" >"$app/config.json"

# ---- the messages, one readable line each -------------------------------
mosquitto_sub -h 127.0.0.1 -p "$port" -t /speech/output >"$work/output" &
subscriber=$!
pids+=("$subscriber")
sleep 0.3
"$build/tests/e2e/vox_message_line" < <(tail -n +1 -f --pid="$subscriber" "$work/output") &
pids+=($!)

send() {  # send <command name> [content members]
  local members=${2:+,$2}
  mosquitto_pub -h 127.0.0.1 -p "$port" -t /speech/input -m \
    "{\"header\":{\"source\":\"demo\",\"type\":\"command\",\"version\":\"1.6.0\",\"request_id\":\"$1\"},\"content\":{\"name\":\"$1\"$members}}"
}

wait_for() {  # wait_for <pattern> <seconds>: a message matching the pattern
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    grep -q -- "$1" "$work/output" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

if [ $live -eq 1 ]; then
  echo "== voxdialog on the default sound devices; say \"hello assistant\", then for example"
  echo "   \"switch on the kitchen light\", \"set a timer\", \"what time is it\". Ctrl-C ends."
  (cd "$work" && exec "$build/apps/voxdialog/voxdialog" "$app" >"$work/voxdialog.log" 2>&1) &
  pids+=($!)
  wait_for system_status 60 || { echo "demo: voxdialog did not start; its log:" >&2; cat "$work/voxdialog.log" >&2; exit 1; }
  send load_dynamic_slot '"value":{"slot_name":"contact","entries":[{"orthography":"anna","id":"7"},{"orthography":"zoltan","id":"9"}]}'
  wait "${pids[-1]}"
  exit 0
fi

# ---- file-backed sound card at real-time pace ---------------------------
home="$work/home"
mkdir -p "$home"
coproc DEVICE { exec "$build/tests/vox_file_alsa_device" --home "$home"; }
pids+=("$DEVICE_PID")
read -r ready <&"${DEVICE[0]}" || true
[ "${ready:-}" = ready ] || { echo "demo: the file-backed sound card did not start" >&2; exit 1; }

echo "== voxdialog on $app"
(cd "$work" && HOME="$home" exec "$build/apps/voxdialog/voxdialog" "$app" >"$work/voxdialog.log" 2>&1) &
pids+=($!)
voxdialog=$!
wait_for system_status 60 || { echo "demo: voxdialog did not start; its log:" >&2; cat "$work/voxdialog.log" >&2; exit 1; }

n=0
say() {  # say <words...>: speech into the sound card, after a short pause
  n=$((n + 1))
  local raw="$work/said$n.raw"
  espeak-ng -v en-us --stdout "$*" | sox -R -t wav - -r 16000 -c 1 -b 16 -e signed-integer -t raw "$raw" pad 0 0.6
  echo "   (says) $*"
  echo "$raw" >&"${DEVICE[1]}"
}

ask() {  # ask <pattern> <words...>: wake-up phrase, command, wait for the answer; once more if none
  local pattern=$1
  shift
  for attempt in 1 2; do
    say hello assistant
    say "$@"
    if wait_for "$pattern" 20; then sleep 1; return 0; fi
    [ $attempt -eq 1 ] && echo "   (not understood; saying it again)"
    sleep 2
  done
  echo "   (no answer)"
}

# The duration is missing: the application asks for it, the answer completes it.
say hello assistant
say set a timer
sleep 5
say twenty two minutes
wait_for '"intent":"set_timer"' 20 || echo "   (no answer)"
sleep 1
send load_dynamic_slot '"value":{"slot_name":"contact","entries":[{"orthography":"anna","id":"7"},{"orthography":"zoltan","id":"9"}]}'
wait_for '"request_id":"load_dynamic_slot"' 20 || true
ask '"intent":"call_contact"' call zoltan
ask '"intent":"switch_light"' switch on the kitchen light
ask '"intent":"ask_time"' what time is it
send say '"value":"That was the demo. Goodbye."'
wait_for '"request_id":"say"' 20 || true
send exit
for _ in $(seq 1 50); do kill -0 "$voxdialog" 2>/dev/null || break; sleep 0.2; done
sleep 0.5
echo "== done"
