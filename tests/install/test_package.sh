#!/usr/bin/env bash
# The Debian package as a distribution takes it, from the results of scripts/package.sh: lintian
# passes (errors and warnings fail; the one override is the maintainer address a distributor fills
# in), the debug symbols are built, the AppStream metainfo and the desktop entry validate, the
# units verify and the notify example is sandboxed; then it installs, the manual pages and units
# are in place, and a purge leaves nothing behind. Run as root (or with sudo).
#   test_package.sh PACKAGE-FOLDER
set -euo pipefail

out=${1:?the folder scripts/package.sh built into}
work=$(mktemp -d /tmp/tovrelin-package.XXXXXX)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
trap '"${sudo[@]}" apt-get purge -y -qq tovrelin >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "ok: $*"
}

deb=$(ls "$out"/tovrelin_*_*.deb)
dbgsym=$(ls "$out"/tovrelin-dbgsym_*.deb) || fail "no -dbgsym package"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -c "$dbgsym" >"$work/dbgsym"
for program in tovrelin tovrelin-send; do
    id=$(readelf -n "$work/root/usr/bin/$program" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
    grep -q "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$work/dbgsym" ||
        fail "no debug symbols for $program in $(basename "$dbgsym")"
done
status=0
lintian --info --display-info --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || status=$?
cat "$work/lintian"
[ "$status" -eq 0 ] || fail "lintian failed"
! grep -qE '^[EW]: ' "$work/lintian" || fail "lintian reports errors or warnings"
# (--show-overrides would make the overridden errors fail the run, so the overrides are listed apart.)
lintian --show-overrides "$deb" >"$work/overrides" 2>&1 || true
overridden=$(sed -n 's/^O: tovrelin: \([^ ]*\) .*/\1/p' "$work/overrides" | sort -u | tr '\n' ' ')
[ "$overridden" = "bogus-mail-host bogus-mail-host-in-debian-changelog " ] ||
    fail "lintian overrides other than the maintainer's address: $overridden"
pass "lintian passes on $(basename "$deb"), only the placeholder address overridden; debug symbols built"

report=$(appstreamcli validate --no-net "$work/root/usr/share/metainfo/"*.metainfo.xml 2>&1) ||
    fail "appstreamcli validate: $report"
! grep -qE '^(E|W):' <<<"$report" || fail "appstreamcli validate: $report"
report=$(desktop-file-validate "$work/root/usr/share/applications/tovrelin.desktop" 2>&1) &&
    [ -z "$report" ] || fail "desktop-file-validate: $report"
pass "metainfo and desktop entry validate"

# Installed, so that the units' programs and manual pages are there to verify.
find /etc /var/lib /usr -name '*tovrelin*' 2>/dev/null | sort >"$work/before"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null 2>&1 ||
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null ||
    fail "the package does not install"
dpkg -L tovrelin >"$work/files"
for path in /usr/bin/tovrelin /usr/bin/tovrelin-send /usr/share/man/man1/tovrelin.1.gz \
    /usr/share/man/man1/tovrelin-send.1.gz /usr/lib/systemd/user/tovrelin.service \
    /usr/share/doc/tovrelin/copyright /usr/share/doc/tovrelin/changelog.gz; do
    [ -e "$path" ] || fail "$path not installed"
done
man -w tovrelin >/dev/null && man -w tovrelin-send >/dev/null || fail "man does not find the pages"
# Enabled would be a link in a .wants folder (deb-systemd-helper only records what to clean up).
[ -z "$(find /etc/systemd /var/lib/systemd -path '*.wants/tovrelin*' 2>/dev/null)" ] ||
    fail "the user unit is enabled by default"
pass "installed: programs, manual pages, user unit (not enabled), copyright and changelog"

mkdir "$work/units"
cp /usr/share/doc/tovrelin/examples/tovrelin-notify@.service "$work/units/"
report=$(systemd-analyze verify --man=yes /usr/lib/systemd/user/tovrelin.service \
    "$work/units/tovrelin-notify@.service" 2>&1) || fail "systemd-analyze verify: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"
exposure=$(systemd-analyze security --offline=true "$work/units/tovrelin-notify@.service" 2>&1 |
    sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN {exit !(e <= 4.0)}' ||
    fail "the notify example's exposure is '$exposure', more than 4.0"
pass "units verify; the notify example's exposure is $exposure"

"${sudo[@]}" apt-get purge -y -qq tovrelin >/dev/null
! dpkg -s tovrelin >/dev/null 2>&1 || fail "still installed after the purge"
while read -r path; do
    [ -d "$path" ] && continue
    [ ! -e "$path" ] || fail "$path left behind"
done <"$work/files"
find /etc /var/lib /usr -name '*tovrelin*' 2>/dev/null | sort >"$work/after"
diff "$work/before" "$work/after" >"$work/left" || fail "left behind: $(cat "$work/left")"
pass "purged: nothing left behind"
