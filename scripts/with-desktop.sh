#!/usr/bin/env bash
# Runs a command inside a desktop of its own: a display at 96 dpi, a window manager and a
# PulseAudio server whose default sink is a null sink (its monitor can be recorded). Everything
# started here is stopped when the command ends.
#   scripts/with-desktop.sh COMMAND [ARGS...]
# TOVRELIN_DESKTOP_SCREEN sets the screen's size (default 1280x1024).
# TOVRELIN_DESKTOP_A11Y=1 adds a session bus and the accessibility (AT-SPI) bus with its registry,
# as a desktop with a screen reader has them; the command sees DBUS_SESSION_BUS_ADDRESS then.
# TOVRELIN_DESKTOP_WM chooses the window manager:
#   openbox (default), i3, mutter   an Xvfb server with that manager (mutter with --x11)
#   sway                            sway on its headless backend, the X display its XWayland;
#                                   sway will not run as root, so as root sway runs as the user
#                                   tovrelin-test (scripts/deps.sh --test creates it)
# A manager that is not installed (or, for sway as root, no such user) ends the run with status
# 77 and a message saying so: the test is skipped, never passed.
# The command sees DISPLAY, PULSE_SERVER, XDG_RUNTIME_DIR, a fresh XDG_CONFIG_HOME and XDG_STATE_HOME,
# TOVRELIN_DESKTOP_WM and TOVRELIN_DESKTOP_WORK (a scratch folder); under sway WAYLAND_DISPLAY too.
set -euo pipefail

wm=${TOVRELIN_DESKTOP_WM:-openbox}
screen=${TOVRELIN_DESKTOP_SCREEN:-1280x1024}
skip() {
    echo "with-desktop: SKIPPED: $*" >&2
    exit 77
}
case "$wm" in
openbox) needs=(Xvfb openbox) ;;
i3) needs=(Xvfb i3) ;;
mutter) needs=(Xvfb mutter dbus-run-session) ;;
sway) needs=(sway Xwayland) ;;
*)
    echo "with-desktop: unknown window manager '$wm' (openbox, i3, mutter or sway)" >&2
    exit 2
    ;;
esac
for program in "${needs[@]}"; do
    command -v "$program" >/dev/null 2>&1 || skip "the $wm desktop needs $program, which is not installed (scripts/deps.sh --test)"
done
export TOVRELIN_DESKTOP_WM=$wm

# sway will not run as root: as root, sway (and its XWayland) runs as the user tovrelin-test, and
# the rest as root, which may use that user's displays.
as_user=()
if [ "$wm" = sway ] && [ "$(id -u)" -eq 0 ]; then
    id tovrelin-test >/dev/null 2>&1 ||
        skip "sway will not run as root and there is no user tovrelin-test to run it as (scripts/deps.sh --test)"
    command -v xhost >/dev/null 2>&1 ||
        skip "sway's XWayland lets root in only through xhost, which is not installed (scripts/deps.sh --test)"
    as_user=(setpriv --reuid=tovrelin-test --regid=tovrelin-test --init-groups
        env USER=tovrelin-test LOGNAME=tovrelin-test)
fi

work=$(mktemp -d /tmp/tovrelin-desktop.XXXXXX)
pids=()

# The processes that carry this desktop's folder in their environment under the given name.
marked() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        grep -qzxF "$1=$work" "$environ" 2>/dev/null && echo "$pid"
    done
    return 0
}

# What the command started, however far it went (an orphaned background job, a daemon of its
# own).
descendants() {
    marked TOVRELIN_DESKTOP_WORK
}

# Ends the processes given: TERM, then KILL for those still there after 3 seconds.
end_all() {
    local pid _
    [ $# -gt 0 ] || return 0
    kill "$@" 2>/dev/null || true
    for _ in $(seq 1 60); do
        kill -0 "$@" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$@" 2>/dev/null || true
    for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

# Nothing the command started may outlive it: it would keep the caller's output (ctest's pipe)
# open. What is left is named, ended, and fails the run.
cleanup() {
    local status=$? left pid
    left=$(descendants)
    if [ -n "$left" ]; then
        echo "with-desktop: FAIL: the command left processes running; ending them:" >&2
        for pid in $left; do
            echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        done
        # shellcheck disable=SC2086
        end_all $left
        [ "$status" -ne 0 ] || status=1
    fi
    end_all "${pids[@]}"
    # The buses' own daemons (the accessibility bus and its registry, started by the launcher and
    # by the bus itself) carry the bus marker in their environment.
    # shellcheck disable=SC2046
    end_all $(marked TOVRELIN_DESKTOP_BUS)
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
# A stop from outside (a time-out, a Ctrl-C) ends the command, then the desktop.
command_pid=
trap 'end_all $command_pid; exit 143' TERM
trap 'end_all $command_pid; exit 130' INT
trap 'end_all $command_pid; exit 129' HUP

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Waits for a command to succeed, up to 20 seconds (a loaded machine starts a desktop slowly).
settle() {
    local _
    for _ in $(seq 1 400); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

if [ "$wm" = sway ]; then
    # A headless output of the screen's size, XWayland started with sway (not at the first X
    # client), and the two displays' names written where this script reads them.
    # sway has a runtime folder of its own (its user's), where the Wayland socket is; its name
    # is handed on as a path. XWayland lets in only its own user: as root, root is let in before
    # the names are written.
    sway_runtime="$work/sway-runtime"
    mkdir -p "$sway_runtime" "$work/home" && chmod 700 "$sway_runtime"
    grant=
    if [ ${#as_user[@]} -gt 0 ]; then
        chmod 711 "$work"
        chown tovrelin-test: "$sway_runtime" "$work/home"
        grant="xhost +si:localuser:root >/dev/null && "
    fi
    cat >"$work/sway.config" <<EOF
xwayland force
output HEADLESS-1 mode ${screen}
exec ${grant}printf '%s %s\\n' "\$WAYLAND_DISPLAY" "\$DISPLAY" >"$sway_runtime/displays"
EOF
    chmod 644 "$work/sway.config"
    "${as_user[@]}" env HOME="$work/home" XDG_RUNTIME_DIR="$sway_runtime" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.config" \
        >"$work/sway.log" 2>&1 &
    pids+=($!)
    settle test -s "$sway_runtime/displays" ||
        { echo "with-desktop: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }
    read -r WAYLAND_DISPLAY DISPLAY <"$sway_runtime/displays"
    WAYLAND_DISPLAY="$sway_runtime/$WAYLAND_DISPLAY"
    export WAYLAND_DISPLAY DISPLAY
else
    # X server: let it choose a free display number and tell us which.
    exec 3<>"$work/displayfd"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    settle test -s "$work/displayfd" || true
    display=$(head -n1 "$work/displayfd" | tr -d '[:space:]')
    [ -n "$display" ] || { echo "with-desktop: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$display"

    case "$wm" in
    openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
    i3)
        # i3's own defaults (no bar: nothing of the screen is reserved).
        printf '# i3 config file (v4)\nfont pango:monospace 8\n' >"$work/i3.config"
        i3 -c "$work/i3.config" >"$work/wm.log" 2>&1 &
        ;;
    mutter) dbus-run-session -- mutter --x11 --replace --sm-disable >"$work/wm.log" 2>&1 & ;;
    esac
    pids+=($!)
fi
settle wm_running || { echo "with-desktop: $wm did not start" >&2; cat "$work"/*.log >&2; exit 1; }

# Sound server with a null sink, private to this desktop.
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
if command -v pulseaudio >/dev/null 2>&1; then
    "$(dirname "$0")/pulse-server.sh" >"$work/pulse.log" 2>&1 &
    pids+=($!)
    settle pactl info || true
    pactl set-default-sink tovrelin_null >/dev/null 2>&1 || true
fi

# A session bus and the accessibility bus on it, private to this desktop: the launcher starts the
# accessibility bus's daemon, which starts the registry when it is first asked for.
if [ "${TOVRELIN_DESKTOP_A11Y:-0}" = 1 ]; then
    for program in dbus-daemon /usr/libexec/at-spi-bus-launcher; do
        command -v "$program" >/dev/null 2>&1 ||
            skip "the accessibility bus needs $program, which is not installed (scripts/deps.sh --test)"
    done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/session-bus"
    TOVRELIN_DESKTOP_BUS=$work dbus-daemon --session --nofork --nopidfile \
        --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/session-bus.log" 2>&1 &
    pids+=($!)
    settle test -S "$XDG_RUNTIME_DIR/session-bus" ||
        { echo "with-desktop: the session bus did not start" >&2; cat "$work/session-bus.log" >&2; exit 1; }
    TOVRELIN_DESKTOP_BUS=$work /usr/libexec/at-spi-bus-launcher --launch-immediately \
        >"$work/a11y-bus.log" 2>&1 &
    pids+=($!)
    a11y_bus_up() {
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
            grep -q 'string "unix:'
    }
    settle a11y_bus_up ||
        { echo "with-desktop: the accessibility bus did not start" >&2; cat "$work/a11y-bus.log" >&2; exit 1; }
fi

export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
# The history of lines too stays in the scratch folder.
export XDG_STATE_HOME="$work/state"
export TOVRELIN_DESKTOP_WORK="$work"

# The command runs as a job of its own, so that a signal to this script is handled at once (a trap
# waits for a foreground command to end); it keeps this script's standard input and the default
# handling of SIGINT and SIGQUIT, which a background job would lose.
env --default-signal=INT,QUIT "$@" <&0 &
command_pid=$!
wait "$command_pid"
