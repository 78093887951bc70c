#!/usr/bin/env bash
# Runs, in the foreground, the private PulseAudio server of scripts/with-desktop.sh: its socket at
# $XDG_RUNTIME_DIR/pulse.sock, anonymous access, a null sink "tovrelin_null" (its monitor can be
# recorded), never exiting on idle. A test that restarts the sound server starts the same one.
set -euo pipefail
exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --system=false \
    --use-pid-file=false \
    -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=tovrelin_null" \
    -L "module-always-sink"
