# tovrelin-send against the real program: messages from arguments and from the standard input
# reach the ticker, one row each, coloured by their status; once the program has ended the
# sender says that it cannot connect.
#   with-desktop.sh bash test_sender.sh /path/to/tovrelin /path/to/tovrelin-send
source "$(dirname "$0")/lib.sh" "$@"
SENDER=${2:?the sender to test}

# Lines stay on the ticker for ten minutes, so that the row count is the number of messages.
write_settings 800 0 10 10 600000
start_program
ticker=$(wait_window Tovrelin)
wait_listening

ticker_rows() {
    [ "$(xwininfo -id "$ticker" | awk '/^  Height/ {print $NF}')" = $(($1 * 43 + 8)) ]
}

# send_and_count DESCRIPTION STDIN ROWS SENDER-ARGUMENTS...
# The sender must succeed, and the ticker must then hold ROWS rows (the start line included).
send_and_count() {
    local description=$1 input=$2 rows=$3
    shift 3
    local status=0
    printf '%s' "$input" | "$SENDER" "$@" 2>"$TOVRELIN_DESKTOP_WORK/sender.err" || status=$?
    [ "$status" -eq 0 ] || fail "$description: exit status $status: $(cat "$TOVRELIN_DESKTOP_WORK/sender.err")"
    wait_until ticker_rows "$rows" || fail "$description: the ticker is not $rows rows high"
    pass "$description: $rows rows"
}

send_and_count "two arguments, default host and port" "" 3 "disk full" "backup done"
send_and_count "three lines on the standard input, an empty one skipped" $'one\r\ntwo\n\nthree\n' 6
send_and_count "a host name and --port" "" 7 --host localhost --port 31337 "the last one"

# Whether a colour is drawn in a row of the ticker (rows counted from 0 at the top).
colour_in_row() {
    local pixels
    pixels=$(import -window root -crop "400x43+14+$((14 + 43 * $2))" -depth 8 txt:-)
    grep -q "$1" <<<"$pixels"
}
# "no answer" is one of the default bad words: its row (7) is drawn cyan, a good row green.
send_and_count "a bad message" "" 8 "no answer from the backup"
wait_until colour_in_row '#00FFFF' 7 || fail "the bad message is not drawn in cyan"
wait_until colour_in_row '#00FF00' 1 || fail "a good message is not drawn in green"
pass "each message drawn in the colour of its status"

# Once the program has ended, nothing listens: the sender fails with one clear line.
wmctrl -i -c "$ticker"
wait_exit 10 || fail "the program did not end"
status=0
"$SENDER" "too late" 2>"$TOVRELIN_DESKTOP_WORK/sender.err" || status=$?
[ "$status" -eq 1 ] || fail "sending to no program: exit status $status"
[ "$(cat "$TOVRELIN_DESKTOP_WORK/sender.err")" = \
    "tovrelin-send: cannot connect to 127.0.0.1:31337: Connection refused" ] ||
    fail "sending to no program: $(cat "$TOVRELIN_DESKTOP_WORK/sender.err")"
pass "no program: exit status 1 and 'Connection refused'"
