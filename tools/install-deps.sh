#!/usr/bin/env bash
# Installs every package TarselX needs to build, run and test on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6core5compat6-dev libgl-dev
  libzip-dev libdeflate-dev libpugixml-dev zlib1g-dev libarchive-dev liblzma-dev libcurl4-openssl-dev
  ca-certificates libssl-dev
  libgtest-dev
  libreoffice-calc-nogui python3-uno
  python3 python3-openpyxl python3-xlrd python3-xlwt python3-msoffcrypto-tool
  xdg-utils p7zip-full poppler-utils
  qt6-translations-l10n
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
