# A ticker with more lines than its screen holds: it stops at the screen's bottom edge and its
# bottom row is the newest line, drawn there once the line's connection has closed, line after
# line; once enough lines have expired it is exactly as tall as its lines again.
#   with-desktop.sh bash test_screen_edge.sh /path/to/tovrelin /path/to/tovrelin-send
# A small screen keeps it short: tests/CMakeLists.txt runs it on an 800 x 600 screen.
source "$(dirname "$0")/lib.sh" "$@"
SENDER=${2:?the sender}

screen_height=$(xdpyinfo | sed -n 's/.*dimensions: *[0-9]*x\([0-9]*\) pixels.*/\1/p')
row_height=43 # 26-point rows, the default
top=10
room=$((screen_height - top - 8)) # the client height that reaches the screen's bottom edge
lines_fitting=$((room / row_height))

# A 400-pixel ticker at the top left, the log beside it, opaque windows; the expiry interval
# comes first.
start_with_expiry() { # milliseconds
    write_settings 400 0 0 "$top" "$1" 255 26 65280 16776960 127.0.0.1 31337 450 10 300 200 'bad;' \
        'Times New Roman' 'Times New Roman' 200 200 12
    start_program
    ticker=$(wait_window Tovrelin)
    wait_listening
}

# shows_newest LINES NEWEST: the ticker holds LINES lines, message NEWEST the newest. Its window
# lies wholly on the screen: exactly as tall as its lines while they fit above the bottom edge,
# else down to that edge; its bottom row, and the rows wholly shown above it (up to three), are
# the newest lines, in order, in their colours.
shows_newest() {
    local x y w h rows
    read -r x y w h < <(geometry "$ticker")
    if [ $(($1 * row_height)) -le "$room" ]; then
        [ "$h" -eq $(($1 * row_height + 8)) ] || return 1
    else
        [ $((y + h)) -eq "$screen_height" ] || return 1
    fi
    rows=$(((h - 8) / row_height))
    [ "$rows" -le 4 ] || rows=4
    [ "$rows" -le "$1" ] || rows=$1
    rows_ok $((x + 4)) $((y + h - 4 - rows * row_height)) 160 "$rows" "$row_height" up \
        $([ "$rows" -eq "$1" ] && echo 1 || echo 0) $(($2 % 5 + 1))
}
export -f shows_newest

# Lines one at a time, with no expiry: after each close the newest line is drawn at the ticker's
# bottom, before and after the ticker reaches the screen's bottom edge.
start_with_expiry 3600000
total=$((lines_fitting + 6))
for ((k = 0; k < total; k++)); do
    send "$(message $k)"
    # The start line and the lines sent so far.
    wait_until shows_newest $((k + 2)) "$k" ||
        fail "line $((k + 1)) of $total is not the ticker's bottom row on the screen:" \
            "$(geometry "$ticker"); $(tail -n 1 "$TOVRELIN_DESKTOP_WORK/rows.txt")"
done
pass "each of $total lines is drawn at the ticker's bottom once its connection closed" \
    "($lines_fitting fit above the screen's bottom edge)"
stop_program

# A burst past the screen's bottom edge with lines expiring every 2 s: the ticker stands at the
# edge with the newest line at its bottom, then fits again, exactly as tall as its lines, every
# row its line in order and the newest at the bottom.
start_with_expiry 2000
burst=()
for ((k = 0; k < lines_fitting + 8; k++)); do burst+=("$(message $k)"); done
"$SENDER" "${burst[@]}" || fail "the burst was not sent"
ticker=$(wait_window Tovrelin) # shown again, if the start line had expired
newest=$((${#burst[@]} - 1))
edge_with_newest() {
    local x y w h
    read -r x y w h < <(geometry "$ticker")
    [ $((y + h)) -eq "$screen_height" ] &&
        rows_ok $((x + 4)) $((y + h - 4 - row_height)) 160 1 "$row_height" up 0 $((newest % 5 + 1))
}
wait_until edge_with_newest ||
    fail "the ticker did not stand at the screen's bottom edge with the newest line at its bottom:" \
        "$(geometry "$ticker")"
pass "a burst of ${#burst[@]} lines: the ticker stops at the screen's bottom edge, the newest line" \
    "at its bottom"
fits_again() {
    local h
    read -r _ _ _ h < <(geometry "$ticker")
    [ $(((h - 8) % row_height)) -eq 0 ] && [ $((h - 8)) -le "$room" ]
}
WAIT_SECONDS=60 wait_until fits_again ||
    fail "the ticker did not fit again as its lines expired: $(geometry "$ticker")"
all_rows_newest_last() {
    local x y w h
    read -r x y w h < <(geometry "$ticker")
    rows_ok $((x + 4)) $((y + 4)) 160 $(((h - 8) / row_height)) "$row_height" up 0 $((newest % 5 + 1))
}
# A screenshot can fall between a resize and its paint, or between an expiry's geometry and its
# screenshot: a row drawn wrong stays so, and fails once the deadline has passed.
WAIT_SECONDS=5 wait_until all_rows_newest_last ||
    fail "the ticker that fits again does not show its lines: $(tail -n 1 "$TOVRELIN_DESKTOP_WORK/rows.txt")"
pass "as lines expire the ticker fits again, exactly as tall as its lines, the newest at its bottom"
