# What is on the screen after the ticker grows, after a line expires (with the ticker shrinking),
# after lines that come while the ticker stands at the screen's bottom edge (where the rows move
# up inside the window) and after inserts at the top of the log: every visible row shows its own
# line in its status colour, in order, with no row left over from before and no row missing.
#   with-desktop.sh bash test_repaint.sh /path/to/tovrelin
source "$(dirname "$0")/lib.sh" "$@"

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

# The ticker's client area starts 4 pixels into the window; the strokes fit in its first 160
# pixels.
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

# Growth past the screen's bottom edge: the ticker stops there and shows its last rows, the
# newest line at the bottom; the rows wholly on the screen are read upwards from there.
bottom_is() { geometry "$ticker" | awk -v b="$1" '{exit $2 + $4 != b}'; }
export -f bottom_is
send_many $((screen_height / row_height + 5))
WAIT_SECONDS=30 wait_until bottom_is "$screen_height" || fail "the ticker did not stop at the screen's bottom edge"
read -r x y < <(client_origin)
full=$(((screen_height - 4 - y) / row_height)) # rows wholly in the window
check_last_rows() { # what
    check_screen "$1" "$x" $((screen_height - 4 - full * row_height)) 160 "$full" "$row_height" up 0 \
        $(((sent - 1) % 5 + 1))
    pass "$1: the newest $full lines, the newest at the bottom, each in its colour"
}
check_last_rows "growth past the screen's bottom edge"
check_log "inserts at the top of a full log" $((600 / 19))

# A line on the ticker at the screen's bottom edge: the window keeps its place and height, the
# rows move up inside it.
read -r _ _ _ height < <(geometry "$ticker")
send_many 1
check_last_rows "a line on the ticker at the screen's bottom edge"
height_is "$height" || fail "the ticker at the screen's bottom edge changed its height"
