# Helpers for the end-to-end tests: the real program in the desktop of scripts/with-desktop.sh,
# driven as a person would, with xdotool, xprop, xwininfo, wmctrl, nc and a screenshot.
# Each test is run as: with-desktop.sh bash tests/e2e/test_X.sh /path/to/tovrelin
set -euo pipefail

PROGRAM=${1:?the program to test}
# In a sanitizer build, allocations are traced through libraries built without frame pointers
# (Qt), so that a leak report names the code that made it and the suppressions can match it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
CONFIG_DIR="$XDG_CONFIG_HOME/tovrelin"
PROGRAM_PID=

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$TOVRELIN_DESKTOP_WORK/program.log" ]; then
        echo "--- the program's output:" >&2
        tail -n 40 "$TOVRELIN_DESKTOP_WORK/program.log" >&2
    fi
    exit 1
}

pass() {
    echo "ok: $*"
}

# Ends the test as skipped (CTest's SKIP_RETURN_CODE), saying why.
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

# Polls a command until it succeeds, up to a deadline in seconds (default 10).
wait_until() {
    local deadline=$((SECONDS + ${WAIT_SECONDS:-10}))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

start_program() {
    "$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
    trap 'stop_program' EXIT
}

stop_program() {
    if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then
        kill "$PROGRAM_PID" 2>/dev/null || true
        wait "$PROGRAM_PID" 2>/dev/null || true
    fi
}

# Waits for the process to end by itself; returns its exit status.
wait_exit() {
    local deadline=$((SECONDS + ${1:-10}))
    while kill -0 "$PROGRAM_PID" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || return 124
        sleep 0.05
    done
    local status=0
    wait "$PROGRAM_PID" || status=$?
    PROGRAM_PID=
    return $status
}

# The id of the shown window with exactly this title.
window_id() {
    local id
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        echo "$id"
        return 0
    done
    return 1
}

wait_window() {
    wait_until window_id "$1" || fail "window '$1' did not appear"
    window_id "$1"
}

window_hidden() {
    ! window_id "$1"
}

# Prints "x y width height" of a window's outer geometry (absolute, as the X server has it).
geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^  Width/ {w=$NF} /^  Height/ {h=$NF}
        END {print x, y, w, h}'
}

# The shown windows captioned "Tovrelin": the ticker, and any message box of the program.
captioned_windows() {
    local ids
    ids=$(xdotool search --onlyvisible --name '^Tovrelin$' 2>/dev/null || true)
    echo "$ids" | grep -c . || true
}

# The ticker's height in rows of the design font (43 pixels each, inside an 8-pixel frame).
ticker_rows() {
    echo $((($(geometry "$1" | awk '{print $4}') - 8) / 43))
}

# For wait_until in a sub-shell.
geometry_of() {
    geometry "$1"
}
export -f geometry geometry_of

# Sends one message on its own connection, CR LF added, and waits for the close.
send() {
    printf "%s\r\n" "$1" | nc -N 127.0.0.1 "${PORT:-31337}" >/dev/null
}

# True when something listens on the port (asked of the kernel: a probe connection would be
# a message).
listening() {
    ss -Hltn "sport = :${1:-${PORT:-31337}}" | grep -q LISTEN
}

wait_listening() {
    wait_until listening || fail "nothing listens on ${PORT:-31337}"
}

# The colour of one pixel of the screen, as "r,g,b".
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- | awk 'NR==2 {print $2}' | tr -d '()' |
        awk -F, '{print $1","$2","$3}'
}

# The whole screen as a PNG file: the X root window, or under sway the Wayland output (the X
# display of XWayland has no root window's pixels).
screenshot() {
    if [ "${TOVRELIN_DESKTOP_WM:-openbox}" = sway ]; then
        grim "$1"
    else
        import -window root "$1"
    fi
}

# The share, in thousandths, of a screenshot's area WxH+X+Y that is near one colour.
colour_share() {
    convert "$1" -crop "$2" +repage -alpha off -fuzz 20% -fill black +opaque "$3" \
        -fill white -opaque "$3" -format '%[fx:int(1000*mean+0.999)]' info:
}
green_share() { colour_share "$1" "$2" lime; }
white_share() { colour_share "$1" "$2" white; }

# Keeps the last screenshot of a failed test past the desktop's end; prints where.
kept_screenshot() {
    local kept
    kept=$(mktemp /tmp/tovrelin-failed-XXXXXX.png)
    cp "$TOVRELIN_DESKTOP_WORK/shot.png" "$kept" 2>/dev/null && echo "$kept"
}

# True when the window is the window manager's active window.
active_is() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# Writes the settings file from its lines (CR LF after each).
write_settings() {
    mkdir -p "$CONFIG_DIR"
    : >"$CONFIG_DIR/vorn.ini"
    local line
    for line in "$@"; do printf '%s\r\n' "$line" >>"$CONFIG_DIR/vorn.ini"; done
}
