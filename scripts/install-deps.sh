#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run twice.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev
  libasio-dev libicu-dev
  osslsigncode gpgv gnupg openssl libssl-dev binutils
  fonts-noto-color-emoji
  xvfb xauth x11-apps x11-utils openbox xdotool iproute2 util-linux
  python3 nodejs
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
