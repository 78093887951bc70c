#!/usr/bin/env bash
# Installs the Debian packages the program needs, with --test also what the tests need and with
# --package what scripts/package.sh needs; only the missing ones, with sudo when not root.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libxcb1-dev libpulse-dev libsqlite3-dev
    fonts-liberation scdoc
)
if [ "${1:-}" = "--test" ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev clang-format ccache
        xvfb openbox xdotool x11-utils wmctrl imagemagick
        pulseaudio pulseaudio-utils sox netcat-openbsd iproute2
        desktop-file-utils python3 stress
        lintian appstream systemd man-db dpkg-dev debhelper
        i3-wm mutter dbus-daemon sway xwayland grim x11-xserver-utils xterm
        at-spi2-core dbus-bin python3-pyatspi gir1.2-atspi-2.0
    )
fi
if [ "${1:-}" = "--package" ]; then
    # dpkg-buildpackage and dh; the rest of the build dependencies come from debian/control.
    packages+=(dpkg-dev debhelper)
fi

# sway will not run as root: scripts/with-desktop.sh runs it as this user.
add_test_user() {
    [ "${1:-}" = "--test" ] || return 0
    id tovrelin-test >/dev/null 2>&1 && return 0
    echo "Adding the user tovrelin-test, which runs the tests' sway desktop"
    "${sudo[@]}" useradd --system --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin tovrelin-test
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    add_test_user "${1:-}"
    exit 0
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
add_test_user "${1:-}"
