# Started where no X server answers: one line on standard error that names the display, exit
# status 1, no abort.
source "$(dirname "$0")/lib.sh" "$@"

# A display number no X server of this machine holds.
number=199
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done

for platform in "" xcb; do
    out="$TOVRELIN_DESKTOP_WORK/no-display.out"
    err="$TOVRELIN_DESKTOP_WORK/no-display.err"
    status=0
    # An abort would end it by SIGABRT: status 134.
    DISPLAY=":$number" QT_QPA_PLATFORM=$platform "$PROGRAM" >"$out" 2>"$err" || status=$?
    what="DISPLAY=:$number${platform:+, QT_QPA_PLATFORM=$platform}"
    [ "$status" = 1 ] || fail "$what: exit status $status, not 1; stderr: $(cat "$err")"
    [ "$(wc -l <"$err")" = 1 ] || fail "$what: not one line on standard error: $(cat "$err")"
    grep -q ":$number" "$err" || fail "$what: the line does not name the display: $(cat "$err")"
    [ ! -s "$out" ] || fail "$what: something on standard output: $(cat "$out")"
    pass "$what: $(cat "$err")"
done
