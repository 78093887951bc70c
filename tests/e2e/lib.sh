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

# Polls a command until it succeeds, up to a deadline in seconds (default 30: a bound against a
# hang, not a measure of speed; a loaded machine starts a sanitizer build slowly).
wait_until() {
    local deadline=$((SECONDS + ${WAIT_SECONDS:-30}))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# Whatever a test starts in the background is recorded here and ended by the exit trap, whether
# the test passes, fails or is stopped: nothing it started may outlive it and keep ctest's output
# open. EXIT_HOOKS are commands of the test's own, run first.
BACKGROUND_PIDS=()
EXIT_HOOKS=()

# Records background processes (usually $!) for the exit trap to end.
track() {
    BACKGROUND_PIDS+=("$@")
}

at_exit() {
    EXIT_HOOKS+=("$1")
}

# True while the process runs (an ended child that this shell has not reaped yet does not).
alive() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Ends a process: TERM, then KILL when it has not ended within 3 seconds; reaps it when it is a
# child of this shell.
end_process() {
    local pid=$1 deadline
    kill "$pid" 2>/dev/null || return 0
    deadline=$((SECONDS + 3))
    while alive "$pid"; do
        if [ $SECONDS -ge $deadline ]; then
            kill -KILL "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.05
    done
    wait "$pid" 2>/dev/null || true
}

on_exit() {
    local status=$? hook pid
    trap - EXIT ERR
    for hook in ${EXIT_HOOKS[@]+"${EXIT_HOOKS[@]}"}; do eval "$hook" || true; done
    stop_program
    for pid in ${BACKGROUND_PIDS[@]+"${BACKGROUND_PIDS[@]}"}; do end_process "$pid"; done
    exit "$status"
}
trap on_exit EXIT
# A stop from outside (ctest's time-out, a Ctrl-C) still runs the exit trap.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
# A command that ends the test through `set -e` says so, so that no failure goes without a line.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" ended with status $?" >&2' ERR

start_program() {
    "$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
}

stop_program() {
    if [ -n "$PROGRAM_PID" ]; then
        end_process "$PROGRAM_PID"
        PROGRAM_PID=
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

# Waits for a background process of the test to end by itself, at most SECONDS; fails with what
# was awaited when it does not. Returns the process's exit status.
wait_process() { # pid seconds what
    local deadline=$((SECONDS + $2)) status=0
    while alive "$1"; do
        [ $SECONDS -lt $deadline ] || fail "$3 did not end within $2 s"
        sleep 0.05
    done
    wait "$1" || status=$?
    return $status
}

# The id of the shown window with exactly this title; for "Tovrelin", the ticker, never the
# program's message box of the same caption.
window_id() {
    local id
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        [ "$1" != Tovrelin ] || ! is_message_box "$id" || continue
        echo "$id"
        return 0
    done
    return 1
}

is_message_box() {
    xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG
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

# A menu of the program is shown: a window of its own that the window manager does not manage.
menu_shown() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$PROGRAM_PID" 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}

# The program's message box shown: a dialog window captioned "Tovrelin"; prints its id.
message_box_id() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Tovrelin$' 2>/dev/null); do
        is_message_box "$id" && echo "$id" && return 0
    done
    return 1
}

# True once the window is no longer shown (unmapped or destroyed).
gone() {
    ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Waits for the program's message box and answers it with Return, as a person would, once the box
# has the focus; fails with the words given when no box comes, and says which step failed.
# (xdotool's own --sync gives up on an activation after 15 s without saying so.)
answer_message_box() { # failure words
    local box
    box=$(wait_until message_box_id && message_box_id) || fail "$1"
    xdotool windowactivate "$box" 2>/dev/null || true
    wait_until active_is "$box" || fail "$1: the box did not get the focus"
    xdotool key Return
    wait_until gone "$box" || fail "$1: Return did not close the box"
}

# The shown windows captioned "Tovrelin": the ticker, and any message box of the program.
captioned_windows() {
    local ids
    ids=$(xdotool search --onlyvisible --name '^Tovrelin$' 2>/dev/null || true)
    echo "$ids" | grep -c . || true
}

# The ticker's height in rows of its default font, Times New Roman 26 points (43 pixels each,
# inside an 8-pixel frame).
ticker_rows() {
    echo $((($(geometry "$1" | awk '{print $4}') - 8) / 43))
}

# For wait_until in a sub-shell.
geometry_of() {
    geometry "$1"
}
export -f geometry geometry_of

# Sends one message on its own connection, CR LF added, and waits for the close, at most
# SEND_SECONDS (default 20). A close that does not come fails the test; a refused or reset
# connection is said and returned, for the caller to judge.
send() {
    local status=0 seconds=${SEND_SECONDS:-20}
    printf "%s\r\n" "$1" | timeout "$seconds" nc -N 127.0.0.1 "${PORT:-31337}" >/dev/null || status=$?
    [ $status -ne 124 ] || fail "sending '$1' to port ${PORT:-31337}: no close within $seconds s"
    [ $status -eq 0 ] || echo "send: '$1' to port ${PORT:-31337} failed: nc status $status" >&2
    return $status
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

# Message k reads "I I ... I" (k mod 5 + 1 strokes), so a row's strokes name its line; an even
# number of strokes marks a bad line, by the bad word far to the right of the strokes.
message() {
    local strokes=$(($1 % 5 + 1)) text="I" i spaces
    for ((i = 1; i < strokes; i++)); do text+=" I"; done
    if [ $((strokes % 2)) -eq 0 ]; then
        spaces=$(printf '%*s' 80 '')
        text+="${spaces}bad"
    fi
    printf '%s' "$text"
}

# rows_ok X Y WIDTH ROWS ROW-HEIGHT ORDER FIRST-MAY-BE-START [LAST-STROKES]
# Reads ROWS rows of ROW-HEIGHT pixels from the screen at (X, Y) and checks each: its strokes
# (1 to 5) in green, or in cyan when even; each row's strokes one more (ORDER up) or one
# fewer (ORDER down) than the row above, modulo 5. The start line may stand in the first row.
# With LAST-STROKES, the last row has that many strokes. Each row's findings go to rows.txt.
rows_ok() {
    import -window root -crop "$3x$(($4 * $5))+$1+$2" -depth 8 ppm:"$TOVRELIN_DESKTOP_WORK/rows.ppm"
    python3 - "$TOVRELIN_DESKTOP_WORK/rows.ppm" "$4" "$5" "$6" "$7" "${8:-0}" <<'EOF' >"$TOVRELIN_DESKTOP_WORK/rows.txt" 2>&1
import sys
path, rows, height, order, start = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5] == "1"
last = int(sys.argv[6])
data = open(path, "rb").read()
header = data.split(b"\n", 3)
width, total = map(int, header[1].split())
pixels = header[3]
def pixel(x, y):
    i = 3 * (y * width + x)
    return pixels[i], pixels[i + 1], pixels[i + 2]
previous = None
for r in range(rows):
    strokes, green, cyan, other = 0, 0, 0, 0
    for y in range(r * height, (r + 1) * height):
        runs, inside = 0, False
        for x in range(width):
            red, g, b = pixel(x, y)
            ink = g > 128
            if ink:
                if b > 128:
                    cyan += 1
                else:
                    green += 1
                if red > 96:
                    other += 1
            elif red > 96 or b > 128:
                other += 1
            if ink and not inside:
                runs += 1
            inside = ink
        strokes = max(strokes, runs)
    colour = "cyan" if cyan > green else "green"
    minority = min(cyan, green)
    print(f"row {r}: {strokes} strokes, {green} green, {cyan} cyan, {other} other")
    if r == 0 and start and strokes > 5 and colour == "green":
        previous = None
        continue
    if not 1 <= strokes <= 5 or other > 0 or minority * 10 > max(cyan, green):
        sys.exit(f"row {r}: {strokes} strokes, {green} green and {cyan} cyan pixels, {other} others")
    if colour != ("cyan" if strokes % 2 == 0 else "green"):
        sys.exit(f"row {r}: {strokes} strokes drawn in {colour}")
    if previous is not None:
        expected = previous % 5 + 1 if order == "up" else (previous - 2) % 5 + 1
        if strokes != expected:
            sys.exit(f"row {r}: {strokes} strokes after a row of {previous}")
    previous = strokes
if last and previous != last:
    sys.exit(f"the last row has {previous} strokes, not {last}")
EOF
}

# A screenshot can fall between a window's resize and the paint that follows it in the same
# frame; a row drawn wrong or left over stays so, and fails once the deadline has passed.
check_screen() { # what rows_ok-arguments...
    local what=$1
    shift
    WAIT_SECONDS=5 wait_until rows_ok "$@" ||
        fail "$what: the rows on the screen are not the lines: $(tail -n 1 "$TOVRELIN_DESKTOP_WORK/rows.txt")"
}
