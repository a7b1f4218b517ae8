#!/usr/bin/env bash
# Demo of the dialog manager on the sample speech application (resources/),
# and of the whole demonstration: the touch panel with the washing-machine
# recogniser and the to-do dictation.
#
#   scripts/demo.sh                spoken commands, synthesised here, go in
#                                  through a file-backed sound card at
#                                  real-time pace
#   scripts/demo.sh --live         the machine's default microphone and
#                                  speaker; say "hello assistant", then a
#                                  command; Ctrl-C ends
#   scripts/demo.sh --panel        the panel under Xvfb; its pages start the
#                                  washer and to-do programs through a
#                                  systemctl of the demo's, each on a
#                                  file-backed sound card of its own, and
#                                  synthesised speech drives both pages;
#                                  screenshots and a transcript go to
#                                  build/demo/
#   scripts/demo.sh --panel --live the panel on this desktop and the programs
#                                  on the default sound devices; Ctrl-C ends
#
# Installs missing packages (scripts/install-deps.sh), builds, starts an MQTT
# broker on a free loopback port and voxdialog on the sample application, and
# prints every message that voxdialog sends on "/speech/output" as one line.
# Everything it starts is stopped again by process id when it ends.
set -euo pipefail

live=0
panel=0
for argument in "$@"; do
  case $argument in
    --live) live=1 ;;
    --panel) panel=1 ;;
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "usage: $0 [--panel] [--live]" >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cd "$root"

if [ "${VOX_DEMO_BUILT:-}" != 1 ]; then
  echo "== installing what is missing"
  scripts/install-deps.sh
  echo "== building (into $build)"
  cmake -S . -B "$build" -DVOX_BUILD_BENCH=OFF >/dev/null
  targets=(voxdialog vox_file_alsa_device vox_message_line vox_sample_resources)
  if [ $panel -eq 1 ]; then
    targets=(washerpanel washerdialog_enu washerdialog_eng washerdialog_frf washerdialog_ged
             washerdialog_mnc taskdialog_enu taskdialog_ged taskdialog_resources_enu
             taskdialog_resources_ged vox_file_alsa_device vox_message_line)
  fi
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
  # The panel and the washer meet on the fixed port 6666: on the file-backed
  # cards the demonstration runs in a network namespace of its own where one
  # can be made, so that no other program on the machine takes part.
  if [ $panel -eq 1 ] && [ $live -eq 0 ]; then
    exec tests/support/services/private_network.sh env VOX_DEMO_BUILT=1 bash "$0" "$@"
  fi
fi

work=$(mktemp -d /tmp/voxdemo.XXXXXX)
pids=()
cleanup() {
  local pid unit
  # Services that the panel started, before the sound cards they play on.
  if [ -d "$work/services" ]; then
    for unit in "$work"/services/*.service; do
      [ -e "$unit" ] && VOX_SERVICES="$work/services" "$root/tests/support/services/systemctl" \
        stop "$(basename "$unit")" 2>/dev/null || true
    done
  fi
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

# ---- the whole demonstration: panel, washer and to-do programs ----------
if [ $panel -eq 1 ]; then
  out="$build/demo"
  rm -rf "$out"
  mkdir -p "$out"
  # What follows is also kept as the run's transcript.
  exec > >(tee "$out/transcript.txt")
  services="$work/services"
  services_bin="$root/tests/support/services"
  if [ $live -eq 1 ]; then
    "$services_bin/make_services.sh" "$build" "$services" "$port" --live
  else
    "$services_bin/make_services.sh" "$build" "$services" "$port"
  fi
  export VOX_SERVICES="$services"
  # The panel's "systemctl", "killall aplay" and "aplay" reach the demo's
  # stand-ins, never the machine's.
  export PATH="$services_bin/bin:$PATH"

  # The panel's to-do pages read the broker's address from ./config.json.
  mkdir -p "$work/panel"
  cat >"$work/panel/config.json" <<EOC
{ "mqtt": { "server_uri": "tcp://127.0.0.1:$port", "client_id": "tevctl_ind_demo",
            "listening_topic": "/speech/output", "reply_topic": "/speech/input", "qos": 2 },
  "gui": { "fullscreen": true } }
EOC

  mosquitto_sub -h 127.0.0.1 -p "$port" -t /speech/output >"$work/output" &
  subscriber=$!
  pids+=("$subscriber")

  if [ $live -eq 0 ]; then
    # A file-backed sound card for each service that hears speech: the washer
    # reads 384-byte periods (chunks of ten) and plays 16 kHz, the to-do
    # build plays 22050 Hz.
    card() {  # card <unit> <fd> <capture chunk> <playback rate>
      local unit=$1 fifo="$work/$1.say"
      mkfifo "$fifo"
      "$build/tests/vox_file_alsa_device" --home "$services/$unit/home" --capture-chunk "$3" \
        --playback-rate "$4" --playback-out "$work/$unit.played.raw" <"$fifo" >"$work/$unit.card" 2>&1 &
      pids+=($!)
      eval "exec $2>\"\$fifo\""
      for _ in $(seq 1 100); do grep -q ready "$work/$unit.card" && return 0; sleep 0.1; done
      echo "demo: the sound card of $unit did not start" >&2
      exit 1
    }
    card tev-demo-wm-enu 7 3840 32000
    card tev-demo-todo-enu 8 4096 44100

    display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 800x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=":$display"
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  [ -n "${DISPLAY:-}" ] || { echo "demo: --panel --live needs a desktop (DISPLAY)" >&2; exit 1; }

  # Settings of the demo's own: the first start writes the defaults, with
  # the Washer page first.
  echo "== washerpanel (its log: ${out#"$root"/}/panel.log)"
  (cd "$work/panel" && XDG_CONFIG_HOME="$work/config" exec "$build/apps/washerpanel/washerpanel") \
    >"$out/panel.log" 2>&1 &
  pids+=($!)

  if [ $live -eq 1 ]; then
    echo "== the Washer page is open: say \"hey washer\", then for example \"jeans done in two hours\""
    echo "   or \"how long is left\"; on the To-Do List page \"hello assistant\" and a note. Ctrl-C ends."
    wait "${pids[-1]}"
    exit 0
  fi

  log_of() { echo "$services/run/$1.service.log"; }
  wait_in() {  # wait_in <file> <text> <seconds> [from byte]: the text appears after the byte
    local deadline=$((SECONDS + $3))
    while [ $SECONDS -lt $deadline ]; do
      tail -c +"$((${4:-0} + 1))" "$1" 2>/dev/null | grep -qF -- "$2" && return 0
      sleep 0.2
    done
    return 1
  }
  size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
  shot() {  # shot <name>: the screen as PNG
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1.png"
    echo "   (screenshot) ${out#"$root"/}/$1.png"
  }
  n=0
  say_to() {  # say_to <fd> <voice> <lead> <tail> <words...>: speech with silence before and after
    local fd=$1 voice=$2 lead=$3 tail=$4
    shift 4
    n=$((n + 1))
    espeak-ng -v "$voice" --stdout "$*" | sox -R -t wav - -r 16000 -c 1 -b 16 -e signed-integer -t raw \
      "$work/said$n.raw" pad "$lead" "$tail"
    echo "   (says) $*"
    echo "$work/said$n.raw" >&"$fd"
  }
  transcript() {  # transcript <file> <from byte> <label> <pattern>: the file's new lines that match
    tail -c +"$(($2 + 1))" "$1" | grep -E -- "$4" | sed "s/^/   $3| /" || true
  }

  washer_log=$(log_of tev-demo-wm-enu)
  wait_in "$washer_log" "audio I/O running" 60 ||
    { echo "demo: the washer did not start; its log:" >&2; cat "$washer_log" >&2 || true; exit 1; }
  echo "== Washer page: the panel restarted tev-demo-wm-enu.service"
  washer_says() {  # washer_says <voice> <what the washer prints last> <command words...>
    local voice=$1 until=$2 from panel_from
    shift 2
    from=$(size_of "$washer_log")
    panel_from=$(size_of "$out/panel.log")
    for attempt in 1 2; do
      say_to 7 "$voice" 0.3 0.8 hey washer
      say_to 7 "$voice" 0 1.5 "$@"
      if wait_in "$washer_log" "$until" 25 "$from" && wait_in "$washer_log" "mic_state_change,1" 10 "$from"; then
        break
      fi
      [ $attempt -eq 1 ] && echo "   (not understood; saying it again)"
    done
    transcript "$washer_log" "$from" washer \
      'Wakeup word detected|serialised command|sending event|got response|hours:|minutes:|did not receive|Low NBest'
    sleep 1
    transcript "$out/panel.log" "$panel_from" panel 'Sending reply|not set|Wrong command|Invalid command'
  }
  washer_says en-us "serialised command: program_selection" wool tap cold and extra rinse
  washer_says en-us "serialised command: program_selection" jeans more spin
  washer_says en-us "serialised command: program_selection" wool finished at quarter to eight
  played="$work/tev-demo-wm-enu.played.raw"
  played_before=$(size_of "$played")
  # Another of eSpeak NG's speakers asks: the recogniser is surer of its
  # question than of the default voice's.
  washer_says en-us+m5 "got response status_reply" when will it be finished
  sleep 4
  # What the washer played since the question: the earcons and the
  # announcement of the time, between silence.
  tail -c +"$((played_before + 1))" "$played" >"$work/answer.raw"
  sox -t raw -r 16000 -e signed-integer -b 16 -c 1 "$work/answer.raw" "$out/washer-answer.wav" \
    silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
  printf '   (the washer played %.1f s of earcons and announcement: %s)\n' \
    "$(soxi -D "$out/washer-answer.wav")" "${out#"$root"/}/washer-answer.wav"
  shot washer-page

  echo "== To-Do List page: back to the carousel, six steps to the right, open it"
  xdotool mousemove 26 26 click 1
  sleep 1.5
  for _ in 1 2 3 4 5 6; do xdotool key Right; sleep 0.4; done
  shot carousel
  xdotool key Return
  todo_log=$(log_of tev-demo-todo-enu)
  for _ in $(seq 1 100); do [ -f "$todo_log" ] && break; sleep 0.2; done
  wait_in "$todo_log" "The Dialog Manager is Ready." 60 ||
    { echo "demo: the to-do build did not start; its log:" >&2; cat "$todo_log" >&2 || true; exit 1; }
  sleep 2
  for note in "call the dentist on monday" "buy milk and bread"; do
    from=$(size_of "$work/output")
    for attempt in 1 2; do
      say_to 8 en-us 0.3 1.0 hello assistant
      say_to 8 en-us 0.3 1.5 "$note"
      wait_in "$work/output" '"intent":"dictation"' 25 "$from" && break
      [ $attempt -eq 1 ] && echo "   (not understood; saying it again)"
    done
    tail -c +"$((from + 1))" "$work/output" | "$build/tests/e2e/vox_message_line" | sed 's/^/   taskdialog| /'
    sleep 2
  done
  shot todo-page
  cp "$services/calls.log" "$out/commands.txt"
  cp "$washer_log" "$out/washer.log"
  cp "$todo_log" "$out/taskdialog.log"
  echo "== the service commands the panel ran: ${out#"$root"/}/commands.txt; transcript and program logs beside it"
  echo "== done"
  exit 0
fi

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
