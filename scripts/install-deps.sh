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
  qtvirtualkeyboard-plugin fonts-roboto-unhinted fonts-font-awesome fonts-noto-core fonts-noto-cjk
  python3-fonttools fonttools librsvg2-bin xdotool x11-apps x11-utils netpbm
  qml-module-qtquick-controls libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-tools
  # installation and the whole demonstration
  iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The touch panel's handwriting font (SIL Open Font License) is published in
# an npm package; the build reads it from this folder. npm comes with the
# machine's nodejs (never apt-get install npm, which conflicts with it).
indie_flower=/usr/local/share/tev-demo/fonts/IndieFlower_400Regular.ttf
if [ ! -f "$indie_flower" ]; then
  echo "install-deps: fetching @expo-google-fonts/indie-flower@0.4.1"
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent @expo-google-fonts/indie-flower@0.4.1 >/dev/null &&
    tar -xzf expo-google-fonts-indie-flower-0.4.1.tgz package/400Regular/IndieFlower_400Regular.ttf)
  $SUDO install -D -m 0644 "$work/package/400Regular/IndieFlower_400Regular.ttf" "$indie_flower"
  rm -rf "$work"
fi
