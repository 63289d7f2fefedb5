#!/usr/bin/env bash
# Installs the Debian 12 packages Quillet needs.
#   scripts/install-deps.sh          what building and running Quillet needs
#   scripts/install-deps.sh --test   that, plus what the test suite and benchmarks need
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config file
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  libpulse-dev libsndfile1-dev sound-theme-freedesktop
  libx11-dev libxcb1-dev libxcb-res0-dev libxcb-xinput-dev libxcb-icccm4-dev libxcb-ewmh-dev
  libatspi2.0-dev libglib2.0-dev libdbus-1-dev
  qt6-wayland
  libwayland-dev plasma-wayland-protocols
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool xauth at-spi2-core openbox iproute2
  zenity xterm python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 gir1.2-atspi-2.0
  pulseaudio pulseaudio-utils sox
  pipewire pipewire-bin pipewire-pulse wireplumber
  trayer
  clang libclang-rt-14-dev
  dbus dbus-x11 imagemagick
  desktop-file-utils gsettings-desktop-schemas libxtst-dev
  mousepad featherpad qt6ct tk wine
  sway mutter xwayland kwin-wayland libkf5service-bin libxkbcommon-dev
  qtbase5-dev qtwayland5
  weston
)

packages=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt run (a second checkout's test script, say) rather than fail.
lock=(-o DPkg::Lock::Timeout=900)
"${sudo[@]}" apt-get "${lock[@]}" update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
