#!/usr/bin/env bash
# Installs the Debian packages the program needs, with --test also what the tests need and with
# --package what scripts/package.sh needs; only the missing ones, with sudo when not root.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libxcb1-dev libpulse-dev
    fonts-liberation
)
if [ "${1:-}" = "--test" ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev clang-format
        xvfb openbox xdotool x11-utils wmctrl imagemagick
        pulseaudio pulseaudio-utils sox netcat-openbsd iproute2
        desktop-file-utils python3 stress
    )
fi
if [ "${1:-}" = "--package" ]; then
    packages+=(dpkg-dev) # dpkg-shlibdeps, which computes the Debian package's dependencies
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
