#!/usr/bin/env bash
# Builds the Debian package of Tovrelin (a Release build installed under /usr) with CPack, and
# checks that its dependencies were computed. Install it with: apt install ./build/package/tovrelin_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --package
build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTOVRELIN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/tovrelin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

deb=$(ls "$build"/tovrelin_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
# The computed part (from dpkg-shlibdeps) and the two packages loaded only at run time.
for needed in libqt6widgets6 libpulse0 libc6 qt6-qpa-plugins fonts-liberation; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
        { echo "package: Depends lacks $needed: $depends" >&2; exit 1; }
done
dpkg-deb -I "$deb"
echo "package: $deb"
