# The error box in front of everything: with the log activated over the middle of the screen,
# a full disk at Exit (from the log's menu) and at the dialog's Save each bring up the
# "Tovrelin" box as the topmost window, with the focus, its own pixels on the screen, and
# Return closes it; the program keeps running and ends with the next Exit.
source "$(dirname "$0")/lib.sh" "$@"
# On a busy machine the first box of a sanitizer build took up to 7 s to come up.
WAIT_SECONDS=${WAIT_SECONDS:-30}

export XDG_CONFIG_HOME="$TOVRELIN_DESKTOP_WORK/config"
CONFIG_DIR="$XDG_CONFIG_HOME/tovrelin"
# The log, opaque, over the middle of the 1280 x 1024 screen, where a centred box opens.
write_settings 800 0 10 10 600000 255 26 65280 16776960 127.0.0.1 31337 240 262 800 500 \
    "bad;no answer;" "Times New Roman" "Times New Roman" 200 200 12

# The shown windows captioned "Tovrelin": the ticker, and the program's message box.
boxes() {
    xdotool search --onlyvisible --name '^Tovrelin$' 2>/dev/null | grep -v "^$ticker\$" || true
}
has_box() { [ -n "$(boxes)" ]; }
no_box() { [ -z "$(boxes)" ]; }

hex() { printf '0x%x' "$1"; }
topmost() { xprop -root _NET_CLIENT_LIST_STACKING | awk '{print $NF}'; }
active() { xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}'; }
is_active() { [ "$(active)" = "$(hex "$1")" ]; }
# The window has the focus and lies above every other window.
in_front() { is_active "$1" && [ "$(topmost)" = "$(hex "$1")" ]; }
# The window's upper-left corner is where the program put it.
placed_at() { [ "$(geometry "$1" | cut -d' ' -f1-2)" = "$2 $3" ]; }
# A right click that opens the log's menu. The pointer goes there without --sync: xdotool then
# waits 15 s for a move to where the pointer already is.
right_click() {
    xdotool mousemove "$1" "$2" click 3
    wait_until menu_shown || fail "the log's menu did not open"
}
export -f active hex is_active

# The box must be the topmost client, have the focus, and show itself in a root screenshot:
# its area mostly its own light face, with dark text on it (the log behind is black).
expect_box_in_front() {
    local what=$1 box
    box=$(boxes | head -n1)
    wait_until in_front "$box" ||
        fail "$what: the box is not the focused topmost window (focus: $(active), stacking: $(xprop -root _NET_CLIENT_LIST_STACKING))"
    local x y w h
    read -r x y w h < <(geometry "$box")
    import -window root -crop "${w}x${h}+${x}+${y}" "$TOVRELIN_DESKTOP_WORK/box.png"
    local light dark
    read -r light dark < <(convert "$TOVRELIN_DESKTOP_WORK/box.png" -colorspace Gray -depth 8 txt:- |
        awk 'NR > 1 { split($2, v, /[(),]/); g = v[2] + 0; n++; if (g >= 200) l++; if (g < 80) d++ }
             END { printf "%d %d\n", 100 * l / n, d }')
    [ "$light" -ge 50 ] || fail "$what: the box's area on the screen is not the box ($light % light)"
    [ "$dark" -ge 30 ] || fail "$what: no text in the box's area on the screen ($dark dark pixels)"
    local cx=$((x + w / 2)) cy=$((y + h / 2))
    [ $((cx - 640)) -le 6 ] && [ $((640 - cx)) -le 6 ] && [ $((cy - 512)) -le 20 ] &&
        [ $((512 - cy)) -le 20 ] || fail "$what: the box is not centred on the screen ($x $y $w $h)"
    pass "$what: the box is in front, has the focus and is seen on the screen"
    xdotool key Return
    wait_until no_box || fail "$what: Return did not close the box"
}

start_program
ticker=$(wait_window Tovrelin)
log=$(wait_window Form3)
wait_listening

# The log activated by a click: it is now on top of everything, the ticker included.
xdotool mousemove 640 512 click 1
wait_until in_front "$log" || fail "the log did not come to the front"

rm "$CONFIG_DIR/vorn.ini"
ln -s /dev/full "$CONFIG_DIR/vorn.ini"
right_click 640 512
xdotool key Up Return # Exit, the last item
wait_until has_box || fail "full disk at Exit: no message box"
expect_box_in_front "full disk at Exit"
kill -0 "$PROGRAM_PID" || fail "the program ended after the failed Exit"

# Properties, then Save with the disk still full.
right_click 640 512
xdotool key Down Down Return
dialog=$(wait_window Form2)
# The dialog comes over the log once it has the focus: a click before that would hit the log.
wait_until in_front "$dialog" || fail "the dialog did not come to the front ($(active))"
wait_until placed_at "$dialog" 200 200 || fail "the dialog is not at 200,200 ($(geometry "$dialog"))"
xdotool mousemove 581 444 click 1 # Save, at 344 + 37, 232 + 12 in the dialog
wait_until has_box || fail "full disk at Save: no message box"
expect_box_in_front "full disk at Save"

rm "$CONFIG_DIR/vorn.ini"
wmctrl -i -c "$ticker"
wait_exit 10 || fail "the next Exit did not end the program"
[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" = 21 ] || fail "the settings were not written at the next Exit"
pass "with room again the next Exit writes the settings and ends the program"
