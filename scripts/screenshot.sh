#!/usr/bin/env bash
# Makes docs/screenshot.png from a real run: starts the program in a desktop of its own
# (scripts/with-desktop.sh), sends it a good and a bad message with tovrelin-send, and puts the
# ticker and the log window, cut from the screen where they stand, on a plain background.
#   scripts/screenshot.sh [PROGRAM SENDER]    (default: a Release build in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${TOVRELIN_DESKTOP_WORK:-}" ]; then
    if [ $# -lt 2 ]; then
        scripts/deps.sh --test
        cmake --preset release >/dev/null
        cmake --build --preset release -j"$(nproc)" --target tovrelin tovrelin-send
        set -- build/release/app/tovrelin build/release/tools/tovrelin-send
    fi
    exec scripts/with-desktop.sh "$0" "$(realpath "$1")" "$(realpath "$2")"
fi

# Inside the desktop: the helpers of the end-to-end tests drive the program.
source tests/e2e/lib.sh "$1"
sender=$2

# The lines stay on the ticker while the picture is taken.
write_settings 800 0 10 10 600000
start_program
ticker=$(wait_window Tovrelin)
log=$(wait_window Form3)
wait_listening
"$sender" "backup of /home done" "no answer from db1.example.org"
rows_shown() {
    [ "$(geometry "$ticker" | awk '{print $4}')" = $((3 * 43 + 8)) ]
}
wait_until rows_shown || fail "the ticker did not grow to three rows"

screen="$TOVRELIN_DESKTOP_WORK/screen.png"
import -window root "$screen"
# Each window cut from the screen at its place, on a canvas that holds both with a margin.
margin=12
read -r tx ty tw th < <(geometry "$ticker")
read -r lx ly lw lh < <(geometry "$log")
width=$(((tx + tw > lx + lw ? tx + tw : lx + lw) + margin))
height=$(((ty + th > ly + lh ? ty + th : ly + lh) + margin))
mkdir -p docs
convert -size "${width}x${height}" xc:'#4a5260' \
    \( "$screen" -crop "${tw}x${th}+${tx}+${ty}" +repage \) -geometry "+${tx}+${ty}" -composite \
    \( "$screen" -crop "${lw}x${lh}+${lx}+${ly}" +repage \) -geometry "+${lx}+${ly}" -composite \
    -strip docs/screenshot.png
echo "screenshot: docs/screenshot.png (${width}x${height})"
