# A first start with no settings file: where the windows stand, what they show, the listener,
# the expiry of the start line, and the end of the program through the ticker's close.
source "$(dirname "$0")/lib.sh" "$@"

start_program
ticker=$(wait_window Tovrelin)
log=$(wait_window Form3)

read -r x y w h < <(geometry "$ticker")
[ "$x $y $w" = "10 10 800" ] || fail "ticker at $x $y width $w"
# One 26-point row: 43 pixels of client area inside the 4-pixel frame.
[ "$h" = $((43 + 8)) ] || fail "ticker height $h"
pass "ticker at (10, 10), 800 wide, one row high"

read -r x y w h < <(geometry "$log")
[ "$x $y $w $h" = "300 400 408 208" ] || fail "log at $x $y $w $h"
pass "log at (300, 400) with a 400 x 200 client area"

wait_listening
pass "listening on 127.0.0.1:31337"

# The start line is drawn in green in both windows: look for a green pixel in each first row.
green_in_row() {
    local pixels
    pixels=$(import -window root -crop "$3x$4+$1+$2" -depth 8 txt:-)
    grep -q '#00FF00' <<<"$pixels"
}
wait_until green_in_row 14 14 400 43 || fail "no green start line on the ticker"
wait_until green_in_row 306 406 300 19 || fail "no green start line in the log"
pass "start line drawn in green"

# No caption bars: the windows carry no window-manager decoration (frame extents are zero).
for id in "$ticker" "$log"; do
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')
    [ "$extents" = "0, 0, 0, 0" ] || fail "window $id has decorations: $extents"
done
pass "no caption bars"

# The window manager's close on the log hides only the log.
wmctrl -i -c "$log"
wait_until window_hidden Form3 || fail "log still shown after its close"
kill -0 "$PROGRAM_PID" || fail "the program ended with the log's close"
send "still here"
pass "log's close hides it; the program goes on"

# The window manager's close on the ticker ends the program and writes the settings file.
wmctrl -i -c "$ticker"
wait_exit 10 || fail "the program did not end cleanly after the ticker's close"
[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" = 21 ] || fail "settings file has not 21 lines"
pass "ticker's close ends the program and writes 21 lines"
