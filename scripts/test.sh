#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite:
#  - every tier (unit, widget, e2e) in an address- and undefined-behaviour-sanitizer build;
#  - the display-free tiers (the listener and its hand-over) in a thread-sanitizer build;
#  - the source format;
#  - the Debian package: built, checked by lintian and the metadata validators, installed, purged.
# The end-to-end tier starts its own Xvfb, openbox and PulseAudio (scripts/with-desktop.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --test
jobs=$(nproc)
# Compiler cache hits from any checkout of the tree, wherever it lies.
export CCACHE_BASEDIR=$PWD
# The sanitizers' options come with the test presets (CMakePresets.json).

echo "== format"
scripts/format-files.sh | xargs clang-format --dry-run -Werror

echo "== address and undefined-behaviour sanitizers: all tiers"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs" --timeout 600

echo "== thread sanitizer: listener, hand-over and the other display-free tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
# A forked writer under the thread sanitizer takes seconds a run: fewer kill points there (the
# address-sanitizer build above runs them all).
TOVRELIN_KILL_RUNS=50 ctest --preset tsan -j"$jobs" --timeout 600

echo "== Debian package: build, lintian, metainfo, desktop entry, units, install and purge"
package_start=$SECONDS
scripts/package.sh >/dev/null
bash tests/install/test_package.sh build/package
echo "package stage: $((SECONDS - package_start)) s"
