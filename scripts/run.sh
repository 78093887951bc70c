#!/usr/bin/env bash
# Installs what is missing, builds the program and its sender (build/release/tools/tovrelin-send)
# and starts the ticker on this desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
    echo "run: no X display to show the ticker on (DISPLAY is not set)." >&2
    echo "Run this from a desktop session (under Wayland, XWayland provides DISPLAY)." >&2
    exit 1
fi
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target tovrelin tovrelin-send
exec build/release/app/tovrelin
