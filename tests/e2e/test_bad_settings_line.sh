# A settings file with a line the program cannot read: the box at start, the run without a
# listener, and nothing the program writes replaces a line it did not read. Closed through the
# ticker after the box, and ended by SIGTERM while the box is up (at once, the file written the
# same way).
source "$(dirname "$0")/lib.sh" "$@"

export XDG_CONFIG_HOME="$TOVRELIN_DESKTOP_WORK/config"
CONFIG_DIR="$XDG_CONFIG_HOME/tovrelin"
# The user's own values; line 5 has a blank after its number, as an editor may leave it.
user_lines=(1000 46 30 40 "600000 " 180 20 255 -16777216 127.0.0.2 4000 -5 6 700 80
    "spam;eggs;" "DejaVu Sans" "Liberation Mono" 7 8 9)

write_user_file() {
    write_settings "${user_lines[@]}"
    # The way a Windows editor saves it: a byte-order mark in front of line 1.
    printf '\xef\xbb\xbf' | cat - "$CONFIG_DIR/vorn.ini" >"$CONFIG_DIR/with-mark"
    mv "$CONFIG_DIR/with-mark" "$CONFIG_DIR/vorn.ini"
}

# Lines 1, 3 and 4 as read, line 2 the ticker's height, and lines 5 to 21 byte for byte as the
# user wrote them; no byte-order mark, every line ending in CR LF.
expect_unread_lines_kept() {
    local what=$1 lines i
    [ "$(head -c 3 "$CONFIG_DIR/vorn.ini" | od -An -tx1 | tr -d ' ')" != efbbbf ] ||
        fail "$what: the byte-order mark was written"
    [ "$(tr -cd '\n' <"$CONFIG_DIR/vorn.ini" | wc -c)" = 21 ] || fail "$what: not 21 lines"
    [ "$(grep -c $'\r$' "$CONFIG_DIR/vorn.ini")" = 21 ] || fail "$what: a line without CR LF"
    mapfile -t lines < <(sed 's/\r$//' "$CONFIG_DIR/vorn.ini")
    [[ "${lines[1]}" =~ ^[0-9]+$ ]] || fail "$what: line 2 is '${lines[1]}'"
    for i in "${!user_lines[@]}"; do
        [ "$i" = 1 ] && continue
        [ "${lines[$i]}" = "${user_lines[$i]}" ] ||
            fail "$what: line $((i + 1)) written as '${lines[$i]}', the file had '${user_lines[$i]}'"
    done
}

# --- the box answered, the program run without a listener, then closed ---
write_user_file
start_program
answer_message_box "no box for the line that cannot be read"
ticker=$(wait_window Tovrelin)
wait_window Form3 >/dev/null
! listening 4000 || fail "a listener after the bad line"
wmctrl -i -c "$ticker"
wait_exit 15 || fail "the program did not end after the ticker's close"
expect_unread_lines_kept "closed after the box"
pass "closed after the box: the lines from the bad one on are written back as they were"

# --- SIGTERM while the box is up ---
write_user_file
env --default-signal "$PROGRAM" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1 &
PROGRAM_PID=$!
wait_until message_box_id || fail "no box for the line that cannot be read"
kill -s TERM "$PROGRAM_PID"
status=0
wait_exit 15 || status=$?
if [ "$status" = 124 ]; then # still there: a further SIGTERM would wait as long
    kill -s KILL "$PROGRAM_PID"
    wait "$PROGRAM_PID" 2>/dev/null || true
fi
[ "$status" = 143 ] || fail "SIGTERM while the box is up: exit status $status, not 143"
expect_unread_lines_kept "SIGTERM while the box is up"
pass "SIGTERM while the box is up ends the program at once; the unread lines are kept"
