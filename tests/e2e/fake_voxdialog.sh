#!/usr/bin/env bash
# Stands in for voxdialog in the harness test: reads the broker from the
# resources folder it is given, reports its start-up like voxdialog, answers
# "get_system_status" with its HOME and storage folder, and ends with 0 on
# the "exit" command or on SIGTERM.
set -u
reader="" answering=""
trap 'kill $answering $reader 2>/dev/null; exit 0' TERM
folder=$1
hostport=$(sed -n 's/.*"host": *"\([^"]*\)".*/\1/p' "$folder/config_mqtt.json")
storage=$(sed -n 's/.*"storageFolder": *"\([^"]*\)".*/\1/p' "$folder/config.json")
host=${hostport%:*}
port=${hostport##*:}
publish() { mosquitto_pub -h "$host" -p "$port" -t /speech/output -m "$1"; }

answer() {
  while read -r line; do
    case "$line" in
      *'"name":"exit"'*) return 0 ;;
      *'"name":"get_system_status"'*)
        publish "{\"header\":{\"source\":\"dialogsystem\",\"type\":\"response\",\"requester\":\"e2e\",\"request_id\":\"status\",\"version\":\"1.6.0\"},\"content\":{\"success\":true,\"home\":\"$HOME\",\"storage\":\"$storage\"}}" ;;
    esac
  done
}

exec 3< <(exec mosquitto_sub -h "$host" -p "$port" -t /speech/input)
reader=$!
sleep 0.5
echo "The Dialog Manager is Ready."
publish '{"header":{"source":"dialogsystem","type":"event","version":"1.6.0"},"content":{"name":"system_status","value":{"dm_version":"5.0.3"}}}'
# The answers run in the background, so that a signal ends the wait at once.
answer <&3 &
answering=$!
wait "$answering"
kill "$reader" 2>/dev/null
exit 0
