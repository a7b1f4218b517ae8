#!/usr/bin/env bash
# Builds a runnable speech application folder from its source folder.
#
#   make_speech_app.sh --plan TOOL --train TOOL [--render TOOL] [--voice V]
#                      SOURCE_FOLDER OUTPUT_FOLDER
#
# Copies SOURCE_FOLDER to OUTPUT_FOLDER and generates what voxdialog needs
# besides the hand-written files (see vox_app_plan for the list):
# - prompt recordings, spoken by the application's own text-to-speech voice
#   through the TTS tool given with --render, or else by the espeak-ng
#   command line with voice V (default en-us), as 22050 Hz 16-bit mono WAV;
# - the two earcons, as tones made by sox;
# - the intent model, trained from the corpus with train_intents.
# The folder is built beside OUTPUT_FOLDER and moved into place only when
# everything succeeded, so a failed run leaves the previous folder as it was.
set -euo pipefail

plan_tool="" train_tool="" render_tool="" voice="en-us"
while [ $# -gt 2 ]; do
  case "$1" in
    --plan) plan_tool=$2; shift 2 ;;
    --train) train_tool=$2; shift 2 ;;
    --render) render_tool=$2; shift 2 ;;
    --voice) voice=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ] || [ -z "$plan_tool" ] || [ -z "$train_tool" ]; then
  echo "usage: $0 --plan TOOL --train TOOL [--render TOOL] [--voice V] SOURCE OUTPUT" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
output_dir=$2
case "$output_dir" in /*) ;; *) output_dir="$PWD/$output_dir" ;; esac
case "$output_dir/" in
  "$source_dir"/*) echo "$0: the output folder must lie outside the source folder" >&2; exit 2 ;;
esac

work="$output_dir.partial"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The hand-written files; the build files of this folder stay behind, and
# so do the to-do applications kept beside the sample (each is assembled on
# its own).
tar -C "$source_dir" --exclude=./todo_enu --exclude=./todo_ged --exclude=./CMakeLists.txt --exclude='./*.cpp' --exclude='./*.sh' \
  -cf - . | tar -C "$work" -xf -

"$plan_tool" "$work" "$work/.plan"

render_list="$work/.render"
: >"$render_list"
while IFS=$'\t' read -r kind first second; do
  case "$kind" in
    RENDER)
      mkdir -p "$(dirname "$first")"
      printf '%s\t%s\n' "$first" "$second" >>"$render_list"
      ;;
    TONE)
      mkdir -p "$(dirname "$first")"
      # Start: a short rising sweep; stop: the same sweep falling.
      if [ "$second" = start ]; then sweep=660-990; else sweep=990-660; fi
      sox -R -n -r 22050 -c 1 -b 16 "$first" synth 0.18 sine "$sweep" fade q 0.01 0.18 0.04 gain -8
      ;;
    TRAIN)
      "$train_tool" "$first" "$second"
      ;;
    *)
      echo "$0: unknown plan line: $kind" >&2
      exit 1
      ;;
  esac
done <"$work/.plan"

if [ -s "$render_list" ]; then
  if [ -n "$render_tool" ]; then
    "$render_tool" "$work" "$render_list"
  else
    while IFS=$'\t' read -r file text; do
      printf '%s' "$text" | espeak-ng -v "$voice" --stdin --stdout | sox -R -t wav - -r 22050 -c 1 -b 16 "$file"
    done <"$render_list"
  fi
fi

rm -f "$work/.plan" "$render_list"
rm -rf "$output_dir"
mv "$work" "$output_dir"
trap - EXIT
