#!/usr/bin/env bash
# Runs a command inside a desktop of its own: an Xvfb server at 96 dpi, the openbox window
# manager and a PulseAudio server whose default sink is a null sink (its monitor can be
# recorded). Everything started here is stopped when the command ends.
#   scripts/with-desktop.sh COMMAND [ARGS...]
# TOVRELIN_DESKTOP_SCREEN sets the screen's size (default 1280x1024).
# The command sees DISPLAY, PULSE_SERVER, XDG_RUNTIME_DIR and a fresh XDG_CONFIG_HOME.
set -euo pipefail

work=$(mktemp -d /tmp/tovrelin-desktop.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# X server: let it choose a free display number and tell us which.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${TOVRELIN_DESKTOP_SCREEN:-1280x1024}x24" -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -s "$work/displayfd" ] && break
    sleep 0.05
done
display=$(head -n1 "$work/displayfd" | tr -d '[:space:]')
[ -n "$display" ] || { echo "with-desktop: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

# Window manager.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

# Sound server with a null sink, private to this desktop.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock"
if command -v pulseaudio >/dev/null 2>&1; then
    "$(dirname "$0")/pulse-server.sh" >"$work/pulse.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.05
    done
    pactl set-default-sink tovrelin_null >/dev/null 2>&1 || true
fi

export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
export TOVRELIN_DESKTOP_WORK="$work"

"$@"
