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
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== format"
clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.h')

echo "== address and undefined-behaviour sanitizers: all tiers"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRELIN_WERROR=ON \
    -DTOVRELIN_SANITIZE=address >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600 -LE soak

echo "== thread sanitizer: listener, hand-over and the other display-free tests"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRELIN_WERROR=ON \
    -DTOVRELIN_SANITIZE=thread -DTOVRELIN_GUI=OFF >/dev/null
cmake --build build/tsan -j"$jobs"
# A forked writer under the thread sanitizer takes seconds a run: fewer kill points there (the
# address-sanitizer build above runs them all).
TOVRELIN_KILL_RUNS=50 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan --output-on-failure -j"$jobs" --timeout 600

echo "== Debian package: build, lintian, metainfo, desktop entry, units, install and purge"
package_start=$SECONDS
scripts/package.sh >/dev/null
bash tests/install/test_package.sh build/package
echo "package stage: $((SECONDS - package_start)) s"
