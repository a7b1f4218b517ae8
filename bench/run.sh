#!/usr/bin/env bash
# Builds the tree in release mode in its own build folder and prints one table
# of figures. Every figure is measured next to its reference in the same run,
# so the table can be read on a busy machine: compare the two columns, not
# the numbers of another day.
#
#   bash bench/run.sh              # everything (about 13 minutes with voxdialog, 45 with the stream)
#   VOX_BENCH_BUILD=<dir>          # build folder (default: build-bench)
#   VOX_BENCH_JOBS=<n>             # parallel build jobs (default: all cores)
#   VOX_BENCH_ONLY="<parts>"       # some of: messaging arena recognition voxdialog todo dictation washer stream
#   VOX_BENCH_KEEP=1               # keep the work folder (audio, logs, outputs)
#   VOX_BENCH_VOXDIALOG=<program>  # voxdialog to measure (default: the one built)
#   VOX_BENCH_APP=<folder>         # its speech application (default: the sample)
#   VOX_BENCH_IDLE_SECONDS, VOX_BENCH_LATENCY_UTTERANCES, VOX_BENCH_LATENCY_MIN_COUNTED,
#   VOX_BENCH_GROWTH_UTTERANCES, VOX_BENCH_GROWTH_WARMUP, VOX_BENCH_GROWTH_RATE, VOX_BENCH_GROWTH_GAP_S,
#   VOX_BENCH_TODO_STARTS, VOX_BENCH_STREAM_ARGS (more arguments of voxdialog_stream: "--voice en-us+m7")
#                                  # shorter runs while trying things
#
# Needs the packages of scripts/install-deps.sh. Services (the MQTT broker)
# are started here on 127.0.0.1 on a free port and stopped by process id.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VOX_BENCH_BUILD:-$ROOT/build-bench}
JOBS=${VOX_BENCH_JOBS:-$(nproc)}
MODEL=/usr/share/pocketsphinx/model/en-us/en-us
DICT=/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict
QOS=2              # the dialog manager's default quality of service
ROUND_TRIPS=200
FLOOD=20000

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vox-bench.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${VOX_BENCH_KEEP:-}" ]; then log "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

log() { printf 'bench: %s\n' "$*" >&2; }
now_ns() { date +%s%N; }
# Value of key=value in a line of key=value pairs.
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
# awk arithmetic with one decimal format: calc '<format>' '<expression>'
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

ROWS=()
row() { ROWS+=("| $1 | $2 | $3 | $4 |"); }
not_measured() { row "$1" "not measured: $2" "" ""; }
# not_built <program path> <row> <why>: a row saying so when the program is
# missing; true then.
not_built() {
  [ -n "$1" ] && return 1
  not_measured "$2" "$3"
}

# ---------------------------------------------------------------- build
log "building in $BUILD (Release)"
BUILD_START=$(now_ns)
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVOX_BUILD_BENCH=ON \
  -DVOX_BUILD_TESTS=OFF >"$WORK/cmake.log" 2>&1 || { cat "$WORK/cmake.log" >&2; exit 1; }
TARGETS=$(cmake --build "$BUILD" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
has_target() { grep -qx "$1" <<<"$TARGETS"; }
WANTED=()
for t in vox_runstat arena_bench messaging_bench recogniser_rtf slot_growth lh_eval paced_feeder voxdialog vox_sample_resources \
  taskdialog_enu taskdialog_resources_enu dictation_wer taskdialog_models_enu taskdialog_models_ged \
  washerdialog_enu washer_peer voxdialog_stream; do
  if has_target "$t"; then WANTED+=("$t"); fi
done
cmake --build "$BUILD" -j"$JOBS" --target "${WANTED[@]}" >"$WORK/build.log" 2>&1 ||
  { tail -40 "$WORK/build.log" >&2; exit 1; }
BUILD_S=$(calc '%.0f' "($(now_ns) - $BUILD_START) / 1e9")
exe() { find "$BUILD" -type f -name "$1" -perm -u+x | head -1; }
RUNSTAT=$(exe vox_runstat)

# ---------------------------------------------------------------- broker
# Starts a private mosquitto on a free loopback port; sets BROKER_PORT.
# set_tcp_nodelay: the broker answers each small MQTT packet at once instead
# of holding it back (Nagle) until the client acknowledges the one before.
start_broker() {
  local attempt port pid i
  for attempt in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    cat >"$WORK/mosquitto.conf" <<EOF
listener $port 127.0.0.1
allow_anonymous true
persistence false
max_queued_messages 0
max_inflight_messages 0
set_tcp_nodelay true
EOF
    mosquitto -c "$WORK/mosquitto.conf" >"$WORK/mosquitto.log" 2>&1 &
    pid=$!
    for i in $(seq 1 50); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        PIDS+=("$pid")
        BROKER_PORT=$port
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  return 1
}

# ---------------------------------------------------------------- messaging
# Reference round trip: the same command/response exchange between two
# mosquitto_sub | mosquitto_pub echo pairs; one message goes round N times.
cli_round_trip_ms() {
  local n=$1 port=$2 a=$WORK/echo-a b=$WORK/echo-b subA pubA subB pubB t0 t1
  rm -f "$a" "$b" && mkfifo "$a" "$b"
  mosquitto_sub -p "$port" -q "$QOS" -t /ref/cmd >"$b" & subB=$!
  mosquitto_pub -p "$port" -q "$QOS" -t /ref/resp -l <"$b" & pubB=$!
  timeout 120 mosquitto_sub -p "$port" -q "$QOS" -t /ref/resp -C "$n" >"$a" & subA=$!
  mosquitto_pub -p "$port" -q "$QOS" -t /ref/cmd -l <"$a" & pubA=$!
  PIDS+=("$subB" "$pubB" "$subA" "$pubA")
  sleep 0.5 # both subscriptions in place
  t0=$(now_ns)
  mosquitto_pub -p "$port" -q "$QOS" -t /ref/cmd -m '{"header":{"type":"command"},"content":{}}'
  local rc=0
  wait "$subA" || rc=$?
  t1=$(now_ns)
  kill "$subB" "$pubB" "$pubA" 2>/dev/null || true
  wait "$subB" "$pubB" "$pubA" 2>/dev/null || true
  [ "$rc" -eq 0 ] || return 1
  calc '%.3f' "($t1 - $t0) / $n / 1e6"
}

# Reference throughput: mosquitto_pub -l of N lines to mosquitto_sub -C N.
cli_msgs_per_s() {
  local n=$1 port=$2 sub t0 t1 body
  body=$(printf 'x%.0s' $(seq 1 120))
  seq 1 "$n" | sed "s/\$/$body/" >"$WORK/flood.txt"
  timeout 120 mosquitto_sub -p "$port" -q "$QOS" -t /ref/flood -C "$n" >/dev/null & sub=$!
  PIDS+=("$sub")
  sleep 0.5
  t0=$(now_ns)
  mosquitto_pub -p "$port" -q "$QOS" -t /ref/flood -l <"$WORK/flood.txt"
  wait "$sub" || return 1
  t1=$(now_ns)
  calc '%.0f' "$n / (($t1 - $t0) / 1e9)"
}

measure_messaging() {
  local mb out ref_rtt ref_rate
  mb=$(exe messaging_bench)
  if [ -z "$mb" ]; then
    not_measured "messaging round trip" "the message handler library is not in this tree"
    not_measured "messaging throughput" "the message handler library is not in this tree"
    return
  fi
  if ! start_broker; then
    not_measured "messaging round trip" "mosquitto did not start (see its log)"
    return
  fi
  log "messaging: $ROUND_TRIPS round trips, $FLOOD messages at QoS $QOS, broker on port $BROKER_PORT"
  if ! out=$("$mb" "tcp://127.0.0.1:$BROKER_PORT" "$ROUND_TRIPS" "$FLOOD" "$QOS"); then
    not_measured "messaging round trip" "messaging_bench failed"
    return
  fi
  # The same round trip at QoS 0 shows what the acknowledgements cost.
  local out0 qos0=""
  if out0=$("$mb" "tcp://127.0.0.1:$BROKER_PORT" "$ROUND_TRIPS" 1000 0); then
    qos0="; QoS 0: median $(calc '%.3f' "$(field "$out0" rtt_median_us) / 1000") ms"
  fi
  # The reference is a mean over one chain run; the median of three runs
  # keeps one disturbed run out.
  local r rs=()
  for r in 1 2 3; do
    rs+=("$(cli_round_trip_ms "$ROUND_TRIPS" "$BROKER_PORT")") || true
  done
  ref_rtt=$(printf '%s\n' "${rs[@]}" | grep -E '^[0-9.]+$' | sort -g |
    awk '{ v[NR] = $0 } END { if (NR) print v[int((NR + 1) / 2)] }') || ref_rtt=""
  ref_rate=$(cli_msgs_per_s "$FLOOD" "$BROKER_PORT") || ref_rate=""
  local med p95 mean rate
  med=$(calc '%.3f' "$(field "$out" rtt_median_us) / 1000")
  p95=$(calc '%.3f' "$(field "$out" rtt_p95_us) / 1000")
  mean=$(calc '%.3f' "$(field "$out" rtt_mean_us) / 1000")
  rate=$(field "$out" msgs_per_s)
  row "messaging: command-to-response round trip, QoS $QOS, $ROUND_TRIPS trips" \
    "median $med ms, p95 $p95 ms, mean $mean ms (message handler, two processes)$qos0" \
    "${ref_rtt:-failed} ms mean, median of 3 runs (mosquitto_sub/mosquitto_pub echo pairs)" \
    "$([ -n "$ref_rtt" ] && calc '%.1fx' "$mean / $ref_rtt")"
  row "messaging: messages per second one way, QoS $QOS, $FLOOD messages" \
    "$rate/s (message handler)" "${ref_rate:-failed}/s (mosquitto_pub -l to mosquitto_sub)" \
    "$([ -n "$ref_rate" ] && calc '%.2fx' "$rate / $ref_rate")"
}

# ---------------------------------------------------------------- arena
measure_arena() {
  local ab csv
  ab=$(exe arena_bench)
  not_built "$ab" "arena heap" "arena_bench is not built (Google Benchmark or the adaptors missing)" && return
  log "arena heap against the system allocator"
  csv=$("$ab" --benchmark_format=csv --benchmark_min_time=1 2>/dev/null)
  ips() { awk -F, -v n="\"$1\"" '$1 == n { print $7 }' <<<"$csv"; }
  local mix
  for mix in 0 1; do
    local a s label
    a=$(ips "BM_Arena/$mix")
    s=$(ips "BM_System/$mix")
    label=$([ "$mix" = 0 ] && echo "mixed sizes up to 64 KiB" || echo "small sizes up to 240 B")
    row "arena heap: allocate/resize/free, $label" "$(calc '%.1f' "$a / 1e6") M op/s (arena)" \
      "$(calc '%.1f' "$s / 1e6") M op/s (malloc/realloc/free)" "$(calc '%.2fx' "$a / $s")"
  done
}

# ---------------------------------------------------------------- speech
# Sentences of the benchmark grammar, each said by several voices.
SENTENCES=(
  "please start cotton program" "choose synthetics" "select delicate wash program"
  "start wool" "choose quick wash program" "please select eco"
  "set the temperature to forty degrees" "set the temperature to sixty degrees"
  "set the temperature to thirty degrees" "how long is left" "how long until the end"
  "pause the wash" "stop the program" "resume" "please choose cotton"
  "start synthetics program" "select wool program" "set the temperature to ninety degrees"
  "stop" "pause the program"
)
VOICES=(en-us en-us+m3 en-us+f3)
# The wake-up phrase and its keyphrase threshold (those of the sample application).
WAKE_PHRASE="hello assistant"
WAKE_THRESHOLD=1e-100
IDLE_SECONDS=${VOX_BENCH_IDLE_SECONDS:-30}   # voxdialog waits this long on paced silence
IDLE_REF_SECONDS=600 # silence decoded by the references (long enough to dwarf model loading)

# The grammar once, written for the engine and as JSGF for pocketsphinx: the
# washer grammar of the engine's evaluation, without its header and comments.
GRAMMAR_BODY=$(grep -v -e '^#' -e '^language' -e '^//' "$ROOT/platform/recogniser_engine/eval/washer.dat")

make_speech() {
  local v s i=0 files=()
  for v in "${VOICES[@]}"; do
    for s in "${SENTENCES[@]}"; do
      espeak-ng -v "$v" -w "$WORK/u.wav" "$s"
      sox "$WORK/u.wav" -r 16000 -c 1 -b 16 -e signed-integer "$WORK/u$i.wav" pad 0.3 1.2
      files+=("$WORK/u$i.wav")
      echo "$s" >>"$WORK/expected.txt"
      i=$((i + 1))
    done
  done
  sox "${files[@]}" "$WORK/speech.wav"
  sox "$WORK/speech.wav" -t raw "$WORK/speech.raw"
  sox -n -r 16000 -c 1 -b 16 -e signed-integer "$WORK/silence.wav" trim 0 1
  sox "$WORK/silence.wav" -t raw "$WORK/silence.raw"
  sox -n -r 16000 -c 1 -b 16 -e signed-integer "$WORK/idle.wav" trim 0 "$IDLE_REF_SECONDS"
  sox "$WORK/idle.wav" -t raw "$WORK/idle.raw"
  printf '#GATE 1\nphrase wake %s %s\n' "$WAKE_THRESHOLD" "$WAKE_PHRASE" >"$WORK/gate.txt"
  rm -f "$WORK"/u*.wav
  printf '#ACMOD 1\nlanguage eng-USA\nsamplerate 16000\nframeshift 160\nmodel %s\ndictionary %s\n' \
    "$MODEL" "$DICT" >"$WORK/acmod.txt"
  printf '#GRAMMAR 1\nlanguage eng-USA;\n%s\n' "$GRAMMAR_BODY" >"$WORK/grammar.txt"
  jsgf_of bench "$GRAMMAR_BODY" >"$WORK/grammar.gram"
}

# JSGF for pocketsphinx, grammar <name>, of the rules of an engine grammar:
# "SLM#" names become "slot_" ones ('#' is not allowed in JSGF), and as
# pocketsphinx listens to one top rule, the public rules become its choices.
jsgf_of() {
  local body top
  body=$(sed 's/SLM#/slot_/g' <<<"$2")
  top=$(sed -n 's/^public <\([^>]*\)>.*/<\1>/p' <<<"$body" | paste -sd'|' | sed 's/|/ | /g')
  printf '#JSGF V1.0;\ngrammar %s;\npublic <%s> = %s;\n%s\n' "$1" "$1" "$top" "$(sed 's/^public //' <<<"$body")"
}

# Sentences recognised word for word: the longest common subsequence of the
# expected sentences and the hypothesis lines, so that a split or a missed
# utterance costs only itself.
count_correct() {
  awk 'NR == FNR { a[++n] = $0; next } { b[++m] = $0 }
       END {
         for (i = 0; i <= n; i++) L[i, 0] = 0
         for (j = 0; j <= m; j++) L[0, j] = 0
         for (i = 1; i <= n; i++)
           for (j = 1; j <= m; j++)
             L[i, j] = a[i] == b[j] ? L[i - 1, j - 1] + 1 : (L[i - 1, j] > L[i, j - 1] ? L[i - 1, j] : L[i, j - 1])
         print L[n, m] + 0
       }' "${2:-$WORK/expected.txt}" "$1"
}

stat_cpu() { calc '%.6f' "$(field "$1" user_s) + $(field "$1" sys_s)"; }
# CPU seconds of a run (its vox_runstat line) over those of its base run.
cpu_diff() { calc '%.6f' "$(stat_cpu "$1") - $(stat_cpu "$2")"; }

measure_recognition() {
  local rr audio_s n
  rr=$(exe recogniser_rtf)
  make_speech
  audio_s=$(calc '%.3f' "$(stat -c %s "$WORK/speech.raw") / 32000")
  n=$(wc -l <"$WORK/expected.txt")
  log "recognition: $n utterances, $audio_s s of speech"
  measure_idle_reference

  # pocketsphinx_continuous on the same audio and grammar; the CPU of a run
  # on one second of silence (model loading) is taken off.
  local ps=(pocketsphinx_continuous -hmm "$MODEL" -dict "$DICT" -jsgf "$WORK/grammar.gram")
  "$RUNSTAT" "$WORK/ps-full.stat" "${ps[@]}" -infile "$WORK/speech.wav" -logfn "$WORK/ps.log" \
    >"$WORK/ps-hyp.txt" || true
  "$RUNSTAT" "$WORK/ps-base.stat" "${ps[@]}" -infile "$WORK/silence.wav" -logfn /dev/null >/dev/null || true
  local psFull psBase psCpu psRtf psOk
  psFull=$(cat "$WORK/ps-full.stat")
  psBase=$(cat "$WORK/ps-base.stat")
  psCpu=$(cpu_diff "$psFull" "$psBase")
  psRtf=$(calc '%.4f' "$psCpu / ($audio_s - 1)")
  psOk=$(count_correct "$WORK/ps-hyp.txt")
  PS_MAXRSS_KB=$(field "$psFull" maxrss_kb)
  STARTUP_REF="pocketsphinx_continuous, model and grammar loaded, 1 s decoded: $(calc '%.0f' "$(field "$psBase" wall_s) * 1000") ms"

  if [ -z "$rr" ]; then
    row "recognition real-time factor, recogniser engine" \
      "not measured: recogniser_rtf is not built (no recogniser engine)" \
      "$psRtf CPU s per s, $psOk/$n right (pocketsphinx_continuous)" ""
    return
  fi
  "$RUNSTAT" "$WORK/rr-full.stat" "$rr" "$WORK/acmod.txt" "$WORK/grammar.txt" "$WORK/speech.raw" \
    >"$WORK/rr-out.txt" || true
  "$RUNSTAT" "$WORK/rr-base.stat" "$rr" "$WORK/acmod.txt" "$WORK/grammar.txt" "$WORK/silence.raw" \
    >/dev/null || true
  local rrFull rrBase rrCpu rrRtf rrOk
  rrFull=$(cat "$WORK/rr-full.stat")
  rrBase=$(cat "$WORK/rr-base.stat")
  if [ "$(field "$rrFull" status)" != 0 ] || [ "$(field "$rrBase" status)" != 0 ]; then
    row "recognition real-time factor, recogniser engine" "not measured: recogniser_rtf failed" \
      "$psRtf CPU s per s, $psOk/$n right (pocketsphinx_continuous)" ""
    return
  fi
  rrCpu=$(cpu_diff "$rrFull" "$rrBase")
  rrRtf=$(calc '%.4f' "$rrCpu / ($audio_s - 1)")
  sed -n 's/^hyp: //p' "$WORK/rr-out.txt" >"$WORK/rr-hyp.txt"
  rrOk=$(count_correct "$WORK/rr-hyp.txt")
  ENGINE_MAXRSS_KB=$(field "$rrFull" maxrss_kb)
  STARTUP_REF="recogniser engine, the same: $(calc '%.0f' "$(field "$rrBase" wall_s) * 1000") ms; $STARTUP_REF"
  row "recognition real-time factor, recogniser engine alone, $n commands, $audio_s s" \
    "$rrRtf CPU s per s of speech, $rrOk/$n right" \
    "$psRtf CPU s per s, $psOk/$n right (pocketsphinx_continuous, same audio and grammar)" \
    "$(calc '%.2fx' "$rrRtf / $psRtf")"
  measure_slot_growth
  measure_evaluation
}

# The engine's own evaluation on its held-out sentences and voices
# (platform/recogniser_engine/eval): what is accepted at the sample
# application's threshold, against the goals.
measure_evaluation() {
  local ev summary
  ev=$(exe lh_eval)
  not_built "$ev" "recogniser evaluation, held-out voices and sentences" "lh_eval is not built" && return
  "$ev" --split held --each >"$WORK/eval.txt" 2>&1 || true
  summary=$(sed -n 's/^summary: //p' "$WORK/eval.txt")
  row "recogniser evaluation, held-out voices and sentences (threshold 1000)" \
    "${summary:-not measured: lh_eval failed}" \
    "goals: oog accepted <= 5 %, exact accepted >= 95 %, wrong word accepted <= 2 %, wake-ups >= 97 %, near misses <= 5 %, none on 300 s" ""
  # The ceiling: a plain PocketSphinx decoder (default settings) on the same
  # model, grammar, keyphrase and audio.
  eval_key() { sed -n "s/^$1=//p" "$WORK/eval.txt"; }
  eval_pct() { eval_key "$1" | cut -d' ' -f1; }
  if [ -n "$(eval_key sample.ceiling_exact)" ]; then
    row "recogniser evaluation, held out: ours beside plain PocketSphinx on the same audio (goal: at least 95 % of it, below it on no voice)" \
      "sample: exact and accepted $(eval_key sample.exact_accepted | cut -d/ -f1)/$(eval_key sample.in_grammar), wake-ups $(eval_key sample.wake_detected_pct | cut -d' ' -f2 | tr -d '()'); washer: exact and accepted $(eval_key washer.exact_accepted | cut -d/ -f1)/$(eval_key washer.in_grammar)" \
      "plain PocketSphinx, same grammar: sample exact $(eval_key sample.ceiling_exact), washer exact $(eval_key washer.ceiling_exact); same keyphrase: sample wake-ups $(eval_key sample.ceiling_wake_detected)" \
      "sample $(eval_pct sample.exact_accepted_of_ceiling_pct) % (exact), $(eval_pct sample.wake_detected_of_ceiling_pct) % (wake-ups); washer $(eval_pct washer.exact_accepted_of_ceiling_pct) %; below it on: sample $(eval_key sample.below_ceiling); washer $(eval_key washer.below_ceiling)"
  else
    not_measured "recogniser evaluation, held out: ours beside plain PocketSphinx on the same audio" "lh_eval printed no ceiling"
  fi
  row "recogniser evaluation, decode CPU per utterance (3 alternatives)" \
    "$(sed -n 's/^sample.decode_cpu=//p' "$WORK/eval.txt") (sample); $(sed -n 's/^washer.decode_cpu=//p' "$WORK/eval.txt") (washer)" \
    "input FIFO span 1.6 s" ""
  # The same utterances with one alternative: each one's decode CPU with
  # three over its own with one.
  "$ev" --split held --each --no-ceiling --nbest 1 >"$WORK/eval1.txt" 2>&1 || true
  local ratios
  ratios=$(paste -d'\n' <(grep -E '^(sample|washer)\.utterance .* cpu ' "$WORK/eval1.txt" | sed 's/.* cpu //') \
                         <(grep -E '^(sample|washer)\.utterance .* cpu ' "$WORK/eval.txt" | sed 's/.* cpu //') |
    awk 'NR % 2 { one = $1; next } { r = one > 0 ? $1 / one : 1; print r }' | sort -g |
    awk '{ v[NR] = $1; if ($1 > 2) over++ } END { if (NR) printf "median %.2fx, p90 %.2fx, max %.2fx; %d of %d over 2x", v[int((NR + 1) / 2)], v[int(NR * 0.9)], v[NR], over, NR }')
  row "recogniser evaluation, held out: decode CPU with 3 alternatives over 1, per utterance" \
    "${ratios:-not measured: lh_eval failed}" "the same utterances with 1 alternative" "goal: at most 2x"
}

# Resident size of a process that loads a dynamic slot 20 times with the
# same 2,000 words, after the 2nd load and after the 20th: words missing
# from the dictionary are pronounced by eSpeak NG on every load, dictionary
# words (the reference) are not.
SLOT_LOADS=20
SLOT_WORDS=2000
measure_slot_growth() {
  local sg unknown known u k
  sg=$(exe slot_growth)
  not_built "$sg" "resident growth over $SLOT_LOADS dynamic-slot loads" "slot_growth is not built" && return
  # Made-up words that no dictionary has ("brouqzv"...), and dictionary words.
  awk -v n="$SLOT_WORDS" 'BEGIN { split("b br d dr f g gr k kl l m n p pl r s t tr v z", on, " ");
      split("a e i o u ai ou", nu, " "); split("qz xv zzk kvr rnq ltx", co, " ");
      for (i = 0; i < n; i++) print on[i % 20 + 1] nu[int(i / 20) % 7 + 1] co[int(i / 140) % 6 + 1] \
        on[int(i / 840) % 20 + 1] nu[i % 7 + 1] }' >"$WORK/slot-unknown.txt"
  grep -v '(' "$DICT" | awk '$1 ~ /^[a-z]+$/ { print $1 }' | awk 'NR % 50 == 0' | head -n "$SLOT_WORDS" \
    >"$WORK/slot-known.txt"
  "$sg" "$WORK/acmod.txt" "$WORK/slot-unknown.txt" "$SLOT_LOADS" >"$WORK/slot-unknown.out" 2>&1 || true
  "$sg" "$WORK/acmod.txt" "$WORK/slot-known.txt" "$SLOT_LOADS" >"$WORK/slot-known.out" 2>&1 || true
  growth() {
    awk -v last="$SLOT_LOADS" -F'[= ]' '$1 == "load" && $2 == 2 { a = $4 } $1 == "load" && $2 == last { b = $4 }
      END { if (a == "" || b == "") print ""; else printf "%d kB", b - a }' "$1"
  }
  u=$(growth "$WORK/slot-unknown.out")
  k=$(growth "$WORK/slot-known.out")
  row "resident growth, dynamic-slot loads 2 to $SLOT_LOADS of the same $SLOT_WORDS words missing from the dictionary (eSpeak NG)" \
    "${u:-not measured: slot_growth failed}" "${k:-not measured} (the same loads of $SLOT_WORDS dictionary words)" ""
}

# The cost of waiting for the wake-up phrase on silence (digital zeros, as
# the paced capture gives between utterances), for the engine with an armed
# gate and for pocketsphinx_continuous's keyphrase search; CPU seconds per
# minute of audio, model loading (a run on one second) taken off.
measure_idle_reference() {
  local rr ps f b
  rr=$(exe recogniser_rtf)
  ps=(pocketsphinx_continuous -hmm "$MODEL" -dict "$DICT" -keyphrase "$WAKE_PHRASE" -kws_threshold "$WAKE_THRESHOLD")
  "$RUNSTAT" "$WORK/kws-full.stat" "${ps[@]}" -infile "$WORK/idle.wav" -logfn /dev/null >/dev/null || true
  "$RUNSTAT" "$WORK/kws-base.stat" "${ps[@]}" -infile "$WORK/silence.wav" -logfn /dev/null >/dev/null || true
  f=$(cat "$WORK/kws-full.stat")
  b=$(cat "$WORK/kws-base.stat")
  IDLE_REF="pocketsphinx_continuous keyphrase search: $(calc '%.3f' "$(cpu_diff "$f" "$b") * 60 / ($IDLE_REF_SECONDS - 1)") CPU s/min"
  if [ -n "$rr" ]; then
    "$RUNSTAT" "$WORK/gate-full.stat" "$rr" --gate "$WORK/gate.txt" "$WORK/acmod.txt" "$WORK/grammar.txt" \
      "$WORK/idle.raw" >/dev/null || true
    "$RUNSTAT" "$WORK/gate-base.stat" "$rr" --gate "$WORK/gate.txt" "$WORK/acmod.txt" "$WORK/grammar.txt" \
      "$WORK/silence.raw" >/dev/null || true
    f=$(cat "$WORK/gate-full.stat")
    b=$(cat "$WORK/gate-base.stat")
    if [ "$(field "$f" status)" = 0 ] && [ "$(field "$b" status)" = 0 ]; then
      IDLE_REF="recogniser engine with an armed gate: $(calc '%.3f' "$(cpu_diff "$f" "$b") * 60 / ($IDLE_REF_SECONDS - 1)") CPU s/min; $IDLE_REF"
    fi
  fi
  IDLE_REF="$IDLE_REF ($IDLE_REF_SECONDS s of silence, unpaced)"
}

# ---------------------------------------------------------------- voxdialog
# The program and the runnable sample application folder (assembled by the
# build); VOX_BENCH_VOXDIALOG and VOX_BENCH_APP point elsewhere.
voxdialog_bin() { echo "${VOX_BENCH_VOXDIALOG:-$(exe voxdialog)}"; }
sample_app() { echo "${VOX_BENCH_APP:-$BUILD/speech_apps/resources}"; }
# Commands of the sample application that complete an intent in one turn,
# each said after the wake-up phrase.
VOX_COMMANDS=("what time is it" "switch on the kitchen light" "turn the light on in the bedroom"
  "what is the time" "switch on the bathroom light" "turn on the living room light")
# Utterances fed for the decision latency; those missed or decided only at a
# second hearing do not count, so more are fed (ten at a time, up to
# LATENCY_MAX_UTTERANCES) until LATENCY_MIN_COUNTED count.
LATENCY_UTTERANCES=${VOX_BENCH_LATENCY_UTTERANCES:-64}
LATENCY_MIN_COUNTED=${VOX_BENCH_LATENCY_MIN_COUNTED:-50}
LATENCY_MAX_UTTERANCES=$((LATENCY_UTTERANCES + 40))
GROWTH_UTTERANCES=${VOX_BENCH_GROWTH_UTTERANCES:-1000}
GROWTH_WARMUP=${VOX_BENCH_GROWTH_WARMUP:-100}
# Capture rate of the growth run in bytes per second: twelve times real
# time. Faster runs miss more wake-up phrases and decisions; unpaced capture
# overruns the program's input.
GROWTH_RATE=${VOX_BENCH_GROWTH_RATE:-384000}
# Silence added after each utterance of the growth run (seconds), so that
# the wake-up phrase that follows a decision is still heard at that rate.
GROWTH_GAP_S=${VOX_BENCH_GROWTH_GAP_S:-1}

voxdialog_missing() {
  if [ -z "$(voxdialog_bin)" ]; then
    echo "voxdialog is not built in this tree"
  elif [ ! -f "$(sample_app)/config.json" ]; then
    echo "the sample application is not assembled in this tree ($(sample_app))"
  elif [ -z "$(exe paced_feeder)" ]; then
    echo "paced_feeder (the file-backed sound card) is not built"
  fi
}

# Seconds since the epoch, with nanoseconds.
now_s() { date +%s.%N; }
# CPU seconds (user + system) of a running process.
proc_cpu_s() {
  local stat
  stat=$(<"/proc/$1/stat") || return 1
  stat=${stat##*) }
  awk -v t="$(getconf CLK_TCK)" '{ printf "%.3f", ($12 + $13) / t }' <<<"$stat"
}
proc_kb() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$1/status"; }
intent_count() { grep -c '"type"[[:space:]]*:[[:space:]]*"intent"' "$WORK/mqtt.txt" || true; }

# The wake-up phrase, a short pause, then the command.
make_vox_speech() {
  local r c i=0
  VOX_UTTERANCES=()
  VOX_UTTERANCE_BYTES=()
  for r in 175; do
    for c in "${VOX_COMMANDS[@]}"; do
      espeak-ng -v en-us -s "$r" -w "$WORK/w.wav" "$WAKE_PHRASE"
      espeak-ng -v en-us -s "$r" -w "$WORK/c.wav" "$c"
      sox -R "$WORK/w.wav" -r 16000 -c 1 -b 16 -e signed-integer "$WORK/w16.wav" pad 0.3 0.5
      sox -R "$WORK/c.wav" -r 16000 -c 1 -b 16 -e signed-integer "$WORK/c16.wav" pad 0 0.7
      sox "$WORK/w16.wav" "$WORK/c16.wav" -t raw "$WORK/vu$i.raw"
      sox "$WORK/c16.wav" -t raw "$WORK/vc$i.raw"
      VOX_UTTERANCES+=("$WORK/vu$i.raw")
      VOX_UTTERANCE_BYTES+=("$(stat -c %s "$WORK/vu$i.raw")")
      i=$((i + 1))
    done
  done
}

# Appends <seconds> of silence to each utterance of make_vox_speech.
pad_vox_speech() {
  local i bytes=$(($1 * 32000))
  for i in "${!VOX_UTTERANCES[@]}"; do
    head -c "$bytes" /dev/zero >>"${VOX_UTTERANCES[i]}"
    VOX_UTTERANCE_BYTES[i]=$((VOX_UTTERANCE_BYTES[i] + bytes))
  done
}

# Starts voxdialog on a copy of the sample application (output off, so no
# confirmation prompt stands between result and intent), with the broker and
# the paced sound card at <rate> bytes per second in <chunk>-byte chunks (a
# whole number of the program's capture periods: 4096 bytes, 128 ms; smaller
# ones give it stale audio); sets VOX_PID, VOX_RUN (a
# number for the log files) and VOX_READY_S (seconds from process start to
# the ready event).
VOX_RUN=0
start_voxdialog() {
  local rate=$1 chunk=$2 app=$WORK/app alsa=$WORK/alsa i t
  VOX_RUN=$((VOX_RUN + 1))
  STREAMED=0
  FED=0
  MISSED=0
  rm -rf "$app" "$alsa" "$WORK/feed-in" && cp -r "$(sample_app)" "$app"
  sed -i "s/\"host\":[[:space:]]*\"[^\"]*\"/\"host\": \"127.0.0.1:$BROKER_PORT\"/" "$app/config_mqtt.json"
  sed -i -e 's/"usingOutput":[[:space:]]*true/"usingOutput": false/' \
    -e 's/"activationMode":[[:space:]]*"[a-z]*"/"activationMode": "wuw"/' "$app/config.json"
  mkdir -p "$alsa"
  mkfifo "$WORK/feed-in"
  FEED_OUT=$WORK/feed$VOX_RUN.txt
  MQTT_OUT=$WORK/mqtt$VOX_RUN.txt
  VOX_LOG=$WORK/voxdialog$VOX_RUN.log
  "$(exe paced_feeder)" --home "$alsa" --rate "$rate" --chunk "$chunk" <"$WORK/feed-in" >"$FEED_OUT" 2>&1 &
  FEED_PID=$!
  PIDS+=("$FEED_PID")
  exec 7>"$WORK/feed-in" # the feeder's standard input, one path a line
  for i in $(seq 1 100); do grep -q '^ready' "$FEED_OUT" && break; sleep 0.05; done
  mosquitto_sub -p "$BROKER_PORT" -q 2 -t '#' -F '%U|%t|%p' >"$MQTT_OUT" 2>/dev/null &
  SUB_PID=$!
  PIDS+=("$SUB_PID")
  ln -sf "$MQTT_OUT" "$WORK/mqtt.txt"
  sleep 0.5
  local t0
  t0=$(now_s)
  HOME=$alsa "$(voxdialog_bin)" "$app" >"$VOX_LOG" 2>&1 &
  VOX_PID=$!
  PIDS+=("$VOX_PID")
  VOX_READY_S=""
  for i in $(seq 1 600); do
    t=$(grep -m1 '"system_status"' "$MQTT_OUT" | cut -d'|' -f1)
    if [ -n "$t" ]; then
      VOX_READY_S=$(calc '%.3f' "$t - $t0")
      return 0
    fi
    kill -0 "$VOX_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

stop_voxdialog() {
  local i
  kill -TERM "$VOX_PID" 2>/dev/null || true
  for i in $(seq 1 100); do kill -0 "$VOX_PID" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$VOX_PID" 2>/dev/null || true
  wait "$VOX_PID" 2>/dev/null || true
  exec 7>&-
  kill "$FEED_PID" "$SUB_PID" 2>/dev/null || true
  wait "$FEED_PID" "$SUB_PID" 2>/dev/null || true
}

# Feeds <count> utterances, each once the intent of the one before arrived
# (or <timeout> seconds passed), going on through the utterances where the
# call before stopped; adds to FED the utterances fed and to MISSED those
# without an intent.
FED=0
MISSED=0
feed_utterances() {
  local count=$1 timeout=$2 k base want deadline missed=0
  base=$(intent_count)
  for ((k = 0; k < count; k++)); do
    echo "${VOX_UTTERANCES[(FED + k) % ${#VOX_UTTERANCES[@]}]}" >&7
    want=$((base + k + 1 - missed))
    deadline=$(($(date +%s) + timeout))
    while [ "$(intent_count)" -lt "$want" ]; do
      if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$VOX_PID" 2>/dev/null; then
        missed=$((missed + 1))
        break
      fi
      sleep 0.02
    done
  done
  FED=$((FED + count))
  MISSED=$((MISSED + missed))
}

# Feeds <count> utterances back to back, two ahead of the capture, without
# waiting for decisions; sets FED_S to the seconds of audio queued.
STREAMED=0
stream_utterances() {
  local count=$1 k bytes=0 idx deadline
  for ((k = 0; k < count; k++)); do
    idx=$(((STREAMED + k) % ${#VOX_UTTERANCES[@]}))
    echo "${VOX_UTTERANCES[idx]}" >&7
    bytes=$((bytes + VOX_UTTERANCE_BYTES[idx]))
    deadline=$(($(date +%s) + 10))
    while [ "$(grep -c '^fed ' "$FEED_OUT" || true)" -lt $((STREAMED + k - 1)) ]; do
      if [ "$(date +%s)" -ge "$deadline" ]; then break; fi
      sleep 0.02
    done
  done
  STREAMED=$((STREAMED + count))
  deadline=$(($(date +%s) + 30))
  while [ "$(grep -c '^fed ' "$FEED_OUT" || true)" -lt "$STREAMED" ] && [ "$(date +%s)" -lt "$deadline" ]; do
    sleep 0.05
  done
  FED_S=$(calc '%.1f' "$bytes / 32000")
}

# Decision latencies of the utterances <first>..<last> of the current run:
# prints "<n> <median> <p95> <median> <p95>" in ms, from the end-of-speech
# log line (INF "EOSRG", its wall-clock time with milliseconds) and from the
# last speech sample fed, to the arrival of the "intent" message; <n> counts
# the utterances whose intent followed their first end of speech.
latency_stats() {
  local midnight
  midnight=$(date -d 'today 00:00' +%s)
  {
    sed -n 's/^speech_end \([0-9]*\) \([0-9.]*\)$/S \1 \2/p' "$FEED_OUT"
    grep 'EOSRG' "$VOX_LOG" | sed -n 's/.*\([0-9][0-9]\):\([0-9][0-9]\):\([0-9][0-9]\),\([0-9][0-9][0-9]\).*/E \1 \2 \3 \4/p' |
      awk -v m="$midnight" '{ printf "E %.3f\n", m + $2 * 3600 + $3 * 60 + $4 + $5 / 1000 }'
    grep '"type"[[:space:]]*:[[:space:]]*"intent"' "$MQTT_OUT" | cut -d'|' -f1 | sed 's/^/I /'
  } | awk -v first="$1" -v last="$2" '
    $1 == "S" && $2 >= first && $2 <= last { s[++ns] = $3 }
    $1 == "E" { e[++ne] = $2 }
    $1 == "I" { a[++na] = $2 }
    function firstAfter(arr, n, lo, hi,   i) { for (i = 1; i <= n; i++) if (arr[i] >= lo && arr[i] < hi) return arr[i]; return -1 }
    function countIn(arr, n, lo, hi,   i, c) { c = 0; for (i = 1; i <= n; i++) if (arr[i] >= lo && arr[i] <= hi) c++; return c }
    function sortv(v, n,   i, j, t) { for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t } }
    function pct(v, n, p,   i) { i = int(p * (n - 1) + 0.5) + 1; return v[i] }
    END {
      n = 0
      for (k = 1; k <= ns; k++) {
        hi = k < ns ? s[k + 1] : 1e12
        ta = firstAfter(a, na, s[k], hi); te = firstAfter(e, ne, s[k], hi)
        # Only utterances decided at their first end of speech: a second
        # hearing (after a rejected result) is another decision.
        if (ta < 0 || te < 0 || te > ta || countIn(e, ne, s[k], ta) != 1) continue
        n++; l1[n] = (ta - te) * 1000; l2[n] = (ta - s[k]) * 1000
      }
      if (n == 0) { print 0; exit }
      sortv(l1, n); sortv(l2, n)
      printf "%d %.1f %.1f %.1f %.1f\n", n, pct(l1, n, 0.5), pct(l1, n, 0.95), pct(l2, n, 0.5), pct(l2, n, 0.95)
    }'
}

# The filler words and phrases of the sample application whose words the
# dictionary has.
sample_fillers() {
  local line w known
  while read -r line; do
    [ -n "$line" ] || continue
    known=1
    for w in $line; do grep -q "^$w " "$DICT" || known=0; done
    if [ "$known" = 1 ]; then echo "$line"; fi
  done <"$(sample_app)/ignore_values.txt"
}

# The sample application's grammar as JSGF for pocketsphinx (jsgf_of): its
# annotations (tags, ids) dropped, the filler slot given sample_fillers, and
# the other run-time slots (empty in the benchmark) taken out with the
# one-line rules that name them.
sample_jsgf() {
  local slm fillers body name
  slm=$(ls "$(sample_app)"/*/ctx/slm.dat | head -1)
  fillers=$(sample_fillers | paste -sd'|' | sed 's/|/ | /g')
  body=$(sed -e '/^#GRAMMAR/d' -e '/^language /d' -e 's/!tag([^)]*)//g' -e 's/!id([^)]*)//g' \
    -e 's/"\([^"]*\)"/\1/g' -e "s/^<SLM#SYSTEM_IGNORE> = !slot;/<SLM#SYSTEM_IGNORE> = $fillers;/" "$slm")
  for name in $(sed -n 's/^<\([^>]*\)> = !slot;$/\1/p' <<<"$body"); do
    body=$(grep -vF "<$name>" <<<"$body")
  done
  jsgf_of sample "$body"
}

# pocketsphinx_continuous doing voxdialog's recognition on the same audio:
# its keyphrase search over the <count> utterances as they were fed (wake-up
# phrase and command) and its grammar search, with the sample application's
# grammar, over their commands; CPU seconds per second of those utterances,
# model loading (a run on one second of silence) taken off each. Sets
# VOX_REF_RTF and VOX_REF.
measure_vox_reference() {
  local count=$1 k i all=() cmds=() audio_s
  : >"$WORK/vox-expected.txt"
  for ((k = 0; k < count; k++)); do
    i=$((k % ${#VOX_UTTERANCES[@]}))
    all+=("${VOX_UTTERANCES[i]}")
    cmds+=("$WORK/vc$i.raw")
    echo "${VOX_COMMANDS[i]}" >>"$WORK/vox-expected.txt"
  done
  cat "${all[@]}" >"$WORK/vox-all.raw"
  cat "${cmds[@]}" >"$WORK/vox-cmds.raw"
  sox -t raw -r 16000 -c 1 -b 16 -e signed-integer "$WORK/vox-all.raw" "$WORK/vox-all.wav"
  sox -t raw -r 16000 -c 1 -b 16 -e signed-integer "$WORK/vox-cmds.raw" "$WORK/vox-cmds.wav"
  [ -f "$WORK/silence.wav" ] || sox -n -r 16000 -c 1 -b 16 -e signed-integer "$WORK/silence.wav" trim 0 1
  sample_jsgf >"$WORK/sample.gram"
  audio_s=$(calc '%.3f' "$(stat -c %s "$WORK/vox-all.raw") / 32000")
  local kws=(pocketsphinx_continuous -hmm "$MODEL" -dict "$DICT" -keyphrase "$WAKE_PHRASE" -kws_threshold "$WAKE_THRESHOLD")
  local gram=(pocketsphinx_continuous -hmm "$MODEL" -dict "$DICT" -jsgf "$WORK/sample.gram")
  "$RUNSTAT" "$WORK/vk-full.stat" "${kws[@]}" -infile "$WORK/vox-all.wav" -logfn /dev/null >/dev/null || true
  # The keyphrase search's model loading, measured once with the idle reference.
  [ -f "$WORK/kws-base.stat" ] ||
    "$RUNSTAT" "$WORK/kws-base.stat" "${kws[@]}" -infile "$WORK/silence.wav" -logfn /dev/null >/dev/null || true
  "$RUNSTAT" "$WORK/vg-full.stat" "${gram[@]}" -infile "$WORK/vox-cmds.wav" -logfn "$WORK/vg.log" \
    >"$WORK/vg-hyp.txt" || true
  "$RUNSTAT" "$WORK/vg-base.stat" "${gram[@]}" -infile "$WORK/silence.wav" -logfn /dev/null >/dev/null || true
  local f kcpu gcpu
  for f in vk-full kws-base vg-full vg-base; do
    if [ "$(field "$(cat "$WORK/$f.stat")" status)" != 0 ]; then
      VOX_REF="not measured: pocketsphinx_continuous failed (see $f with VOX_BENCH_KEEP=1)"
      return
    fi
  done
  kcpu=$(cpu_diff "$(cat "$WORK/vk-full.stat")" "$(cat "$WORK/kws-base.stat")")
  gcpu=$(cpu_diff "$(cat "$WORK/vg-full.stat")" "$(cat "$WORK/vg-base.stat")")
  VOX_REF_RTF=$(calc '%.4f' "($kcpu + $gcpu) / $audio_s")
  # Filler words the grammar allows are not part of the command.
  local drop
  drop=$(sample_fillers | paste -sd'|')
  sed -E -e "s/(^| )(${drop:-@})( |$)/ /g" -e 's/^ +//; s/ +$//' "$WORK/vg-hyp.txt" >"$WORK/vg-words.txt"
  VOX_REF="$VOX_REF_RTF CPU s per s (pocketsphinx_continuous on the same utterances: keyphrase search $(calc '%.4f' "$kcpu / $audio_s") + sample grammar on the commands $(calc '%.4f' "$gcpu / $audio_s"), $(count_correct "$WORK/vg-words.txt" "$WORK/vox-expected.txt")/$count commands right)"
}

measure_voxdialog() {
  local why ps_mem engine_mem tsilence=""
  why=$(voxdialog_missing)
  ps_mem="not measured"
  [ -n "${PS_MAXRSS_KB:-}" ] && ps_mem="$(calc '%.1f' "$PS_MAXRSS_KB / 1024") MB (pocketsphinx_continuous)"
  engine_mem=""
  [ -n "${ENGINE_MAXRSS_KB:-}" ] &&
    engine_mem="recogniser engine alone: $(calc '%.1f' "$ENGINE_MAXRSS_KB / 1024") MB"
  local startup="" idle="" peak="" lat1="" lat2="" rtf="" growth=""
  if [ -z "$why" ] && [ -z "${BROKER_PORT:-}" ] && ! start_broker; then
    why="mosquitto did not start"
  fi
  if [ -z "$why" ]; then
    tsilence=$(grep -o '"LH_CTX_PARAM_TSILENCE",[[:space:]]*"value":[[:space:]]*[0-9]*' \
      "$(sample_app)"/*/config/asr.dat 2>/dev/null | head -1 | sed 's/.*[^0-9]//') || tsilence=""
    make_vox_speech
    if ! start_voxdialog 32000 4096; then
      why="voxdialog sent no ready event within 60 s (log: $(tail -1 "$VOX_LOG" 2>/dev/null))"
      stop_voxdialog
    else
      log "voxdialog ready after $VOX_READY_S s; $IDLE_SECONDS s idle on paced silence"
      startup="$(calc '%.0f' "$VOX_READY_S * 1000") ms"
      sleep 5 # past the start-up work
      local c1 c2 w1 w2
      c1=$(proc_cpu_s "$VOX_PID") && w1=$(now_s)
      sleep "$IDLE_SECONDS"
      if c2=$(proc_cpu_s "$VOX_PID"); then
        w2=$(now_s)
        local per_min
        per_min=$(calc '%.3f' "($c2 - $c1) * 60 / ($w2 - $w1)")
        idle="$per_min CPU s/min ($(calc '%.2f' "$per_min / 60 * 100") % of one core)"

        log "voxdialog: $LATENCY_UTTERANCES utterances at real time"
        c1=$(proc_cpu_s "$VOX_PID") && w1=$(now_s)
        feed_utterances "$LATENCY_UTTERANCES" 6
        local st n m1 p1 m2 p2
        st=$(latency_stats 1 "$FED") || st=0
        while [ "${st%% *}" -lt "$LATENCY_MIN_COUNTED" ] && [ "$FED" -lt "$LATENCY_MAX_UTTERANCES" ] &&
          kill -0 "$VOX_PID" 2>/dev/null; do
          log "voxdialog: ${st%% *} of $FED utterances count for the latency, ten more"
          feed_utterances 10 6
          st=$(latency_stats 1 "$FED") || st=0
        done
        c2=$(proc_cpu_s "$VOX_PID" || echo "$c1") && w2=$(now_s)
        local fed_bytes=0 k
        for ((k = 0; k < FED; k++)); do
          fed_bytes=$((fed_bytes + VOX_UTTERANCE_BYTES[k % ${#VOX_UTTERANCES[@]}]))
        done
        VOX_RTF=$(calc '%.4f' "($c2 - $c1) / ($fed_bytes / 32000)")
        rtf="$VOX_RTF CPU s per s of speech fed ($FED utterances, $(calc '%.0f' "$fed_bytes / 32000") s, the paced silence between them included; $MISSED without an intent)"
        measure_vox_reference "$FED"
        if [ "${st%% *}" -ge 1 ]; then
          read -r n m1 p1 m2 p2 <<<"$st"
          lat1="median $m1 ms, p95 $p1 ms; $n of $FED utterances counted (decided at their first end of speech; $MISSED without an intent)"
          lat2="median $m2 ms, p95 $p2 ms over the same $n"
        fi
        PEAK_KB=$(proc_kb "$VOX_PID" VmHWM) || PEAK_KB=0
        peak="$(calc '%.1f' "$PEAK_KB / 1024") MB (voxdialog, start-up, idle and $FED utterances)"
      else
        why="voxdialog ended while idle (log: $(tail -1 "$VOX_LOG" 2>/dev/null))"
      fi
      stop_voxdialog
    fi
    if [ -n "$peak" ]; then
      log "voxdialog: $GROWTH_UTTERANCES utterances, capture rate $GROWTH_RATE B/s (0: unpaced)"
      if start_voxdialog "$GROWTH_RATE" 4096; then
        local r1 r2 missed g0 g1
        local i0
        i0=$(intent_count)
        pad_vox_speech "$GROWTH_GAP_S"
        stream_utterances "$GROWTH_WARMUP"
        r1=$(proc_kb "$VOX_PID" VmRSS || true)
        g0=$(now_s)
        stream_utterances $((GROWTH_UTTERANCES - GROWTH_WARMUP))
        g1=$(now_s)
        sleep 1 # the last decision
        missed=$((GROWTH_UTTERANCES - $(intent_count) + i0))
        r2=$(proc_kb "$VOX_PID" VmRSS || true)
        if [ -n "$r1" ] && [ -n "$r2" ]; then
          growth="$(calc '%+.2f' "($r2 - $r1) / 1024") MB (RSS $(calc '%.1f' "$r1 / 1024") MB after $GROWTH_WARMUP, $(calc '%.1f' "$r2 / 1024") MB after $GROWTH_UTTERANCES, fed at $(calc '%.1f' "$FED_S / ($g1 - $g0)")x real time with $GROWTH_GAP_S s of silence after each; $missed without an intent)"
        fi
      fi
      stop_voxdialog
    fi
  fi
  local no=${why:-the measurement failed (see the logs with VOX_BENCH_KEEP=1)}
  row "decision latency, end-of-speech log line (EOSRG) to \"intent\" at a subscriber" \
    "${lat1:-not measured: $no}" "${tsilence:+configured trailing silence $tsilence ms before it}" ""
  row "decision latency, last speech sample fed to \"intent\" at a subscriber" "${lat2:-not measured: $no}" \
    "${tsilence:+configured trailing silence $tsilence ms}" ""
  local ratio=""
  [ -n "$rtf" ] && [ -n "${VOX_REF_RTF:-}" ] && ratio=$(calc '%.2fx' "$VOX_RTF / $VOX_REF_RTF")
  row "recognition real-time factor, voxdialog, paced, sample application" "${rtf:-not measured: $no}" \
    "${VOX_REF:-not measured}" "$ratio"
  row "memory: peak resident size, same model" "${peak:-not measured: $no}${engine_mem:+; $engine_mem}" \
    "$ps_mem" "$([ -n "$peak" ] && [ -n "${PS_MAXRSS_KB:-}" ] && calc '%.2fx' "$PEAK_KB / $PS_MAXRSS_KB")"
  row "memory: growth over $GROWTH_UTTERANCES utterances fed faster than real time, after $GROWTH_WARMUP" \
    "${growth:-not measured: $no}" "" ""
  row "idle CPU waiting for the wake-up phrase on paced silence, per minute" "${idle:-not measured: $no}" \
    "${IDLE_REF:-not measured}" ""
  row "start-up: process start to the ready event" "${startup:-not measured: $no}" \
    "${STARTUP_REF:-not measured}" ""
}

# ---------------------------------------------------------------- todo
# taskdialog_enu on its to-do application and voxdialog on the sample, each
# started TODO_STARTS times in turn: process start to the ready event (the
# median) and the peak resident size a second after it (the largest).
TODO_STARTS=${VOX_BENCH_TODO_STARTS:-5}
todo_app() { echo "$BUILD/speech_apps/todo_enu"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
measure_todo() {
  local why="" task k peak task_s=() vox_s=() task_kb=0 vox_kb=0
  task=$(exe taskdialog_enu)
  if [ -z "$task" ]; then
    why="taskdialog_enu is not built in this tree"
  elif [ ! -f "$(todo_app)/config.json" ]; then
    why="the to-do application is not assembled in this tree ($(todo_app))"
  else
    why=$(voxdialog_missing)
  fi
  if [ -z "$why" ] && [ -z "${BROKER_PORT:-}" ] && ! start_broker; then
    why="mosquitto did not start"
  fi
  if [ -z "$why" ]; then
    log "taskdialog_enu and voxdialog: $TODO_STARTS starts each"
    for ((k = 0; k < TODO_STARTS; k++)); do
      if VOX_BENCH_VOXDIALOG=$task VOX_BENCH_APP=$(todo_app) start_voxdialog 32000 4096; then
        task_s+=("$VOX_READY_S")
        sleep 1
        peak=$(proc_kb "$VOX_PID" VmHWM || echo 0)
        [ "${peak:-0}" -gt "$task_kb" ] && task_kb=$peak
      fi
      stop_voxdialog
      if start_voxdialog 32000 4096; then
        vox_s+=("$VOX_READY_S")
        sleep 1
        peak=$(proc_kb "$VOX_PID" VmHWM || echo 0)
        [ "${peak:-0}" -gt "$vox_kb" ] && vox_kb=$peak
      fi
      stop_voxdialog
    done
  fi
  local no=${why:-no ready event (see the logs with VOX_BENCH_KEEP=1)}
  local ts vs startup="" ref="" ratio="" mem="" memref="" memratio=""
  ts=$(printf '%s\n' "${task_s[@]}" | median)
  vs=$(printf '%s\n' "${vox_s[@]}" | median)
  if [ -n "$ts" ]; then
    startup="$(calc '%.0f' "$ts * 1000") ms (taskdialog_enu, median of ${#task_s[@]}; goal 2000 ms)"
    mem="$(calc '%.1f' "$task_kb / 1024") MB (taskdialog_enu, once ready)"
  fi
  if [ -n "$vs" ]; then
    ref="$(calc '%.0f' "$vs * 1000") ms (voxdialog on the sample application, median of ${#vox_s[@]})"
    memref="$(calc '%.1f' "$vox_kb / 1024") MB (voxdialog, once ready)"
  fi
  if [ -n "$ts" ] && [ -n "$vs" ]; then
    ratio=$(calc '%.2fx' "$ts / $vs")
    [ "$vox_kb" -gt 0 ] && memratio=$(calc '%.2fx' "$task_kb / $vox_kb")
  fi
  row "to-do build: start-up, process start to the ready event" "${startup:-not measured: $no}" \
    "${ref:-not measured}" "$ratio"
  row "to-do build: peak resident size, start-up to ready" "${mem:-not measured: $no}" \
    "${memref:-not measured}" "$memratio"
}

# ---------------------------------------------------------------- washer
# washerdialog_enu as a process on the paced sound card with a test panel on
# its port: its CPU while it waits for "hey washer" on silence, then for
# commands said after the wake-up phrase, and the time from the last sample
# of a command's speech to its "program_selection" frame at the panel.
WASHER_COMMANDS=("whites warm with light spin" "jeans" "whites normal spin" "wool tap cold and extra rinse"
  "wool" "wool finished at quarter to eight" "whites" "jeans more spin" "delicates" "cancel")
WASHER_IDLE_SECONDS=${VOX_BENCH_WASHER_IDLE_SECONDS:-60}
WASHER_WAKE="hey washer"
WASHER_WAKE_THRESHOLD=1e-60

# The US grammar as JSGF for pocketsphinx, with a dictionary of the words the
# model's lacks (the grammar's own pronunciations and two by hand).
washer_reference_grammar() {
  local slm=$ROOT/resources/washer/enu/slm.dat body
  body=$(sed -e 's://.*$::' -e '/^pron /d' -e '/^#/d' -e '/^language/d' "$slm" |
    sed -E 's/!(id|tag)\([^)]*\)//g; s/"//g' | tr '\n' ' ' | sed 's/;/;\n/g' | sed 's/^ *//')
  jsgf_of washer "$body" >"$WORK/washer.gram"
  { cat "$DICT"; sed -n 's/^pron \([^ ]*\) = \(.*\);$/\1 \2/p' "$slm"
    printf 'delicates D EH L AH K AH T S\nprewash P R IY W AA SH\n'; } >"$WORK/washer.dict"
}

measure_washer() {
  local wd=$BUILD/apps/washerdialog program peer feeder why="" i
  program=$(exe washerdialog_enu)
  peer=$(exe washer_peer)
  feeder=$(exe paced_feeder)
  if [ -z "$program" ] || [ ! -d "$wd/enu/resources" ]; then why="washerdialog_enu is not built in this tree"
  elif [ -z "$peer" ]; then why="washer_peer is not built (libzmq missing)"
  elif [ -z "$feeder" ]; then why="paced_feeder (the file-backed sound card) is not built"
  elif (exec 3<>/dev/tcp/127.0.0.1/6666) 2>/dev/null; then why="port 6666 is in use (a panel runs)"
  fi
  if [ -n "$why" ]; then
    not_measured "washer: real-time factor on paced commands" "$why"
    not_measured "washer: last speech sample to the program_selection frame" "$why"
    not_measured "washer: CPU while waiting for the wake-up phrase" "$why"
    return
  fi
  log "washer: $WASHER_IDLE_SECONDS s of paced silence, then ${#WASHER_COMMANDS[@]} commands"
  [ -f "$WORK/silence.wav" ] || sox -n -r 16000 -c 1 -b 16 -e signed-integer "$WORK/silence.wav" trim 0 1
  [ -f "$WORK/idle.wav" ] || sox -n -r 16000 -c 1 -b 16 -e signed-integer "$WORK/idle.wav" trim 0 "$IDLE_REF_SECONDS"
  local files=() wavs=() c n=0
  for c in "${WASHER_COMMANDS[@]}"; do
    espeak-ng -v en-us -w "$WORK/ww.wav" "$WASHER_WAKE"
    espeak-ng -v en-us -w "$WORK/wc.wav" "$c"
    sox -R "$WORK/ww.wav" -r 16000 -c 1 -b 16 -e signed-integer "$WORK/ww16.wav" pad 0.3 0.8
    sox -R "$WORK/wc.wav" -r 16000 -c 1 -b 16 -e signed-integer "$WORK/wc$n.wav" pad 0 2.0
    sox "$WORK/ww16.wav" "$WORK/wc$n.wav" -t raw "$WORK/wu$n.raw"
    files+=("$WORK/wu$n.raw")
    wavs+=("$WORK/wc$n.wav")
    n=$((n + 1))
  done
  sox "${wavs[@]}" "$WORK/washer-commands.wav"

  local alsa=$WORK/washer-alsa peer_out=$WORK/washer-peer.txt feed_out=$WORK/washer-feed.txt
  mkdir -p "$alsa"
  rm -f "$WORK/washer-feed-in" && mkfifo "$WORK/washer-feed-in"
  "$peer" >"$peer_out" 2>&1 &
  local peer_pid=$!
  PIDS+=("$peer_pid")
  "$feeder" --home "$alsa" --rate 32000 --chunk 3840 <"$WORK/washer-feed-in" >"$feed_out" 2>&1 &
  local feed_pid=$!
  PIDS+=("$feed_pid")
  exec 8>"$WORK/washer-feed-in"
  for i in $(seq 1 100); do grep -q '^ready' "$feed_out" && grep -q '^ready' "$peer_out" && break; sleep 0.05; done
  (cd "$wd/enu" && HOME=$alsa exec "$program" - -) >"$WORK/washer.log" 2>&1 &
  local pid=$!
  PIDS+=("$pid")
  for i in $(seq 1 300); do grep -q 'audio I/O running' "$WORK/washer.log" && break; sleep 0.1; done
  sleep 1

  # Waiting for the wake-up phrase on paced silence.
  local c0 c1 t0 t1 idle=""
  c0=$(proc_cpu_s "$pid") && t0=$(now_s)
  sleep "$WASHER_IDLE_SECONDS"
  c1=$(proc_cpu_s "$pid") && t1=$(now_s)
  [ -n "$c0" ] && [ -n "$c1" ] && idle=$(calc '%.3f' "($c1 - $c0) * 60 / ($t1 - $t0)")

  # Commands, each once the dialogue of the one before has closed.
  local k want closes audio_s=0 deadline
  c0=$(proc_cpu_s "$pid") && t0=$(now_s)
  for ((k = 0; k < n; k++)); do
    echo "${files[k]}" >&8
    audio_s=$(calc '%.3f' "$audio_s + $(stat -c %s "${files[k]}") / 32000")
    want=$((k + 1))
    deadline=$(($(date +%s) + 30))
    while closes=$(grep -c ' mic_state_change,1$' "$peer_out" || true); [ "$closes" -lt "$want" ]; do
      [ "$(date +%s)" -ge "$deadline" ] && break
      sleep 0.05
    done
    # The rest of the file (trailing silence) is fed before the next one.
    deadline=$(($(date +%s) + 10))
    until grep -q "^fed $want " "$feed_out" || [ "$(date +%s)" -ge "$deadline" ]; do sleep 0.05; done
  done
  c1=$(proc_cpu_s "$pid") && t1=$(now_s)
  local busy="" wall
  wall=$(calc '%.3f' "$t1 - $t0")
  # Silence fed between the files (while a dialogue closed) counts at the idle rate.
  [ -n "$c0" ] && [ -n "$c1" ] && [ -n "$idle" ] &&
    busy=$(calc '%.4f' "(($c1 - $c0) - $idle / 60 * ($wall - $audio_s)) / $audio_s")
  exec 8>&-
  kill -INT "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" "$feed_pid" "$peer_pid" 2>/dev/null || true
  wait "$pid" "$feed_pid" "$peer_pid" 2>/dev/null || true

  # The latency of every command whose frame is a programme selection: the
  # first such frame after the file's last speech sample.
  local lat
  lat=$(awk 'FNR == NR { if ($1 == "speech_end") e[$2] = $3; next }
             $2 ~ /^program_selection,/ { f[++m] = $1 }
             END { j = 1; for (i = 1; i in e; i++) { while (j <= m && f[j] < e[i]) j++;
                   if (j <= m) { print (f[j] - e[i]) * 1000; j++ } } }' "$feed_out" "$peer_out" | sort -g)
  local lat_n lat_med="" got
  lat_n=$(grep -c . <<<"$lat" || true)
  [ "$lat_n" -gt 0 ] && lat_med=$(awk '{ v[NR] = $0 } END { printf "%.0f", v[int((NR + 1) / 2)] }' <<<"$lat")
  got=$(grep -c ' program_selection,' "$peer_out" || true)
  local tsil
  tsil=$(sed -n 's/.*"LH_CTX_PARAM_TSILENCE", "value": \([0-9]*\).*/\1/p' "$wd/enu/resources/config/recognition_enu.config")

  # References: pocketsphinx_continuous on the same command audio with the
  # same grammar, and its keyphrase search on silence.
  washer_reference_grammar
  local ps=(pocketsphinx_continuous -hmm "$MODEL" -dict "$WORK/washer.dict" -jsgf "$WORK/washer.gram")
  "$RUNSTAT" "$WORK/wps-full.stat" "${ps[@]}" -infile "$WORK/washer-commands.wav" -logfn /dev/null \
    >"$WORK/wps-hyp.txt" || true
  "$RUNSTAT" "$WORK/wps-base.stat" "${ps[@]}" -infile "$WORK/silence.wav" -logfn /dev/null >/dev/null || true
  local ref_audio ref_rtf="" kws=(pocketsphinx_continuous -hmm "$MODEL" -dict "$DICT" -keyphrase "$WASHER_WAKE"
    -kws_threshold "$WASHER_WAKE_THRESHOLD") kref=""
  ref_audio=$(calc '%.3f' "$(soxi -D "$WORK/washer-commands.wav")")
  [ "$(field "$(cat "$WORK/wps-full.stat")" status)" = 0 ] &&
    ref_rtf=$(calc '%.4f' "$(cpu_diff "$(cat "$WORK/wps-full.stat")" "$(cat "$WORK/wps-base.stat")") / ($ref_audio - 1)")
  "$RUNSTAT" "$WORK/wkws-full.stat" "${kws[@]}" -infile "$WORK/idle.wav" -logfn /dev/null >/dev/null || true
  "$RUNSTAT" "$WORK/wkws-base.stat" "${kws[@]}" -infile "$WORK/silence.wav" -logfn /dev/null >/dev/null || true
  kref=$(calc '%.3f' "$(cpu_diff "$(cat "$WORK/wkws-full.stat")" "$(cat "$WORK/wkws-base.stat")") * 60 / ($IDLE_REF_SECONDS - 1)")

  row "washer: real-time factor on paced commands, $n commands after the wake-up phrase, $audio_s s" \
    "${busy:-not measured} CPU s per s of audio, $got of $n programme frames (washerdialog_enu, paced real time)" \
    "${ref_rtf:-failed} CPU s per s (pocketsphinx_continuous, the commands alone, same grammar)" \
    "$([ -n "$busy" ] && [ -n "$ref_rtf" ] && calc '%.2fx' "$busy / $ref_rtf")"
  row "washer: last speech sample to the program_selection frame at the panel" \
    "${lat_med:-not measured} ms median of $lat_n (paced_feeder's speech end, washer_peer's arrival)" \
    "${tsil:-?} ms trailing silence configured (LH_CTX_PARAM_TSILENCE)" \
    "$([ -n "$lat_med" ] && [ -n "$tsil" ] && calc '%.2fx' "$lat_med / $tsil")"
  row "washer: CPU while waiting for the wake-up phrase, $WASHER_IDLE_SECONDS s of paced silence" \
    "${idle:-not measured} CPU s/min (washerdialog_enu)" \
    "$kref CPU s/min (pocketsphinx_continuous -keyphrase \"$WASHER_WAKE\", $IDLE_REF_SECONDS s of silence, unpaced)" \
    "$([ -n "$idle" ] && calc '%.2fx' "$idle / $kref")"
}

# ---------------------------------------------------------------- dictation
# The to-do dictation models on held-out notes: sentences that are not in
# the corpus (apps/taskdialog/models/corpus/<lang>_heldout.txt), said by
# voices and at speeds that no test uses. The reference is PocketSphinx's
# general US English model (en-us.lm.bin) in the same engine on the same
# audio; the engine's CPU time while feeding and decoding, set-up excluded.
DICTATION_VOICES_ENU=("en-us+m7 160" "en-us+f4 185" "en-us+m2 150")
DICTATION_VOICES_GED=("de+m3 160" "de+f2 170")

# dictation_list <held-out file> <name> <voice and speed>...: writes
# $WORK/<name>.list ("<raw file>\t<words>") and one raw file per note.
dictation_list() {
  local heldout=$1 name=$2 vs v sp s i=0
  shift 2
  : >"$WORK/$name.list"
  for vs in "$@"; do
    read -r v sp <<<"$vs"
    while IFS= read -r s; do
      case "$s" in '' | '#'*) continue ;; esac
      espeak-ng -v "$v" -s "$sp" -w "$WORK/d.wav" "$s"
      sox -R "$WORK/d.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$WORK/$name$i.raw" pad 0.3 0.5
      printf '%s\t%s\n' "$WORK/$name$i.raw" "$s" >>"$WORK/$name.list"
      i=$((i + 1))
    done <"$heldout"
  done
}

# Fields of dictation_wer's last line.
wer_of() { field "$(tail -1 "$1")" wer; }
rtf_of() { calc '%.4f' "$(field "$(tail -1 "$1")" decode_cpu_s) / $(field "$(tail -1 "$1")" audio_s)"; }
words_of() { echo "$(field "$(tail -1 "$1")" errors)/$(field "$(tail -1 "$1")" words) words, $(field "$(tail -1 "$1")" utterances) notes"; }

measure_dictation() {
  local dw images corpus
  dw=$(exe dictation_wer)
  images=$BUILD/apps/taskdialog/models/images
  corpus=$ROOT/apps/taskdialog/models/corpus
  if [ -z "$dw" ] || [ ! -s "$images/enu/acmod.img" ]; then
    not_measured "to-do dictation word error rate" "dictation_wer or the to-do model images are not built"
    return
  fi
  dictation_list "$corpus/enu_heldout.txt" enu "${DICTATION_VOICES_ENU[@]}"
  dictation_list "$corpus/ged_heldout.txt" ged "${DICTATION_VOICES_GED[@]}"
  printf '#ACMOD 1\nlanguage eng-USA\nsamplerate 16000\nframeshift 160\nmodel %s\ndictionary %s\n' \
    "$MODEL" "$DICT" >"$WORK/general-acmod.txt"
  printf '#DICTATION 1\nlm %s\n' "$(dirname "$MODEL")/en-us.lm.bin" >"$WORK/general-dictation.txt"
  log "dictation: $(wc -l <"$WORK/enu.list") English and $(wc -l <"$WORK/ged.list") German held-out notes"
  "$dw" "$images/enu/acmod.img" "$images/enu/dictation.img" "$WORK/enu.list" >"$WORK/enu.out" 2>&1 &
  local p1=$!
  "$dw" "$images/ged/acmod.img" "$images/ged/dictation.img" "$WORK/ged.list" >"$WORK/ged.out" 2>&1 &
  local p2=$!
  "$dw" "$WORK/general-acmod.txt" "$WORK/general-dictation.txt" "$WORK/enu.list" >"$WORK/general.out" 2>&1 &
  local p3=$!
  local ok=1
  wait $p1 || ok=0
  wait $p2 || ok=0
  wait $p3 || ok=0
  if [ $ok = 0 ]; then
    not_measured "to-do dictation word error rate" "dictation_wer failed ($(tail -1 "$WORK/enu.out"; tail -1 "$WORK/ged.out"; tail -1 "$WORK/general.out"))"
    return
  fi
  row "to-do dictation word error rate, US English, held-out notes (${#DICTATION_VOICES_ENU[@]} voices)" \
    "$(wer_of "$WORK/enu.out") % ($(words_of "$WORK/enu.out"); goal at most 25 % and half the reference)" \
    "$(wer_of "$WORK/general.out") % (general model en-us.lm.bin, same audio and engine)" \
    "$(calc '%.2fx' "$(wer_of "$WORK/enu.out") / $(wer_of "$WORK/general.out")")"
  row "to-do dictation real-time factor, US English" \
    "$(rtf_of "$WORK/enu.out") CPU s per s of speech (goal under 0.1)" \
    "$(rtf_of "$WORK/general.out") CPU s per s (general model, same audio and engine)" \
    "$(calc '%.2fx' "$(rtf_of "$WORK/enu.out") / $(rtf_of "$WORK/general.out")")"
  row "to-do dictation word error rate, German, held-out notes (${#DICTATION_VOICES_GED[@]} voices)" \
    "$(wer_of "$WORK/ged.out") % ($(words_of "$WORK/ged.out"); $(rtf_of "$WORK/ged.out") CPU s per s)" \
    "$(wer_of "$WORK/enu.out") % (the US English model above; no German model to compare with here)" ""
}

# ---------------------------------------------------------------- stream
# voxdialog on a paced stream of the engine evaluation's held-out
# utterances (tests/e2e/voxdialog_stream_tool.cpp): commands after the
# wake-up phrase, near misses and other speech, through the sound card into
# voxdialog on the sample application, in the table's order and shuffled at
# the same time. The reference is lh_eval on the same utterances, each said
# alone into a freshly started engine (its run of the recognition part, or
# one of its own).
measure_stream() {
  local vs ev out summary ref="" lh
  vs=$(exe voxdialog_stream)
  ev=$(exe lh_eval)
  local name="voxdialog on a paced stream, held out: commands right (intent and slots), oog accepted, wake-ups, by order"
  not_built "$vs" "$name" "voxdialog_stream is not built" && return
  log "stream: the held-out utterances through voxdialog, two orders at once (about 31 minutes)"
  out=$WORK/stream.txt
  # shellcheck disable=SC2086 # the extra arguments are words
  "$vs" --split held --each --voxdialog "$(voxdialog_bin)" --app "$(sample_app)" --timeline "$WORK/stream-timeline.txt" \
    ${VOX_BENCH_STREAM_ARGS:-} >"$out" 2>"$WORK/stream.err" || true
  summary=$(sed -n 's/^summary: //p' "$out")
  if [ -n "$ev" ]; then
    lh=$WORK/eval.txt
    if [ ! -s "$lh" ]; then
      lh=$WORK/stream-eval.txt
      "$ev" --split held --app sample --no-ceiling >"$lh" 2>&1 || true
    fi
    ref=$(sed -n '/^summary: /{s/.*; sample: //; s/; washer: .*//; p}' "$lh" |
      grep -o -e 'oog accepted [0-9]*/[0-9]*' -e 'wake-ups [0-9]*/[0-9]*' -e 'after them exact accepted [0-9]*/[0-9]*' \
        -e 'near misses woke [0-9]*/[0-9]*' -e '[0-9]* on [0-9]* s of other speech' | paste -sd';' | sed 's/;/; /g')
  fi
  row "$name" "${summary:-not measured: voxdialog_stream failed ($(tail -1 "$WORK/stream.err" 2>/dev/null))}" \
    "${ref:+lh_eval, the same utterances each alone into a fresh engine: $ref (oog said alone)}" \
    "$(sed -n 's/^wake_up_outcome_changed=\([0-9]*\/[0-9]*\).*/wake-up outcome changed on \1 between the orders/p' "$out")"
}

# ---------------------------------------------------------------- run
START=$(now_ns)
for part in ${VOX_BENCH_ONLY:-messaging arena recognition voxdialog todo dictation washer stream}; do
  "measure_$part"
done

CPU_MODEL=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo
echo "Machine: $(nproc) cores, ${CPU_MODEL:-unknown CPU}; $(uname -sr); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| figure | measured | reference, same run | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
echo
echo "Run time: $(calc '%.0f' "($(now_ns) - $START) / 1e9") s, and $BUILD_S s for the build."
