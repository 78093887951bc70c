#!/usr/bin/env bash
# What `cmake --install` puts in place, installed from a build directory into a scratch prefix:
# the two programs, the desktop entry and its icon, the README and the examples; the desktop
# entries pass desktop-file-validate, the icon is well-formed SVG, and the programs run.
#   test_install.sh BUILD-DIRECTORY
set -euo pipefail

BUILD=${1:?the build directory to install from}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tovrelin-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "ok: $*"
}

cmake --install "$BUILD" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"

docs=share/doc/tovrelin
for file in bin/tovrelin bin/tovrelin-send share/applications/tovrelin.desktop \
    share/icons/hicolor/scalable/apps/tovrelin.svg "$docs/README.md" "$docs/LICENSE" \
    share/man/man1/tovrelin.1 share/man/man1/tovrelin-send.1 \
    share/metainfo/io.github.tovrelin.Tovrelin.metainfo.xml lib/systemd/user/tovrelin.service \
    "$docs/examples/tovrelin-autostart.desktop" "$docs/examples/tovrelin-notify@.service"; do
    [ -f "$prefix/$file" ] || fail "$file not installed"
done
for file in bin/tovrelin bin/tovrelin-send; do
    [ -x "$prefix/$file" ] || fail "$file not executable"
done
cmp -s "$source_dir/README.md" "$prefix/$docs/README.md" || fail "the installed README differs"
pass "programs, desktop entry, icon, metainfo, manual pages, user unit, README, licence and examples installed"

for page in tovrelin tovrelin-send; do
    rendered=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>&1) || fail "man $page: $rendered"
    grep -q "^NAME" <<<"$rendered" && grep -q "EXIT STATUS" <<<"$rendered" || fail "man $page: $rendered"
done
rendered=$(MANWIDTH=80 man -l "$prefix/share/man/man1/tovrelin.1")
for section in FILES SIGNALS PROTOCOL SENDING; do
    grep -q "^$section" <<<"$rendered" || fail "man tovrelin has no $section"
done
pass "manual pages render, with files, signals, the protocol and how to send"

status=0
report=$(appstreamcli validate --no-net "$prefix/share/metainfo/io.github.tovrelin.Tovrelin.metainfo.xml" 2>&1) ||
    status=$?
[ "$status" -eq 0 ] && ! grep -qE '^(E|W):' <<<"$report" || fail "appstreamcli validate: $report"
pass "AppStream metainfo valid, without warnings"

unit=$(cat "$prefix/lib/systemd/user/tovrelin.service")
for line in "PartOf=graphical-session.target" "After=graphical-session.target" \
    "WantedBy=graphical-session.target"; do
    grep -qx -- "$line" <<<"$unit" || fail "the user unit lacks $line"
done
grep -qx 'ExecStart=/.*/bin/tovrelin' <<<"$unit" || fail "the user unit does not start the installed program"
pass "user unit part of the graphical session, starting the installed program"

for entry in share/applications/tovrelin.desktop "$docs/examples/tovrelin-autostart.desktop"; do
    status=0
    report=$(desktop-file-validate "$prefix/$entry" 2>&1) || status=$?
    [ "$status" -eq 0 ] && [ -z "$report" ] || fail "desktop-file-validate $entry: $report"
    content=$(cat "$prefix/$entry")
    for line in "Type=Application" "Exec=tovrelin" "Icon=tovrelin" "Terminal=false"; do
        grep -qx -- "$line" <<<"$content" || fail "$entry lacks $line"
    done
done
pass "desktop entries valid, starting tovrelin with the icon tovrelin"

python3 - "$prefix/share/icons/hicolor/scalable/apps/tovrelin.svg" <<'EOF' || fail "icon is no SVG"
import sys
import xml.etree.ElementTree as tree

root = tree.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
assert root.get("viewBox"), "no viewBox"
assert len(root) > 0, "empty drawing"
EOF
pass "icon is well-formed SVG"

service=$(cat "$prefix/$docs/examples/tovrelin-notify@.service")
grep -qx 'ExecStart=/.*/bin/tovrelin-send "%i failed"' <<<"$service" ||
    fail "systemd example does not run the installed sender: $service"
pass "systemd example runs the installed sender by its full path"

"$prefix/bin/tovrelin-send" --help >"$work/help" || fail "installed tovrelin-send --help failed"
[ "$("$prefix/bin/tovrelin" --version)" = "$("$prefix/bin/tovrelin-send" --version | sed 's/-send//')" ] ||
    fail "the programs' versions differ"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tovrelin" --help) && grep -q "^Usage: tovrelin" <<<"$help" ||
    fail "tovrelin --help without a display: $help"
libraries=$(ldd "$prefix/bin/tovrelin")
! grep -q 'not found' <<<"$libraries" || fail "installed tovrelin misses libraries: $libraries"
pass "installed programs run and find their libraries"

# The sound module, loaded at the first sound from the program's own directory.
module=$(find "$prefix" -name libtovrelin_sound.so)
[ -n "$module" ] || fail "the sound module is not installed"
# The program keeps the path as UTF-16 text.
[ "$(cd "$prefix/bin" && realpath "$(strings -a -el tovrelin | grep -m1 '^\.\./.*libtovrelin_sound\.so$')")" = \
    "$(realpath "$module")" ] || fail "the program does not look for the sound module where it is ($module)"
libraries=$(ldd "$module")
! grep -q 'not found' <<<"$libraries" || fail "the sound module misses libraries: $libraries"
pass "sound module installed where the program looks for it"
