#!/usr/bin/env bash
# The one list of the files clang-format keeps in shape: every C++ source and header of the
# program, its tests, benchmarks and fuzz targets. scripts/test.sh checks them; the CMake
# targets `format` and `format-check` apply and check the same list.
set -euo pipefail
cd "$(dirname "$0")/.."
folders=(src tests bench fuzz)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}"
else
    find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort
fi
