# A first run without a settings file, then Exit: the file holds the 21 default lines; the next
# run reads them back (the bad words in reverse order) and a third write restores the order.
source "$(dirname "$0")/lib.sh" "$@"

run_and_close() {
    start_program
    local ticker
    ticker=$(wait_window Tovrelin)
    wait_window Form3 >/dev/null
    wmctrl -i -c "$ticker"
    wait_exit 10 || fail "the program did not end after the ticker's close"
}

expected=(800 51 10 10 10000 200 26 65280 16776960 127.0.0.1 31337 300 400 400 200
    "bad;no answer;" "Times New Roman" "Times New Roman" 200 200 12)

check_file() { # the expected 16th line
    local bytes
    bytes=$(od -An -c "$CONFIG_DIR/vorn.ini" | tr -d ' \n')
    [[ "$bytes" == *'\r\n' ]] || fail "the last line does not end in CR LF"
    mapfile -t lines <"$CONFIG_DIR/vorn.ini"
    [ ${#lines[@]} = 21 ] || fail "${#lines[@]} lines"
    local i want
    for i in "${!expected[@]}"; do
        want=${expected[$i]}
        [ "$i" = 15 ] && want=$1
        [ "${lines[$i]}" = "$want"$'\r' ] || fail "line $((i + 1)) is '${lines[$i]}', not '$want'"
    done
}

run_and_close
check_file "bad;no answer;"
pass "first run, then close: the 21 default lines, each ending in CR LF"

run_and_close
check_file "no answer;bad;"
pass "second run: read back, the bad words written in reverse order"

run_and_close
check_file "bad;no answer;"
pass "third run: the first order again"
