# The real program against faults around it: no sound server, the default port taken by another
# program, a settings directory that cannot be created, a full disk at exit. Each run says only
# what the program's rules say, and the program keeps taking messages in.
source "$(dirname "$0")/lib.sh" "$@"

rows_at_least() {
    [ "$(ticker_rows "$1")" -ge "$2" ]
}

# A run of the program in a fresh settings directory; the caller sets it up first.
fresh_config() {
    export XDG_CONFIG_HOME="$TOVRELIN_DESKTOP_WORK/config-$1"
    CONFIG_DIR="$XDG_CONFIG_HOME/tovrelin"
    mkdir -p "$CONFIG_DIR"
}

# Ends the run through the ticker's close; the program must end cleanly and say nothing.
close_and_expect_exit() {
    wmctrl -i -c "$1"
    wait_exit 15 || fail "$2: the program did not end cleanly after the close"
    local log
    log=$(cat "$TOVRELIN_DESKTOP_WORK/program.log")
    ! grep -q 'Sanitizer\|runtime error' <<<"$log" || fail "$2: a sanitizer spoke up"
}

# --- No sound server, a sound file that is no WAV -----------------------------------------------
fresh_config sound
sox -n -r 44100 -c 2 -b 16 "$CONFIG_DIR/SoundGood.wav" synth 0.3 sine 440
head -c 5000 /dev/urandom >"$CONFIG_DIR/SoundBad.wav"
PULSE_SERVER="unix:$TOVRELIN_DESKTOP_WORK/no-such-server" start_program
ticker=$(wait_window Tovrelin)
wait_listening
send "all fine"
send "a bad day"
send "all fine again"
wait_until rows_at_least "$ticker" 4 || fail "no sound server: messages did not all arrive"
[ "$(captioned_windows)" = 1 ] || fail "no sound server: a message box came up"
pass "without a sound server, and with a sound file that is no WAV, messages are taken in"
close_and_expect_exit "$ticker" "no sound server"
pass "and the program ends cleanly"

# --- The default port taken by another program -------------------------------------------------
fresh_config port
received="$TOVRELIN_DESKTOP_WORK/received"
nc -l 127.0.0.1 31337 >"$received" &
holder=$!
track "$holder"
wait_listening
start_program
# The box that says why it cannot listen, then the program goes on without a listener.
answer_message_box "port in use: no box saying so"
ticker=$(wait_window Tovrelin)
wait_window Form3 >/dev/null
one_captioned() { [ "$(captioned_windows)" = 1 ]; }
wait_until one_captioned || fail "port in use: the box did not close"
kill -0 "$PROGRAM_PID" || fail "port in use: the program ended"
send "for whoever listens"
wait_until grep -q "for whoever listens" "$received" || fail "the other program did not get the line"
wait_process "$holder" 10 "the other program's listener (nc -l), after the sender's close," || true
pass "with the port taken the program says so in a box and runs deaf; the sender reaches the other"
close_and_expect_exit "$ticker" "port in use"
[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" = 21 ] || fail "port in use: settings not written at exit"
pass "and the program ends cleanly, writing its settings"

# --- A settings directory that cannot be created -----------------------------------------------
export XDG_CONFIG_HOME="$TOVRELIN_DESKTOP_WORK/a-file/config"
: >"$TOVRELIN_DESKTOP_WORK/a-file"
start_program
ticker=$(wait_window Tovrelin)
wait_listening
send "no place for settings"
wait_until rows_at_least "$ticker" 2 || fail "no settings directory: the message did not arrive"
[ "$(captioned_windows)" = 1 ] || fail "no settings directory: a message box came up"
close_and_expect_exit "$ticker" "no settings directory"
pass "without a settings directory the program starts, takes messages in and ends silently"

# --- A full disk at exit -----------------------------------------------------------------------
fresh_config disk
start_program
ticker=$(wait_window Tovrelin)
wait_listening
ln -s /dev/full "$CONFIG_DIR/vorn.ini"
wmctrl -i -c "$ticker"
has_box() { [ "$(captioned_windows)" = 2 ]; }
wait_until has_box || fail "full disk: no message box"
box=$(xdotool search --onlyvisible --name '^Tovrelin$' | grep -v "^$ticker\$" | head -n1)
kill -0 "$PROGRAM_PID" || fail "full disk: the program ended"
pass "a full disk at exit is shown and the close is abandoned"

send "still here"
wait_until rows_at_least "$ticker" 2 || fail "full disk: a message did not arrive after the box"
wmctrl -i -c "$box"
wait_until bash -c "[ \"\$(xdotool search --onlyvisible --name '^Tovrelin\$' | wc -l)\" = 1 ]" ||
    fail "full disk: the message box did not close"
pass "the program keeps taking messages in"

rm "$CONFIG_DIR/vorn.ini"
close_and_expect_exit "$ticker" "full disk, then room"
[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" = 21 ] || fail "full disk: settings not written at the next close"
pass "with room again the next close writes the settings and ends the program"
