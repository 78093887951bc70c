# Lines expire one by one; the ticker hides when it is empty and comes back with a message;
# a click freezes the expiry.
source "$(dirname "$0")/lib.sh" "$@"

# Expiry every 1.5 s; everything else at its default.
write_settings 800 0 10 10 1500
start_program
wait_window Tovrelin >/dev/null
wait_until window_hidden Tovrelin || fail "the start line did not expire"
pass "start line expires and the ticker hides"

wait_listening
send "one"
send "two"
ticker=$(wait_window Tovrelin)
wait_until bash -c "[ \"\$(xwininfo -id $ticker | awk '/^  Height/ {print \$NF}')\" = $((2 * 43 + 8)) ]" ||
    fail "ticker not two rows high"
WAIT_SECONDS=8 wait_until window_hidden Tovrelin || fail "the lines did not expire"
pass "two lines expire and the ticker hides again"

# A click on the ticker freezes the expiry: the line stays well past its interval.
send "frozen"
ticker=$(wait_window Tovrelin)
xdotool mousemove --sync 100 30 click 1
# A real pause: an expiry interval (1.5 s) passing with the line still shown is what is tested.
sleep 2
window_id Tovrelin >/dev/null || fail "a clicked ticker still expired"
pass "a click freezes the expiry"

# A right-click hides the ticker with its lines; the next message shows them all.
xdotool mousemove --sync 100 30 click 3
wait_until window_hidden Tovrelin || fail "right-click did not hide the ticker"
send "back"
ticker=$(wait_window Tovrelin)
read -r _ _ _ h < <(geometry "$ticker")
[ "$h" = $((2 * 43 + 8)) ] || fail "ticker came back $h high, not with both lines"
pass "right-click hides; the next message shows every line"
