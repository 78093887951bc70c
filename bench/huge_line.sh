#!/usr/bin/env bash
# The memory one huge line costs the real program: its resident memory before the line, its
# peak (VmHWM) once the line is taken in and drawn, and the ratio of the growth to the line's
# size. Runs in a desktop of its own, on a settings directory of its own.
#   bench/huge_line.sh PROGRAM [MEGABYTES]     default 1024 MiB; the program listens on 31403
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--inside" ]; then
    exec "$root/scripts/with-desktop.sh" bash "$0" --inside "${1:?the program to measure}" \
        "${2:-1024}"
fi
program=$2
megabytes=$3
port=31403
export XDG_CONFIG_HOME=$TOVRELIN_DESKTOP_WORK/config
export XDG_STATE_HOME=$TOVRELIN_DESKTOP_WORK/state
mkdir -p "$XDG_CONFIG_HOME/tovrelin"
# The defaults, with a port of its own and an interval that keeps the line on the ticker.
printf '%s\r\n' 800 0 10 10 600000 200 26 65280 16776960 127.0.0.1 $port 300 400 400 200 \
    'bad;no answer;' 'Times New Roman' 'Times New Roman' 200 200 12 \
    >"$XDG_CONFIG_HOME/tovrelin/vorn.ini"

"$program" >"$TOVRELIN_DESKTOP_WORK/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    ss -Hltn "sport = :$port" | grep -q LISTEN && break
    sleep 0.05
done
status_kib() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$pid/status"; }
# Let the start-up settle: the first paints and the sound module come before the line.
sleep 2
before=$(status_kib VmRSS)
peak_before=$(status_kib VmHWM)

start=$(date +%s%N)
python3 - "$megabytes" $port <<'EOF'
import socket, sys
size = int(sys.argv[1]) << 20
block = b"x" * (1 << 20)
sent = 0
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=600) as s:
        for _ in range(size >> 20):
            s.sendall(block)
            sent += len(block)
        s.sendall(b"\r\n")
        if s.recv(1) != b"":
            sys.exit("the program answered")
except (BrokenPipeError, ConnectionResetError) as error:
    # The program ended the connection before the whole line had come (its 30-second read
    # time-out, or a refusal): the figures are for what it received.
    print("the line was cut short after %d MiB: %s" % (sent >> 20, error))
EOF
taken_ms=$((($(date +%s%N) - start) / 1000000))
# The line's drawing: both windows repaint within a few frames of the intake.
sleep 3
kill -0 $pid || { echo "the program ended" >&2; exit 1; }
peak=$(status_kib VmHWM)
after=$(status_kib VmRSS)
awk -v mb="$megabytes" -v before="$before" -v peak_before="$peak_before" -v peak="$peak" \
    -v after="$after" -v ms="$taken_ms" 'BEGIN {
    printf "line %d MiB, taken in %.1f s: resident before %.0f MiB (peak %.0f MiB), peak %.0f MiB, after %.0f MiB\n",
        mb, ms / 1000, before / 1024, peak_before / 1024, peak / 1024, after / 1024
    printf "peak growth %.0f MiB = %.2f x the line\n", (peak - before) / 1024,
        (peak - before) / 1024 / mb
}'
