# The history survives a kill: 20 lines sent, each confirmed by its close, the program killed
# with SIGKILL right after the last close; `tovrelin --history` then prints all 20, with no
# display; the program starts again and keeps new lines, which --follow sees. Then, after a
# --forget, 20,000 lines from 10 senders at once and a SIGKILL right after the last close:
# all 20,000 in --history, each sender's in its order, and in the restarted program's log
# window, from the newest under the new start line down to the oldest above the first.
#   with-desktop.sh bash test_history.sh /path/to/tovrelin /path/to/tovrelin-send
source "$(dirname "$0")/lib.sh" "$@"
SENDER=${2:?the sender}

start_program
wait_window Tovrelin >/dev/null
wait_listening

# Each sender returns once the program has closed its connection: the line was taken in.
expected="$TOVRELIN_DESKTOP_WORK/expected"
: >"$expected"
for i in $(seq 1 20); do
    case $i in
    7) text="disk $i bad" ;; # holds a bad word
    13) text=$(printf 'cp1251 \xcf\xf0\xe8\xe2\xe5\xf2 %d' "$i") ;; # not UTF-8
    *) text="line $i of twenty" ;;
    esac
    timeout 10 "$SENDER" "$text" || fail "line $i was not confirmed"
    printf '%s\n' "$text" >>"$expected"
done
kill -9 "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
PROGRAM_PID=
pass "20 lines confirmed, then the program killed"

kept() {
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$PROGRAM" --history "$@"
}
status=0
kept >"$TOVRELIN_DESKTOP_WORK/history" 2>"$TOVRELIN_DESKTOP_WORK/history.err" || status=$?
[ "$status" = 0 ] || fail "--history ended with $status: $(cat "$TOVRELIN_DESKTOP_WORK/history.err")"
[ "$(wc -l <"$TOVRELIN_DESKTOP_WORK/history")" = 20 ] ||
    fail "--history printed $(wc -l <"$TOVRELIN_DESKTOP_WORK/history") lines, not 20"
# Each line: time, status, sender, text; the texts in the order they were sent, the code page
# 1251 line shown decoded.
cut -d' ' -f4- "$TOVRELIN_DESKTOP_WORK/history" >"$TOVRELIN_DESKTOP_WORK/texts"
iconv -f CP1251 -t UTF-8 "$expected" >"$TOVRELIN_DESKTOP_WORK/expected.utf8"
diff "$TOVRELIN_DESKTOP_WORK/expected.utf8" "$TOVRELIN_DESKTOP_WORK/texts" >&2 ||
    fail "--history's texts differ from those sent"
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+[+-][0-9]{2}:[0-9]{2} good 127\.0\.0\.1:[0-9]+ line 1 of twenty$' \
    "$TOVRELIN_DESKTOP_WORK/history" || fail "the first line is not as printed: $(head -n1 "$TOVRELIN_DESKTOP_WORK/history")"
pass "all 20 lines kept across the kill, printed with no display"

[ "$(kept --bad | cut -d' ' -f2,4-)" = "bad disk 7 bad" ] ||
    fail "--bad did not print the one bad line"
[ "$(kept --grep 'LINE 2 OF' | wc -l)" = 1 ] || fail "--grep did not find one line"
status=0
kept --grep nowhere >/dev/null || status=$?
[ "$status" = 1 ] || fail "--history with no line found ended with $status, not 1"
pass "--bad and --grep"

# The restarted program keeps its lines in the same history.
start_program
wait_window Tovrelin >/dev/null
wait_listening
env -u DISPLAY "$PROGRAM" --history --follow >"$TOVRELIN_DESKTOP_WORK/follow" 2>&1 &
track $!
followed() { [ "$(wc -l <"$TOVRELIN_DESKTOP_WORK/follow")" -ge 20 ]; }
wait_until followed || fail "--follow did not print the kept lines"
timeout 10 "$SENDER" "after the restart" || fail "the restarted program did not confirm a line"
follows() { grep -q ' after the restart$' "$TOVRELIN_DESKTOP_WORK/follow"; }
wait_until follows || fail "--follow did not print the new line"
[ "$(kept -n 1 | cut -d' ' -f4-)" = "after the restart" ] ||
    fail "the restarted program's line is not the last kept"
pass "the restarted program keeps lines, and --follow prints them as they come"

log=$(cat "$TOVRELIN_DESKTOP_WORK/program.log")
! grep -q 'Sanitizer\|runtime error' <<<"$log" || fail "a sanitizer spoke up"
[ "$(captioned_windows)" = 1 ] || fail "a message box is up"
pass "nothing reported"

# 20,000 lines: the oldest and the newest alone and bad (drawn in BadColor, cyan), 19,990 from
# 10 senders at once between them, 8 more one by one.
stop_program
env -u DISPLAY timeout 60 "$PROGRAM" --forget >/dev/null || fail "--forget failed"
start_program
wait_window Tovrelin >/dev/null
wait_listening
timeout 10 "$SENDER" "oldest line bad" || fail "the oldest line was not confirmed"
senders=()
for s in $(seq 10); do
    seq -f "sender $s line %g" 1999 | timeout 300 "$SENDER" >/dev/null 2>&1 &
    senders+=($!)
    track $!
done
for s in $(seq 10); do
    wait_process "${senders[$((s - 1))]}" 300 "sender $s" || fail "sender $s: a line was not confirmed"
done
for i in $(seq 8); do timeout 10 "$SENDER" "one by one $i" || fail "line $i was not confirmed"; done
timeout 10 "$SENDER" "newest line bad" || fail "the newest line was not confirmed"
kill -9 "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
PROGRAM_PID=
kept >"$TOVRELIN_DESKTOP_WORK/flood" || fail "--history failed after the flood"
[ "$(wc -l <"$TOVRELIN_DESKTOP_WORK/flood")" = 20000 ] ||
    fail "--history printed $(wc -l <"$TOVRELIN_DESKTOP_WORK/flood") lines after the flood, not 20,000"
[ "$(head -n 1 "$TOVRELIN_DESKTOP_WORK/flood" | cut -d' ' -f4-)" = "oldest line bad" ] &&
    [ "$(tail -n 1 "$TOVRELIN_DESKTOP_WORK/flood" | cut -d' ' -f4-)" = "newest line bad" ] ||
    fail "the flood's first and last lines are not the oldest and newest kept"
for s in $(seq 10); do
    grep -o " sender $s line [0-9]*\$" "$TOVRELIN_DESKTOP_WORK/flood" | awk '{print $4}' |
        cmp -s - <(seq 1999) || fail "sender $s's lines are not all kept in their order"
done
pass "20,000 lines from 10 senders kept across a kill right after the last close"

# The log window, a view of the history: the newest line under the new start line; End takes
# it to its last rows: the first run's start line at the bottom, the oldest line above it.
start_program
log=$(wait_window Form3)
wait_listening
read -r lx ly _ _ < <(geometry "$log")
# Inside the frame (4 pixels) and the list's sunken edge (2), rows of 19 pixels.
row_area() { echo "150x19+$((lx + 6))+$((ly + 6 + 19 * $1))"; }
cyan_in_row() { # row
    screenshot "$TOVRELIN_DESKTOP_WORK/shot.png"
    [ "$(colour_share "$TOVRELIN_DESKTOP_WORK/shot.png" "$(row_area "$1")" cyan)" -gt 0 ]
}
wait_until cyan_in_row 1 || fail "the log's second row is not the newest line, drawn bad: $(kept_screenshot)"
! cyan_in_row 0 || fail "the log's first row is not the new start line"
xdotool windowactivate --sync "$log" key End
# 96 pixels of list show 5 rows: the last is the first run's start line, the oldest above it.
wait_until cyan_in_row 3 || fail "the log's last rows are not the oldest lines: $(kept_screenshot)"
! cyan_in_row 4 || fail "the log's last row is not the first run's start line"
pass "the restarted log shows the history: the newest line at its top, the oldest at its end"
stop_program
