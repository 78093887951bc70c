# The settings dialog driven with the mouse and the keyboard: opened from the log's menu, new
# bad words recolour both lists at once and reach the settings file, a new port stops the
# listener now and is listened on at the next start.
source "$(dirname "$0")/lib.sh" "$@"

start_program
wait_window Tovrelin >/dev/null
log=$(wait_window Form3)
wait_listening
send "disk full"

has_colour_in() { # x y w h colour: the colour appears in that part of the screen
    local pixels
    pixels=$(import -window root -crop "$3x$4+$1+$2" -depth 8 txt:-)
    grep -q "$5" <<<"$pixels"
}
# The line is drawn at the next frame after its connection is closed.
wait_until has_colour_in 306 406 300 19 '#00FF00' || fail "'disk full' is not green in the log"

# Right-click the log, then Properties from its menu, by the keyboard.
xdotool mousemove --sync 500 550 click 3
wait_until menu_shown || fail "the log's menu did not open"
xdotool key Down Down Return
dialog=$(wait_window Form2)
read -r x y w h < <(geometry "$dialog")
[ "$x $y" = "200 200" ] || fail "dialog at $x $y"
pass "Properties opens the dialog at (200, 200), $w x $h"

# The dialog's client area starts inside its 4-pixel frame.
cx=$((x + 4))
cy=$((y + 4))
click_at() { xdotool mousemove --sync $((cx + $1)) $((cy + $2)) click 1; }

# Bad words: replace the field's text with "disk;".
click_at 100 194
xdotool key ctrl+a
xdotool type --delay 20 'disk;'
# Port: a new one.
click_at 100 274
xdotool key ctrl+a
xdotool type --delay 20 '31338'
click_at 380 244 # Save
wait_until window_hidden Form2 || fail "Save did not hide the dialog"
pass "Save hides the dialog"

wait_until has_colour_in 306 406 300 19 '#00FFFF' || fail "'disk full' not redrawn in the bad colour"
pass "the log recolours at once under the new bad words"

! listening 31337 || fail "the listener still listens on the old port after Save"
pass "a changed port stops the listener now"

mapfile -t lines < <(tr -d '\r' <"$CONFIG_DIR/vorn.ini")
[ "${lines[10]}" = 31338 ] || fail "line 11 is '${lines[10]}'"
[ "${lines[15]}" = "disk;" ] || fail "line 16 is '${lines[15]}'"
pass "the settings file holds the new port and bad words"

# Exit from the log's menu, then the next start listens on the new port.
xdotool mousemove --sync 500 550 click 3
wait_until menu_shown || fail "the log's menu did not open"
xdotool key Up Return # Exit, the last item
wait_exit 10 || fail "Exit did not end the program"
start_program
wait_window Form3 >/dev/null
PORT=31338 wait_listening
pass "the next start listens on the new port"
