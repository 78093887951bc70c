# The ticker's close while ten senders' long lines are being taken in: the process ends within
# a couple of seconds, with the settings file written, nothing reported and nothing crashed.
# TOVRELIN_EXIT_LINE_MB sets the size of each line (default 20).
source "$(dirname "$0")/lib.sh" "$@"

start_program
ticker=$(wait_window Tovrelin)
wait_listening

# Each line takes the UI thread a while to take in, so the workers of the others wait in their
# hand-over meanwhile.
line="$TOVRELIN_DESKTOP_WORK/line"
head -c $((${TOVRELIN_EXIT_LINE_MB:-20} << 20)) /dev/zero | tr '\0' 'x' >"$line"
printf '\r\n' >>"$line"
senders=()
for _ in $(seq 10); do
    nc -N 127.0.0.1 31337 <"$line" >/dev/null 2>&1 &
    senders+=($!)
done
track "${senders[@]}"

# A sender's connection closes right after its line has been taken in: once the first has
# ended, the other nine lines are read and waiting for the UI thread, or being read.
sender_ended() {
    ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}
senders_ended() {
    local pid count=0
    for pid in "${senders[@]}"; do
        if sender_ended "$pid"; then count=$((count + 1)); fi
    done
    echo "$count"
}
first_line_in() {
    [ "$(senders_ended)" -ge 1 ]
}
WAIT_SECONDS=60 wait_until first_line_in || fail "the first long line did not arrive"
echo "closing with $(senders_ended) of the ten lines taken in"

start=$(date +%s%N)
wmctrl -i -c "$ticker"
status=0
wait_exit 10 || status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
echo "exit under load: the process ended ${elapsed_ms} ms after the close request (status $status)"
[ "$status" = 0 ] || fail "the program did not end cleanly within 10 s (status $status)"
pass "the close ends the program while senders wait"

[ "$(wc -l <"$CONFIG_DIR/vorn.ini")" = 21 ] || fail "the settings file has not 21 lines"
pass "the settings file is written"

log=$(cat "$TOVRELIN_DESKTOP_WORK/program.log")
! grep -q 'Sanitizer\|runtime error' <<<"$log" || fail "a sanitizer spoke up"
pass "nothing reported"

# Every sender sees its connection end once the program has gone.
for pid in "${senders[@]}"; do
    wait_until sender_ended "$pid" || fail "a sender still waits"
done
pass "every sender's connection ended"
