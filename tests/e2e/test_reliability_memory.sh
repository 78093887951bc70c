# A line larger than the memory the program may still have: its sender sees a reset (the line
# was not taken in), nothing is shown, no message box comes up, and the program goes on taking
# messages in. The limit is an address-space limit (RLIMIT_AS) set on the running program: the
# address space it holds once started, plus TOVRELIN_MEMORY_MARGIN_MB (default 200). A line of
# twice the margin cannot be held; a line of 40 % of the margin is held once (with bounded working
# memory), so it is taken in. (Held three times over, as a copy for each window and one for the
# status test, it would not fit.)
source "$(dirname "$0")/lib.sh" "$@"

rows_are() {
    [ "$(ticker_rows "$1")" = "$2" ]
}
rows_at_least() {
    [ "$(ticker_rows "$1")" -ge "$2" ]
}

# Sends one line of the given size in megabytes and tells how the program ended the
# connection: "normal" (its orderly close), "reset", or "none" within the patience.
send_huge() {
    python3 - "$1" "${PORT:-31337}" <<'EOF'
import socket, sys
size = int(sys.argv[1]) << 20
block = b"x" * (1 << 20)
outcome = "none"
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=120) as s:
        sent = 0
        while sent < size:
            s.sendall(block)
            sent += len(block)
        s.sendall(b"\r\n")
        outcome = "normal" if s.recv(1) == b"" else "bytes"
except (ConnectionResetError, BrokenPipeError):
    outcome = "reset"
except OSError as error:
    outcome = "error " + str(error)
print(outcome)
EOF
}

write_settings 800 0 10 10 600000
start_program
ticker=$(wait_window Tovrelin)
wait_window Form3 >/dev/null
wait_listening
wait_until rows_are "$ticker" 1 || fail "the ticker does not show its start line alone"
# A first message, so that the listener's threads (each with its stack and its allocator arena)
# are part of what the program holds when the limit is set.
send "warming up"
wait_until rows_are "$ticker" 2 || fail "the first message did not arrive"

margin_mb=${TOVRELIN_MEMORY_MARGIN_MB:-200}
held_kib=$(awk '/^VmSize:/ {print $2}' "/proc/$PROGRAM_PID/status")
limit=$(((held_kib + (margin_mb << 10)) << 10))
prlimit --pid "$PROGRAM_PID" --as="$limit:$limit" || fail "cannot limit the program's memory"
echo "address space held: $((held_kib >> 10)) MiB; limit: $((limit >> 20)) MiB"

outcome=$(send_huge $((2 * margin_mb)))
echo "a line of $((2 * margin_mb)) MiB: $outcome"
[ "$outcome" = reset ] || fail "the sender of a line that cannot be held saw: $outcome"
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended"
pass "a line that cannot be held is refused with a reset"

# Lines are taken in in the order they arrive: once the next one is in, a line of the refused
# sender would be in too.
send "after the refusal"
wait_until rows_at_least "$ticker" 3 || fail "the next message did not arrive"
rows_are "$ticker" 3 || fail "the refused line was shown (rows: $(ticker_rows "$ticker"))"
[ "$(captioned_windows)" = 1 ] || fail "a message box came up"
pass "nothing of it is shown, no box comes up, and the next message arrives"

# Held once, with bounded working memory: a line of 40 % of the margin is taken in and shown.
outcome=$(send_huge $((margin_mb * 2 / 5)))
echo "a line of $((margin_mb * 2 / 5)) MiB: $outcome"
[ "$outcome" = normal ] || fail "the sender of a line that fits saw: $outcome"
wait_until rows_at_least "$ticker" 4 || fail "the line that fits is not shown"
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended after the line that fits"
[ "$(captioned_windows)" = 1 ] || fail "a message box came up for the line that fits"
pass "a line that fits once is taken in"

send "and after that"
wait_until rows_at_least "$ticker" 5 || fail "the message after the long line did not arrive"
pass "and the program goes on serving"

log=$(cat "$TOVRELIN_DESKTOP_WORK/program.log")
! grep -q 'Sanitizer\|runtime error' <<<"$log" || fail "a sanitizer spoke up"
pass "nothing reported"
