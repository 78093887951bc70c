# The history survives a kill: 20 lines sent, each confirmed by its close, the program killed
# with SIGKILL right after the last close; `tovrelin --history` then prints all 20, with no
# display; the program starts again and keeps new lines, which --follow sees.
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
