# What is on the screen after the ticker grows, after a line expires (with the ticker shrinking,
# and with the ticker as tall as the screen, where the rows move up inside the window) and after
# inserts at the top of the log: every visible row shows its own line in its status colour,
# in order, with no row left over from before and no row missing.
#   with-desktop.sh bash test_repaint.sh /path/to/tovrelin
source "$(dirname "$0")/lib.sh" "$@"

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

# 12-point ticker rows, an expiry of 15 s (time enough for the checks between two expiries),
# the log at the right of the screen, opaque windows.
write_settings 800 0 10 10 15000 255 12 65280 16776960 127.0.0.1 31337 900 10 300 600 'bad;' \
    'Times New Roman' 'Times New Roman' 200 200 12
start_program
ticker=$(wait_window Tovrelin)
wait_listening
log=$(wait_window Form3)
screen_height=$(xdpyinfo | sed -n 's/.*dimensions: *[0-9]*x\([0-9]*\) pixels.*/\1/p')
row_height=$(($(geometry "$ticker" | awk '{print $4}') - 8)) # the start line alone

ticker_height() { geometry "$ticker" | awk '{print $4}'; }
height_is() { [ "$(ticker_height)" = "$1" ]; }
export -f ticker_height height_is
export ticker

sent=0
send_many() {
    local i
    for ((i = 0; i < $1; i++)); do
        send "$(message $sent)"
        sent=$((sent + 1))
    done
}

# rows_ok X Y WIDTH ROWS ROW-HEIGHT ORDER FIRST-MAY-BE-START
# Reads ROWS rows of ROW-HEIGHT pixels from the screen at (X, Y) and checks each: its strokes
# (1 to 5) in green, or in cyan when even; each row's strokes one more (ORDER up) or one
# fewer (ORDER down) than the row above, modulo 5. The start line may stand in the first row.
rows_ok() {
    import -window root -crop "$3x$(($4 * $5))+$1+$2" -depth 8 ppm:"$TOVRELIN_DESKTOP_WORK/rows.ppm"
    python3 - "$TOVRELIN_DESKTOP_WORK/rows.ppm" "$4" "$5" "$6" "$7" <<'EOF' >"$TOVRELIN_DESKTOP_WORK/rows.txt" 2>&1
import sys
path, rows, height, order, start = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5] == "1"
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
# The ticker's client area starts 4 pixels into the window (which the window manager may have
# moved up to keep a screen-tall ticker on the screen); the strokes fit in its first 160 pixels.
client_origin() { geometry "$ticker" | awk '{print $1 + 4, $2 + 4}'; }
check_ticker() { # what rows [start-line-may-lead]
    read -r x y < <(client_origin)
    check_screen "$1" "$x" "$y" 160 "$2" "$row_height" up "${3:-0}"
    pass "$1: $2 rows, each its line in its colour"
}
# The log: 4 pixels of frame, 2 of sunken edge, 19-pixel rows, newest first.
check_log() { # what rows
    check_screen "$1" 906 16 160 "$2" 19 down 0
    pass "$1: $2 rows, each its line in its colour"
}

# Growth, not yet as tall as the screen: 20 lines under the start line.
send_many 20
WAIT_SECONDS=20 wait_until height_is $((21 * row_height + 8)) || fail "the ticker did not grow to 21 rows"
check_ticker "growth to 21 rows" 21 1
check_log "20 inserts at the top of the log" 20

# Expiries: the rows move up one row and the ticker shrinks by one, each time. The second
# moves the rows the first one moved, in a window resized since.
WAIT_SECONDS=20 wait_until height_is $((20 * row_height + 8)) || fail "the ticker did not shrink to 20 rows"
check_ticker "after an expiry, 20 rows" 20 1
WAIT_SECONDS=20 wait_until height_is $((19 * row_height + 8)) || fail "the ticker did not shrink to 19 rows"
check_ticker "after a second expiry, 19 rows" 19

# Growth past the screen's height: the ticker stops at the screen's height plus its frame.
send_many $((screen_height / row_height + 5))
WAIT_SECONDS=30 wait_until height_is $((screen_height + 8)) || fail "the ticker did not grow to the screen's height"
read -r x y < <(client_origin)
full=$(((screen_height - y) / row_height)) # rows wholly on the screen
top_row() {
    rows_ok "$x" "$y" 160 1 "$row_height" up 0 || true
    awk 'NR == 1 {print $3}' "$TOVRELIN_DESKTOP_WORK/rows.txt"
}
first=$(top_row)
check_ticker "growth to the screen's height" "$full"
check_log "inserts at the top of a full log" $((600 / 19))

# An expiry on the full ticker: the window keeps its height, the rows move up inside it.
changed() { [ "$(top_row)" != "$first" ]; }
WAIT_SECONDS=20 wait_until changed || fail "no line expired from the full ticker"
check_ticker "after an expiry on the full ticker" "$full"
height_is $((screen_height + 8)) || fail "the full ticker changed its height"
