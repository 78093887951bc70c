# The listener against senders that never finish their line, as a stuck or hostile local process
# would be: idle, trickling and reconnecting senders hold nobody else up, a connection that sends
# nothing is given up with a reset and shows nothing, a sender that writes a line and never
# closes (`echo ... | nc`) has it shown, a line past the memory budget is reset while the others
# go on, an intake that fails resets its connection and shows its error, and a flood of 50
# senders is taken in whole, with no overflow of the listening queue, on the program's fixed
# threads.
#   with-desktop.sh bash test_listener.sh /path/to/tovrelin /path/to/tovrelin-send
source "$(dirname "$0")/lib.sh" "$@"
SENDER=${2:?the sender to test}
HOSTILE="$(dirname "$0")/hostile_senders.py"

rows_are() {
    [ "$(ticker_rows "$1")" = "$2" ]
}
# The program's own threads: the UI thread and the listener's ("tovrelin-net"); Qt's threads
# (its X event reader, its D-Bus thread, its painting pool) have names of their own.
# A thread of Qt's may end between the listing and the reading: cat then fails, which must not
# end the test.
thread_names() {
    cat /proc/"$PROGRAM_PID"/task/*/comm 2>/dev/null || true
}
threads() {
    thread_names | grep -c '^tovrelin' || true
}
listener_threads() {
    thread_names | grep -c '^tovrelin-net$' || true
}

# Lines stay on the ticker for ten minutes, so that the row count is the number of messages.
write_settings 800 0 10 10 600000
start_program
ticker=$(wait_window Tovrelin)
wait_window Form3 >/dev/null
wait_listening
wait_until rows_are "$ticker" 1 || fail "the ticker does not show its start line alone"

# --- Given up: a connection that sends nothing; a sender that never closes ----------------------
python3 "$HOSTILE" 31337 --outcome >"$TOVRELIN_DESKTOP_WORK/idle.out" &
idle=$!
track "$idle"
# netcat-openbsd without -N never closes its side and never sends CR LF: the line ends in LF.
# It ends when the program closes the connection; the bound only tells a line taken in soon
# from one cut by the 30-second silence time-out.
status=0
timeout 20 nc 127.0.0.1 31337 <<<"disk full" >/dev/null || status=$?
[ "$status" = 0 ] || fail "the line of a sender that never closes was not taken in (nc: $status)"
wait_until rows_are "$ticker" 2 || fail "the line of a sender that never closes is not shown"
pass "echo ... | nc without -N: the line is shown and the connection closed"
# It is given up after 30 seconds of silence.
wait_process "$idle" 60 "the idle sender" || fail "the idle sender failed"
read -r how after <"$TOVRELIN_DESKTOP_WORK/idle.out"
echo "the idle connection ended: $how after $after s"
[ "$how" = reset ] || fail "a connection that sent nothing ended with: $how"
rows_are "$ticker" 2 || fail "a connection that sent nothing left a row"
pass "a connection that sends nothing is given up with a reset, and nothing is shown"

# --- Idle, trickling and reconnecting senders beside a good one ---------------------------------
before=$(threads)
[ "$(listener_threads)" = 1 ] || fail "the listener runs $(listener_threads) threads"
echo "the program's threads: $(cat /proc/"$PROGRAM_PID"/task/*/comm | sort | uniq -c | xargs)"
python3 "$HOSTILE" 31337 300 30 4 >"$TOVRELIN_DESKTOP_WORK/hostile.out" &
hostile=$!
track "$hostile"
WAIT_SECONDS=60 wait_until grep -q ready "$TOVRELIN_DESKTOP_WORK/hostile.out" ||
    fail "the hostile senders could not open their connections"
seq -f "good line %g" 100 | "$SENDER" 2>"$TOVRELIN_DESKTOP_WORK/sender.err" ||
    fail "the good sender failed beside the hostile ones: $(cat "$TOVRELIN_DESKTOP_WORK/sender.err")"
during=$(threads)
[ "$during" -le "$before" ] || fail "threads grew from $before to $during with the hostile senders"
end_process "$hostile"
pass "100 good lines taken in beside 300 idle, 30 trickling and 4 reconnecting senders"

# --- A flood of 50 senders runs on the program's threads ---------------------------------------
# A counter of the kernel's TcpExt table, of this network namespace.
netstat_counter() {
    awk -v name="$1" '$1 == "TcpExt:" { if (!n) { for (i = 2; i <= NF; i++) f[i] = $i; n = 1 }
        else for (i = 2; i <= NF; i++) if (f[i] == name) print $i }' /proc/net/netstat
}
overflows_before=$(netstat_counter ListenOverflows)
[ -n "$overflows_before" ] || fail "no ListenOverflows counter in /proc/net/netstat"
python3 "$HOSTILE" 31337 --flood 50 40 >"$TOVRELIN_DESKTOP_WORK/flood.out" &
flood=$!
track "$flood"
most=0
while kill -0 "$flood" 2>/dev/null; do
    n=$(threads)
    [ "$n" -le "$most" ] || most=$n
    sleep 0.02
done
wait_process "$flood" 120 "the flood's senders" || fail "the flood's senders failed"
read -r normal other <"$TOVRELIN_DESKTOP_WORK/flood.out"
echo "a flood of 50 senders: $normal lines taken in, $other not; threads: $before before, at most $most during it ($(listener_threads) of the listener)"
# The listening queue is the system's deepest: no connection request of a burst is dropped.
[ "$normal" = 2000 ] && [ "$other" = 0 ] ||
    fail "only $normal of the flood's 2000 lines were taken in ($other not)"
overflows=$(($(netstat_counter ListenOverflows) - overflows_before))
[ "$overflows" = 0 ] || fail "the listening queue overflowed $overflows times in the flood"
[ "$most" -le "$before" ] || fail "a flood of 50 senders took the threads from $before to $most"
pass "a flood of 50 senders runs on the program's $before threads"
wmctrl -i -c "$ticker"
wait_exit 15 || fail "the program did not end cleanly after the close"

# --- A line past the memory budget -------------------------------------------------------------
# The budget, 32 MiB, is set through the listener's test variable; the line is four times that.
write_settings 800 0 10 10 600000
TOVRELIN_LINE_BUDGET_BYTES=$((32 << 20)) start_program
ticker=$(wait_window Tovrelin)
wait_listening
outcome=$(
    python3 - <<'PYTHON'
import socket
slow = socket.create_connection(("127.0.0.1", 31337))
slow.sendall(b"begun before, ")
outcome = "none"
try:
    with socket.create_connection(("127.0.0.1", 31337), timeout=120) as s:
        block = b"x" * (1 << 20)
        for _ in range(128):
            s.sendall(block)
        s.sendall(b"\r\n")
        outcome = "normal" if s.recv(1) == b"" else "bytes"
except (ConnectionResetError, BrokenPipeError):
    outcome = "reset"
slow.sendall(b"finished after\r\n")
slow.settimeout(60)
print(outcome, "normal" if slow.recv(1) == b"" else "other")
PYTHON
)
echo "a line of 128 MiB against a budget of 32 MiB, and the line beside it: $outcome"
[ "$outcome" = "reset normal" ] || fail "the line past the budget and the one beside it ended: $outcome"
"$SENDER" "after the huge one" || fail "the sender after the huge line failed"
wait_until rows_are "$ticker" 3 || fail "the ticker does not show the two lines and its start line"
[ "$(captioned_windows)" = 1 ] || fail "a message box came up"
pass "a line past the budget is reset and shows nothing; the line beside it and the next come in"
wmctrl -i -c "$ticker"
wait_exit 15 || fail "the program did not end cleanly after the close"

# --- An intake that fails ----------------------------------------------------------------------
# The program beside a sound module whose sounds fail: the intake throws at its sound step.
module=$(find "$(dirname "$PROGRAM")/.." -name libtovrelin_sound.so -print -quit)
[ -n "$module" ] || fail "no sound module beside the program"
relative=$(realpath --relative-to="$(dirname "$PROGRAM")" "$module")
fake="$TOVRELIN_DESKTOP_WORK/fake/bin"
mkdir -p "$fake" "$(dirname "$fake/$relative")"
cp "$PROGRAM" "$fake/tovrelin"
cp "${TOVRELIN_THROWING_SOUND:?the sound module that fails}" "$fake/$relative"
sox -n -r 44100 -c 1 -b 16 "$CONFIG_DIR/SoundGood.wav" synth 0.1 sine 440
PROGRAM="$fake/tovrelin"
start_program
ticker=$(wait_window Tovrelin)
wait_listening
outcome=$(
    python3 - <<'PYTHON'
import socket
with socket.create_connection(("127.0.0.1", 31337), timeout=60) as s:
    s.sendall(b"a good line\r\n")
    try:
        print("normal" if s.recv(1) == b"" else "bytes")
    except ConnectionResetError:
        print("reset")
PYTHON
)
[ "$outcome" = reset ] || fail "the sender of a line whose intake failed saw: $outcome"
has_box() { [ "$(captioned_windows)" = 2 ]; }
wait_until has_box || fail "the intake's error is not shown"
rows_are "$ticker" 1 || fail "the line whose intake failed is shown"
pass "an intake that fails resets its connection, shows nothing of the line and shows its error"
