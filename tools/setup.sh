#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing schnitt need: as root it installs
# what is missing, otherwise it prints the one apt-get line that would.
set -euo pipefail

packages=(cmake ninja-build g++ make pkg-config libpng-dev libsdl2-dev
  libgtest-dev libbenchmark-dev libxdamage-dev xvfb xdotool)
# Real clients of what the program writes, and the tools of the Debian package.
packages+=(pngcheck hp2xx dpkg-dev)
# The terminal display's library, and the terminals its tests run in.
packages+=(libchafa-dev tmux xterm)
packages+=("$@")

command -v dpkg-query >/dev/null 2>&1 || exit 0

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: missing packages; install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
fi
