#!/usr/bin/env bash
# Builds the Debian package of Tovrelin from debian/: installs the build dependencies that
# debian/control names, then `dpkg-buildpackage -us -uc -b` in a copy of the tree under
# build/package, where the .deb, its -dbgsym and the .changes land. Install it with:
#     sudo apt install ./build/package/tovrelin_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --package
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# apt reads the build dependencies from the tree's debian/control.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 build-dep -y -qq \
    --no-install-recommends ./ >/dev/null

version=$(dpkg-parsechangelog -S Version)
out=build/package
src="$out/tovrelin-$version"
rm -rf "$out"
mkdir -p "$src"
# The tree as it is, without builds and version control: dpkg-buildpackage builds in place and
# leaves its results beside the tree.
tar --exclude=./build --exclude=./.git --exclude='./build-*' -cf - . | tar -xf - -C "$src"
(cd "$src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
    { tail -n 40 "$out/build.log" >&2; echo "package: dpkg-buildpackage failed ($out/build.log)" >&2; exit 1; }

deb=$(ls "$out"/tovrelin_"${version}"_*.deb)
ls "$out"/tovrelin-dbgsym_"${version}"_*.deb >/dev/null
depends=$(dpkg-deb -f "$deb" Depends)
# The computed part (from dpkg-shlibdeps) and the two packages loaded only at run time.
for needed in libqt6widgets6 libqt6network6 libpulse0 libc6 qt6-qpa-plugins fonts-liberation; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
        { echo "package: Depends lacks $needed: $depends" >&2; exit 1; }
done
dpkg-deb -I "$deb"
echo "package: $deb"
