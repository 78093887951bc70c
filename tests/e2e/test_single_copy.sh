# One copy per settings folder: a second start shows the running copy's log window on top and
# ends with status 0, without a window, a listener or a write of its own; the settings are
# written once, by the running copy at Exit. A killed copy does not stop the next start.
#   with-desktop.sh bash test_single_copy.sh /path/to/tovrelin
source "$(dirname "$0")/lib.sh" "$@"

# Lines stay for ten minutes, so that the ticker stays shown and can be closed.
write_settings 800 0 10 10 600000
settings_before=$(stat -c '%i %Y' "$CONFIG_DIR/vorn.ini")
start_program
first=$PROGRAM_PID
ticker=$(wait_window Tovrelin)
log=$(wait_window Form3)
wait_listening

# The log is closed (hidden), and a terminal is active above the other windows.
wmctrl -i -c "$log"
wait_until window_hidden Form3 || fail "the log did not hide"
xterm -title cover -geometry 100x40+0+0 &
terminal=$!
track "$terminal"
cover=$(wait_window cover)
wait_until active_is "$cover" || fail "the terminal did not become active"

status=0
# A copy that kept running instead would be ended by the timeout (status 124).
timeout 60 "$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/second.out" 2>"$TOVRELIN_DESKTOP_WORK/second.err" || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status: $(cat "$TOVRELIN_DESKTOP_WORK/second.err")"
grep -q "is running; its log window is shown" "$TOVRELIN_DESKTOP_WORK/second.err" ||
    fail "the second start did not say what it did: $(cat "$TOVRELIN_DESKTOP_WORK/second.err")"
pass "a second start ends with status 0 and says so"

wait_until window_id Form3 || fail "the running copy's log was not shown"
# A log hidden and shown again may be a new X window: it is the running copy's by its process.
log=$(window_id Form3)
[ "$(xprop -id "$log" _NET_WM_PID | awk '{print $NF}')" = "$first" ] ||
    fail "the log shown is not the running copy's: $(xprop -id "$log" _NET_WM_PID)"
topmost() { [ "$(xprop -root _NET_CLIENT_LIST_STACKING | awk '{print $NF}')" = "$(printf '0x%x' "$log")" ]; }
wait_until topmost || fail "the log is not on top: $(xprop -root _NET_CLIENT_LIST_STACKING)"
wait_until active_is "$log" || fail "the log is not active"
pass "the running copy's log is shown, on top and active"

kill -0 "$first" || fail "the running copy ended"
[ "$(captioned_windows)" -eq 1 ] || fail "not one ticker shown"
[ "$(xdotool search --onlyvisible --name '^Form3$' | wc -l)" -eq 1 ] || fail "not one log shown"
listeners=$(ss -Hltnp 'sport = :31337')
[ "$(grep -c LISTEN <<<"$listeners")" -eq 1 ] && grep -q "pid=$first," <<<"$listeners" ||
    fail "not one listener, the running copy's: $listeners"
send "still here"
[ "$(stat -c '%i %Y' "$CONFIG_DIR/vorn.ini")" = "$settings_before" ] ||
    fail "the settings were written before Exit"
pass "one ticker, one log, one listener; nothing written by the second start"

wmctrl -i -c "$ticker"
status=0
wait_exit 20 || status=$?
[ "$status" -eq 0 ] || fail "the running copy ended with $status: $(tail -n 30 "$TOVRELIN_DESKTOP_WORK/program.log")"
[ "$(stat -c '%i %Y' "$CONFIG_DIR/vorn.ini")" != "$settings_before" ] ||
    fail "the settings were not written at Exit"
[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" -eq 21 ] || fail "the settings written are not 21 lines"
pass "the settings are written once, at Exit"

# A copy killed outright leaves its lock behind; the next start runs all the same.
start_program
wait_window Tovrelin >/dev/null
wait_listening
kill -KILL "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
! listening || fail "the killed copy still listens"
start_program
wait_window Tovrelin >/dev/null
wait_listening
send "after the kill"
kill -0 "$PROGRAM_PID" || fail "the start after a killed copy ended"
pass "after a killed copy, a new start runs and listens"
