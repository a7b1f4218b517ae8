#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  rapidjson-dev
  libpaho-mqtt-dev libpaho-mqttpp-dev mosquitto mosquitto-clients
  portaudio19-dev libasound2-dev alsa-utils
  liblinear-dev libmbedtls-dev libcurl4-openssl-dev
  libzmq3-dev cppzmq-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us pocketsphinx
  libespeak-ng-dev espeak-ng
  sox pv
  libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev qtdeclarative5-dev qtdeclarative5-dev-tools qtmultimedia5-dev
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
  qml-module-qtquick-extras qml-module-qtquick-layouts qml-module-qtquick-virtualkeyboard
  qml-module-qtqml-models2 qml-module-qtgraphicaleffects qml-module-qtmultimedia
  qml-module-qt-labs-folderlistmodel qml-module-qttest
  xvfb xauth
  # to-do dictation builds
  irstlm
  # washing-machine recogniser
  # touch panel
  # installation and the whole demonstration
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
