# The ticker and the log on the window manager of TOVRELIN_DESKTOP_WM (one CTest test for each):
# both at their saved places and sizes, not tiled nor moved by the manager; dragged quickly, the
# log follows the pointer; a terminal opened
# over them and activated leaves the ticker, and the log, drawn above it, the ticker's rows
# all there, also after one more line has grown it; closed, the program writes those places.
source "$(dirname "$0")/lib.sh" "$@"

command -v xterm >/dev/null 2>&1 || skip "xterm, the terminal opened over the ticker, is not installed"
if [ "$TOVRELIN_DESKTOP_WM" = sway ]; then
    command -v grim >/dev/null 2>&1 || skip "grim, which takes sway's screenshots, is not installed"
fi

# Ticker at 300,200, 700 pixels wide, opaque; the log at 300,600 with a 400 × 200 client area.
write_settings 700 0 300 200 600000 255 26 65280 16776960 127.0.0.1 31337 300 600 400 200 \
    'bad;no answer;' 'Times New Roman' 'Times New Roman' 200 200 12
start_program
ticker=$(wait_window Tovrelin)
log=$(wait_window Form3)
wait_listening
for line in one two three; do send "$line"; done

# The ticker holds four rows of 43 pixels inside its 4-pixel frame.
placed() { [ "$(geometry "$1")" = "$2" ]; }
wait_until placed "$ticker" "300 200 700 180" ||
    fail "ticker at $(geometry "$ticker"), not at 300 200 and 700 × 180"
wait_until placed "$log" "300 600 408 208" ||
    fail "log at $(geometry "$log"), not at 300 600 and 408 × 208"
pass "$TOVRELIN_DESKTOP_WM: the ticker and the log at their saved places, at their own sizes"

for id in "$ticker" "$log"; do
    xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        fail "window $id would have a taskbar entry: $(xprop -id "$id" _NET_WM_STATE)"
done

# Dragged quickly by its list, there and back three times, the log follows the pointer exactly, however late
# the manager moves it: each move counts from where the window was asked to go. (Not on sway,
# whose windows xdotool's pointer does not reach: see the close below.)
if [ "$TOVRELIN_DESKTOP_WM" != sway ]; then
    for way in 1 -1 1 -1 1 -1; do
        read -r x0 y0 _ _ < <(geometry "$log")
        steps=()
        for _ in $(seq 1 40); do steps+=(mousemove_relative -- $((5 * way)) $((3 * way))); done
        # Pressed below the rows (a row pressed is selected), and where the pointer is not yet:
        # xdotool's --sync waits for the pointer to move.
        xdotool mousemove --sync $((x0 + 125 - 25 * way)) $((y0 + 150 + 20 * way)) mousedown 1 \
            "${steps[@]}" mouseup 1
        wait_until placed "$log" "$((x0 + 200 * way)) $((y0 + 120 * way)) 408 208" ||
            fail "log at $(geometry "$log") after a quick drag by ($((200 * way)), $((120 * way))) from $x0 $y0"
    done
    pass "$TOVRELIN_DESKTOP_WM: dragged quickly there and back three times by its list, the log follows the pointer"
fi

# A white terminal over both windows, activated after them.
xterm -bg white -fg white -geometry 160x60+200+100 -T cover >/dev/null 2>&1 &
TERMINAL_PID=$!
track "$TERMINAL_PID"
terminal=$(wait_window cover)
xdotool windowactivate --sync "$terminal" >/dev/null 2>&1 || xdotool windowraise "$terminal"
wait_until active_is "$terminal" || fail "the terminal was never activated"
read -r tx ty tw th < <(geometry "$terminal")
covers() { [ "$tx" -le "$1" ] && [ "$ty" -le "$2" ] && [ $((tx + tw)) -ge "$3" ] && [ $((ty + th)) -ge "$4" ]; }
covers 300 200 1000 808 || fail "the terminal ($tx $ty $tw $th) does not cover the ticker and the log: nothing to check"
send four
wait_until placed "$ticker" "300 200 700 223" ||
    fail "ticker at $(geometry "$ticker") after a fifth line, not 300 200 700 223"

# What the screen shows there: every row of the ticker has its green text on black, and not one
# pixel of the terminal's white shows through; the log's rows likewise.
shown() {
    local shot=$TOVRELIN_DESKTOP_WORK/shot.png row
    screenshot "$shot"
    [ "$(white_share "$shot" 692x215+304+204)" = 0 ] || return 1
    for row in 0 1 2 3 4; do
        [ "$(green_share "$shot" "692x43+304+$((204 + 43 * row))")" -gt 0 ] || return 1
    done
    [ "$(white_share "$shot" 400x200+304+604)" = 0 ] && [ "$(green_share "$shot" 400x19+304+604)" -gt 0 ]
}
wait_until shown || fail "the terminal shows over the ticker or the log (screenshot: $(kept_screenshot))"
pass "$TOVRELIN_DESKTOP_WM: above a terminal activated after them, every row of the ticker drawn"

# The close the window manager gives (its close key asks the same) ends the program, which writes
# the places the windows had: the saved ones. sway does not manage these windows and gives none
# (the log's menu does, which xdotool's pointer cannot reach there: it finds its window by
# XWayland's own stacking, not by what sway draws on top).
if [ "$TOVRELIN_DESKTOP_WM" = sway ]; then
    exit 0
fi
wmctrl -i -c "$ticker"
wait_exit 20 || fail "the program did not end cleanly"
mapfile -t lines < <(tr -d '\r' <"$CONFIG_DIR/vorn.ini")
[ "${lines[0]} ${lines[2]} ${lines[3]}" = "700 300 200" ] ||
    fail "ticker written as ${lines[0]} wide at ${lines[2]} ${lines[3]}"
[ "${lines[11]} ${lines[12]} ${lines[13]} ${lines[14]}" = "300 600 400 200" ] ||
    fail "log written at ${lines[11]} ${lines[12]}, ${lines[13]} × ${lines[14]}"
pass "$TOVRELIN_DESKTOP_WM: closed by the window manager, the program writes the places and sizes it was given"
