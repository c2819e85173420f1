#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Gleanfield need.
# Runs apt-get only when something is missing. Needs root for that; as
# another user it prints the command to run with sudo.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config git
  rapidjson-dev libblkid-dev libexpat1-dev libwxgtk3.2-dev libx11-dev nettle-dev zlib1g-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  mtools dosfstools e2fsprogs util-linux
  xvfb xauth fonts-dejavu-core fonts-wqy-microhei
  gettext libcurl4-openssl-dev
  zip unzip python3
  # the Debian package: build, lint, and the check that installs and runs it
  debhelper lintian desktop-file-utils appstream x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo $0" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
