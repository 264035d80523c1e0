#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Extra package names may follow (make ardour-check passes "ardour").
set -euo pipefail

packages=(
  juce-modules-source pkg-config cmake ninja-build g++ ccache
  libflac-dev libvorbis-dev libogg-dev libmpg123-dev mpg123 libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  libasound2-dev libfreetype-dev libfontconfig-dev libx11-dev libxext-dev
  libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
  xvfb xauth x11-utils fonts-open-sans
  "$@"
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
  echo "Run as root, or install them with apt-get." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
