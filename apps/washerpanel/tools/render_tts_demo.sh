#!/usr/bin/env bash
# Renders the speech synthesis page's recordings with eSpeak NG:
#   render_tts_demo.sh <sentences.tsv> <output folder> <stamp file>
# One WAV file per language and sentence kind, <folder>/<code>/<base>_<kind>.wav,
# in the eSpeak NG voice that the table names for the language.
set -euo pipefail
table=$1 out=$2 stamp=$3
rm -rf "$out"
mkdir -p "$out"
jobs=()
while IFS=$'\t' read -r code base voice error param status; do
  [[ -z "$code" || "$code" == \#* ]] && continue
  mkdir -p "$out/$code"
  for kind in error param status; do
    printf '%s\t%s\t%s\n' "$voice" "$out/$code/${base}_${kind}.wav" "${!kind}"
  done
done <"$table" >"$out/.jobs"
# A few at a time: each is short, and the machine is shared.
while IFS=$'\t' read -r voice file text; do
  printf '%s\0%s\0%s\0' "$voice" "$file" "$text"
done <"$out/.jobs" | xargs -0 -n 3 -P 4 sh -c 'espeak-ng -v "$0" -w "$1" -- "$2"'
rm -f "$out/.jobs"
count=$(find "$out" -name '*.wav' | wc -l)
if [ "$count" -ne 90 ]; then
  echo "render_tts_demo: $count recordings instead of 90" >&2
  exit 1
fi
touch "$stamp"
