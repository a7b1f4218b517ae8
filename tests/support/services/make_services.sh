#!/usr/bin/env bash
# Writes the service definitions that the PATH systemctl (beside this file)
# runs for the demo and the whole-chain test: one per speech program that the
# build made, under the names of the board's units.
#
#   make_services.sh BUILD SERVICES BROKER_PORT [--live]
#
# BUILD is the build folder, SERVICES the folder that VOX_SERVICES names,
# BROKER_PORT the port of the MQTT broker on 127.0.0.1.
#
#   tev-demo-wm-<code>.service     washerdialog_<code> - -, in its working
#                                  directory in the build tree (it holds
#                                  resources/)
#   tev-demo-todo-<code>.service   taskdialog_<code>, in SERVICES/<unit>/work,
#                                  whose resources/ is the build's to-do
#                                  application pointed at the broker
#
# Each service runs with HOME=SERVICES/<unit>/home, where the caller puts the
# file-backed sound card of that service (vox_file_alsa_device --home, or a
# FileAlsaDevice with that home): the programs play and record there through
# the card's ".asoundrc". With --live the services keep the caller's HOME and
# so the machine's own sound card. "tev-demo-wm-mkm.service" has no build
# and therefore no definition: systemctl fails for it as for any unknown
# unit.
set -euo pipefail

[ $# -ge 3 ] || { echo "usage: $0 BUILD SERVICES BROKER_PORT [--live]" >&2; exit 2; }
build=$(cd "$1" && pwd)
mkdir -p "$2"
services=$(cd "$2" && pwd)
port=$3
live=0
[ "${4:-}" = --live ] && live=1

quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# define <unit> <description> <working directory> <program and arguments...>
define() {
  local unit=$1 description=$2 work=$3
  shift 3
  local home="$services/${unit%.service}/home"
  mkdir -p "$home"
  {
    echo '#!/bin/sh'
    echo "# $description, in the foreground (written by make_services.sh)."
    echo "cd $(quote "$work") || exit 1"
    if [ $live -eq 0 ]; then
      echo "HOME=$(quote "$home")"
      echo 'export HOME'
    fi
    printf 'exec'
    local word
    for word in "$@"; do printf ' %s' "$(quote "$word")"; done
    echo
  } >"$services/$unit"
  chmod +x "$services/$unit"
}

for code in enu eng frf ged mnc; do
  program="$build/apps/washerdialog/washerdialog_$code"
  [ -x "$program" ] || continue
  define "tev-demo-wm-$code.service" "Washing-machine voice control ($code)" \
    "$build/apps/washerdialog/$code" "$program" - -
done

for code in enu ged; do
  program="$build/apps/taskdialog/taskdialog_$code/taskdialog_$code"
  application="$build/speech_apps/todo_$code"
  [ -x "$program" ] && [ -d "$application" ] || continue
  unit="tev-demo-todo-$code.service"
  work="$services/${unit%.service}/work"
  rm -rf "$work"
  mkdir -p "$work"
  cp -rs "$application" "$work/resources"
  rm "$work/resources/config_mqtt.json"
  sed "s/\"host\": \"[^\"]*\"/\"host\": \"127.0.0.1:$port\"/" \
    "$application/config_mqtt.json" >"$work/resources/config_mqtt.json"
  define "$unit" "To-do list dictation ($code)" "$work" "$program"
done
