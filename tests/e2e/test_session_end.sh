# The ends of a session that do not pass through the ticker's close: SIGTERM (logout under
# systemd), SIGHUP, SIGINT, and the X server going away (XWayland under a Wayland desktop). Each
# writes the settings file as Exit does, with the ticker where the user dragged it, and ends the
# program: by the same signal, or with status 1 when the X server is gone.
source "$(dirname "$0")/lib.sh" "$@"

# A fresh settings folder whose file keeps the start line on the ticker for ten minutes, so the
# ticker is there to be dragged.
fresh_config() {
    export XDG_CONFIG_HOME="$TOVRELIN_DESKTOP_WORK/config-$1"
    CONFIG_DIR="$XDG_CONFIG_HOME/tovrelin"
    write_settings 800 51 10 10 600000
}

# Drags the ticker by (dx, dy) with the mouse, in one motion, and waits until it stands there.
drag_ticker() {
    local id=$1 dx=$2 dy=$3 x0 y0 w0 h0
    read -r x0 y0 w0 h0 < <(geometry "$id")
    xdotool mousemove --sync $((x0 + 100)) $((y0 + 20)) mousedown 1
    xdotool mousemove --sync $((x0 + 100 + dx)) $((y0 + 20 + dy)) mouseup 1
    wait_until bash -c "[ \"\$(geometry_of $id)\" = \"$((x0 + dx)) $((y0 + dy)) $w0 $h0\" ]" ||
        fail "ticker at $(geometry "$id") after a drag of ($dx, $dy) from $x0 $y0"
}

# Starts the program as a terminal or a session would: every signal at its default action (a
# script's background job would otherwise start with SIGINT ignored).
start_as_session() {
    env --default-signal "$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1 &
    PROGRAM_PID=$!
}

# The file holds the 21 lines of the exit writer, with the ticker at (left, top).
expect_written() {
    local what=$1 left=$2 top=$3 lines
    [ -f "$CONFIG_DIR/vorn.ini" ] || fail "$what: no settings file"
    mapfile -t lines < <(tr -d '\r' <"$CONFIG_DIR/vorn.ini")
    [ ${#lines[@]} = 21 ] || fail "$what: ${#lines[@]} lines in the settings file, not 21"
    [ "${lines[2]} ${lines[3]}" = "$left $top" ] ||
        fail "$what: ticker written at ${lines[2]} ${lines[3]}, was dragged to $left $top"
    [ "${lines[4]}" = 600000 ] || fail "$what: expiry written as ${lines[4]}"
    ! grep -q 'Sanitizer\|runtime error' "$TOVRELIN_DESKTOP_WORK/program.log" ||
        fail "$what: a sanitizer spoke up"
}

for signal in TERM HUP INT; do
    fresh_config "$signal"
    start_as_session
    ticker=$(wait_window Tovrelin)
    wait_window Form3 >/dev/null
    wait_listening
    drag_ticker "$ticker" 300 250
    kill -s "$signal" "$PROGRAM_PID"
    status=0
    wait_exit 15 || status=$?
    [ "$status" = $((128 + $(kill -l "$signal"))) ] ||
        fail "SIG$signal: exit status $status, not the signal's own"
    ! listening || fail "SIG$signal: the port is still taken"
    expect_written "SIG$signal" 310 260
    pass "SIG$signal writes the settings with the ticker where it was dragged, then ends by the signal"
done

# A write that fails at the end of the session (a full disk) shows no box and does not keep the
# program: it ends by the signal all the same.
export XDG_CONFIG_HOME="$TOVRELIN_DESKTOP_WORK/config-full"
CONFIG_DIR="$XDG_CONFIG_HOME/tovrelin"
mkdir -p "$CONFIG_DIR"
ln -s /dev/full "$CONFIG_DIR/vorn.ini"
start_as_session
wait_window Tovrelin >/dev/null
wait_window Form3 >/dev/null
kill -s TERM "$PROGRAM_PID"
status=0
wait_exit 15 || status=$?
[ "$status" = 143 ] || fail "full disk at SIGTERM: exit status $status, not 143"
pass "a full disk at SIGTERM: no box, the program ends by the signal"

# Started ignoring SIGHUP (nohup), the program keeps ignoring it.
fresh_config nohup
(trap '' HUP && exec "$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1) &
PROGRAM_PID=$!
wait_window Tovrelin >/dev/null
wait_window Form3 >/dev/null
wait_listening
kill -s HUP "$PROGRAM_PID"
# Two lines taken in after the signal: the event loop has turned past it.
send "after the hang-up" || fail "started ignoring SIGHUP, the program took no line after it"
send "and still here" || fail "started ignoring SIGHUP, the program took no line after it"
kill -0 "$PROGRAM_PID" || fail "started ignoring SIGHUP, the program ended by it"
[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" = 5 ] || fail "started ignoring SIGHUP, the file was written"
stop_program
pass "started ignoring SIGHUP (nohup), the program runs on through a hang-up"

# --- The X server goes away ---------------------------------------------------------------------
# A server of this test's own, so that it can be killed.
fresh_config display-lost
exec 4<>"$TOVRELIN_DESKTOP_WORK/displayfd-lost"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    >"$TOVRELIN_DESKTOP_WORK/xvfb-lost.log" 2>&1 &
xvfb=$!
track "$xvfb"
display_given() { [ -s "$TOVRELIN_DESKTOP_WORK/displayfd-lost" ]; }
wait_until display_given || fail "the test's own X server did not start"
own_display=":$(head -n1 "$TOVRELIN_DESKTOP_WORK/displayfd-lost" | tr -d '[:space:]')"
desktop_display=$DISPLAY
export DISPLAY=$own_display
"$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1 &
PROGRAM_PID=$!
ticker=$(wait_window Tovrelin)
wait_window Form3 >/dev/null
wait_listening
drag_ticker "$ticker" 300 250
kill "$xvfb"
wait_process "$xvfb" 10 "the test's own X server, killed," || true
export DISPLAY=$desktop_display
status=0
wait_exit 15 || status=$?
[ "$status" = 1 ] || fail "X server gone: exit status $status, not 1"
! listening || fail "X server gone: the port is still taken"
expect_written "X server gone" 310 260
pass "the X server gone: the settings are written with the ticker where it was dragged, status 1"
