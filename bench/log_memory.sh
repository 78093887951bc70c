#!/usr/bin/env bash
# The program's resident size against the lines it has taken in: VmRSS after 10,000 lines and
# after LINES lines (default 5,000,000) of 200 bytes from 10 senders, on the release build, in
# a desktop of its own; with ADDRESS_SPACE_KB, under that address-space limit (ulimit -v), where
# every line must still be taken in (the load generator counts no failure). The log window is
# a view of the history: its rows are read from the database, so the size stays flat.
#   bench/log_memory.sh [LINES] [ADDRESS_SPACE_KB]
# Prints: lines, VmRSS after 10,000 and after LINES (KiB), the growth, the flood's rate, the
# history's size on disk. The build goes to build-bench/ (TOVRELIN_BENCH_BUILD elsewhere).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVRELIN_BENCH_BUILD:-$root/build-bench}

if [ "${1:-}" != "--inside" ]; then
    (cd "$root" && cmake --preset bench -B "$build" >/dev/null)
    cmake --build "$build" -j2 --target tovrelin tovrelin_load >/dev/null
    exec "$root/scripts/with-desktop.sh" bash "$0" --inside "${1:-5000000}" "${2:-}"
fi

lines=$2
limit_kb=$3
program=$build/app/tovrelin
load=$build/bench/tovrelin_load
port=31404
pid=

stop() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
trap stop EXIT

wait_until() { # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}
listening() { ss -ltn "sport = :$port" | grep -q LISTEN; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

# The default settings but the port (line 11).
mkdir -p "$XDG_CONFIG_HOME/tovrelin"
printf '%s\r\n' 800 10 10 10 10000 200 26 65280 16776960 127.0.0.1 $port \
    300 400 200 100 'bad;no answer;' 'Times New Roman' 'Times New Roman' 200 200 12 \
    >"$XDG_CONFIG_HOME/tovrelin/vorn.ini"

if [ -n "$limit_kb" ]; then
    (ulimit -v "$limit_kb" && exec "$program") >/dev/null 2>&1 &
else
    "$program" >/dev/null 2>&1 &
fi
pid=$!
wait_until 30 listening || { echo "log_memory: the program does not listen" >&2; exit 1; }

flood() { # messages; prints the generator's line (failures= counts the lines not taken in)
    local out
    out=$("$load" --port $port --messages "$1" --senders 10 --size 200) || true
    echo "$out" >&2
    echo "$out"
}
field() { tr ' ' '\n' <<<"$2" | awk -F= -v k="$1" '$1 == k {print $2}'; }

flood 10000 >/dev/null
sleep 1 # the last paced repaint and the history's slow look, before the size is read
first=$(rss_kb)
out=$(flood $((lines - 10000)))
sleep 1
last=$(rss_kb)
kill -0 "$pid" || { echo "log_memory: the program ended" >&2; exit 1; }
db=$XDG_STATE_HOME/tovrelin/history.db
echo "lines=$lines limit_kb=${limit_kb:-none} rss_10k_kb=$first rss_end_kb=$last" \
    "growth_kb=$((last - first)) msgs_per_s=$(field msgs_per_s "$out")" \
    "failures=$(field failures "$out") history_mb=$(($(stat -c %s "$db") / 1048576))"
