# Window chrome under a real window manager: no decorations, on top, off the taskbar, the
# opacity, drag to move, resize by the frame.
source "$(dirname "$0")/lib.sh" "$@"

start_program
ticker=$(wait_window Tovrelin)
log=$(wait_window Form3)

for id in "$ticker" "$log"; do
    state=$(xprop -id "$id" _NET_WM_STATE)
    for atom in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
        grep -q "$atom" <<<"$state" || fail "window $id lacks $atom: $state"
    done
    opacity=$(xprop -id "$id" _NET_WM_WINDOW_OPACITY | sed 's/.*= //')
    [ "$opacity" = $((0xC8C8C8C8)) ] || fail "window $id opacity $opacity"
done
pass "on top, off the taskbar and pager, opacity 200 of 255"

# Drag the log by its list: the window follows the pointer exactly.
read -r x0 y0 w0 h0 < <(geometry "$log")
xdotool mousemove --sync $((x0 + 100)) $((y0 + 100)) mousedown 1
xdotool mousemove --sync $((x0 + 115)) $((y0 + 90))
xdotool mousemove --sync $((x0 + 130)) $((y0 + 80)) mouseup 1
wait_until bash -c "[ \"\$(geometry_of $log)\" = \"$((x0 + 30)) $((y0 - 20)) $w0 $h0\" ]" ||
    fail "log at $(geometry "$log") after a drag of (+30, -20) from $x0 $y0"
pass "dragging the log's list by (+30, -20) moves the window by exactly that"

# Resize by the right edge of the frame: the list follows (the window grows, nothing moves).
read -r x0 y0 w0 h0 < <(geometry "$log")
xdotool mousemove --sync $((x0 + w0 - 2)) $((y0 + h0 / 2)) mousedown 1
xdotool mousemove --sync $((x0 + w0 + 20)) $((y0 + h0 / 2))
xdotool mousemove --sync $((x0 + w0 + 48)) $((y0 + h0 / 2)) mouseup 1
wait_until bash -c "read -r x y w h < <(geometry_of $log); [ \$w -gt $w0 ] && [ \$x = $x0 ]" ||
    fail "the right edge did not resize the log: $(geometry "$log")"
pass "the frame resizes the log"

# Dragged partly off the screen, it stays there.
read -r x0 y0 w0 h0 < <(geometry "$log")
xdotool mousemove --sync $((x0 + 50)) $((y0 + 50)) mousedown 1
xdotool mousemove --sync $((x0 / 2 + 25)) $((y0 + 50))
xdotool mousemove --sync 5 $((y0 + 50)) mouseup 1
off_screen() { [ "$(geometry "$log" | cut -d' ' -f1)" -lt 0 ]; }
wait_until off_screen || fail "log not off screen: $(geometry "$log")"
pass "a window dragged off screen goes there"

# What the settings file receives at exit is where the user left the log.
read -r lx ly lw lh < <(geometry "$log")
[ "$lx" -lt 0 ] || fail "the log did not stay off screen: x=$lx"
pass "and stays there"
wmctrl -i -c "$ticker"
wait_exit 10 || fail "no clean exit"
mapfile -t lines < <(tr -d '\r' <"$CONFIG_DIR/vorn.ini")
[ "${lines[11]} ${lines[12]}" = "$lx $ly" ] || fail "log position written ${lines[11]} ${lines[12]}, is $lx $ly"
[ "${lines[13]} ${lines[14]}" = "$((lw - 8)) $((lh - 8))" ] || fail "log client size written ${lines[13]} ${lines[14]}"
pass "the settings file gets the log's position and client size"
