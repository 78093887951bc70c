#!/usr/bin/env bash
# Two builds of the program against each other and the lean reference listener in one flood,
# alternating rounds, inside a desktop of its own: each round floods build A, build B, the lean
# reference and the lean reference that keeps each line in an SQLite file before its close
# ("kept": the least that keeping costs), in a turning order, with 20,000 lines from 10 senders,
# and reads the CPU time of every thread of the side from /proc. Prints per round and then the medians with (min–max):
# messages/s, p99 (ms), CPU per line (µs) in all and per thread, and the voluntary context
# switches per line of each thread (a thread that sleeps and is woken for every few lines).
#   bench/compare_builds.sh BUILD_A BUILD_B [ROUNDS] [close|half-close]
# BUILD_x is a build folder of the bench preset (cmake --preset bench -B DIR); the lean reference
# and the load generator are taken from BUILD_B. Default 6 rounds, close senders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != "--inside" ]; then
    [ $# -ge 2 ] || {
        echo "usage: bench/compare_builds.sh BUILD_A BUILD_B [ROUNDS] [close|half-close]" >&2
        exit 2
    }
    for build in "$1" "$2"; do
        [ -x "$build/app/tovrelin" ] || { echo "compare_builds: no $build/app/tovrelin" >&2; exit 2; }
    done
    exec "$root/scripts/with-desktop.sh" bash "$0" --inside "$(realpath "$1")" "$(realpath "$2")" \
        "${3:-6}" "${4:-close}"
fi

build_a=$2
build_b=$3
rounds=$4
kind=$5
lean=$build_b/bench/tovrelin_lean_server
load=$build_b/bench/tovrelin_load
port=31411
lean_port=31413
messages=20000
work=$TOVRELIN_DESKTOP_WORK
samples=$work/compare.samples
: >"$samples"
pid=

stop() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
}
trap stop EXIT

listening() { ss -ltn "sport = :$1" | grep -q LISTEN; }
wait_listening() { # port
    local deadline=$((SECONDS + 20))
    until listening "$1"; do
        [ $SECONDS -lt $deadline ] || { echo "compare_builds: nothing listens on $1" >&2; exit 1; }
        sleep 0.02
    done
}

# Every thread of a process: "name-tid cpu_ns voluntary_switches".
threads() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s\n' "$(tr ' ' '_' <"$task/comm")-${task##*/}" "$(cut -d' ' -f1 "$task/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")"
    done | sort
}

field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

flood() { # side
    local out before after
    case $1 in
    lean)
        "$lean" --port $lean_port >/dev/null &
        pid=$!
        wait_listening $lean_port
        ;;
    kept)
        rm -f "$work"/kept.db*
        "$lean" --port $lean_port --keep "$work/kept.db" >/dev/null &
        pid=$!
        wait_listening $lean_port
        ;;
    *)
        local build=$build_a
        [ "$1" = B ] && build=$build_b
        mkdir -p "$XDG_CONFIG_HOME/tovrelin"
        rm -rf "$XDG_STATE_HOME/tovrelin"
        printf '%s\r\n' 800 51 10 10 10000 200 26 65280 16776960 127.0.0.1 $port 300 400 400 200 \
            'bad;no answer;' 'Times New Roman' 'Times New Roman' 200 200 12 \
            >"$XDG_CONFIG_HOME/tovrelin/vorn.ini"
        "$build/app/tovrelin" >/dev/null 2>&1 &
        pid=$!
        wait_listening $port
        # The first lines open the history and draw the windows once: not part of the figure.
        "$load" --port $port --messages 200 --senders 10 --sender "$kind" >/dev/null
        ;;
    esac
    local target=$port
    case $1 in lean | kept) target=$lean_port ;; esac
    before=$(threads "$pid")
    out=$("$load" --port $target --messages $messages --senders 10 --sender "$kind")
    after=$(threads "$pid")
    stop
    echo "  $1: $out" >&2
    echo "$1 rate $(field msgs_per_s "$out")" >>"$samples"
    echo "$1 p99 $(awk -v us="$(field p99_us "$out")" 'BEGIN {print us / 1000}')" >>"$samples"
    join <(echo "$before") <(echo "$after") | awk -v side="$1" -v n=$messages '
        { name = $1; sub(/-[0-9]+$/, "", name); cpu = ($4 - $2) / n / 1000; total += cpu
          if (cpu > 0.05) { print side, "cpu:" name, cpu; print side, "switches:" name, ($5 - $3) / n } }
        END { print side, "cpu", total }' >>"$samples"
    sleep 0.5
}

for round in $(seq 1 "$rounds"); do
    echo "round $round" >&2
    case $((round % 4)) in
    1) order="A B lean kept" ;;
    2) order="B lean kept A" ;;
    3) order="lean kept A B" ;;
    *) order="kept A B lean" ;;
    esac
    for side in $order; do flood "$side"; done
done

summary() { # side name [format]
    awk -v s="$1" -v k="$2" '$1 == s && $2 == k {print $3}' "$samples" | sort -g |
        awk -v f="${3:-%.1f}" '{v[NR] = $1} END {
            if (NR == 0) {print "n/a"; exit}
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf f " (" f "–" f ")", m, v[1], v[NR]}'
}
echo
echo "$rounds alternating rounds, $messages lines from 10 $kind senders; medians (min–max); $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "A = $build_a"
echo "B = $build_b"
echo
echo "| figure | A | B | lean reference | lean, keeping each line |"
echo "|---|---|---|---|---|"
echo "| messages/s | $(summary A rate %.0f) | $(summary B rate %.0f) | $(summary lean rate %.0f) | $(summary kept rate %.0f) |"
echo "| p99 connect→close (ms) | $(summary A p99) | $(summary B p99) | $(summary lean p99) | $(summary kept p99) |"
echo "| CPU per line, all threads (µs) | $(summary A cpu) | $(summary B cpu) | $(summary lean cpu) | $(summary kept cpu) |"
median() { # side name
    awk -v s="$1" -v k="$2" '$1 == s && $2 == k {print $3}' "$samples" | sort -g |
        awk '{v[NR] = $1} END { if (NR) print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
echo "| messages/s ÷ lean (medians) | $(ratio "$(median A rate)" "$(median lean rate)") | $(ratio "$(median B rate)" "$(median lean rate)") | 1 | $(ratio "$(median kept rate)" "$(median lean rate)") |"
echo "| CPU per line ÷ lean (medians) | $(ratio "$(median A cpu)" "$(median lean cpu)") | $(ratio "$(median B cpu)" "$(median lean cpu)") | 1 | $(ratio "$(median kept cpu)" "$(median lean cpu)") |"
for name in $(awk '$2 ~ /^cpu:/ {print $2}' "$samples" | sort -u); do
    thread=${name#cpu:}
    echo "| CPU per line, thread $thread (µs); voluntary switches a line | $(summary A "$name"); $(summary A "switches:$thread" %.2f) | $(summary B "$name"); $(summary B "switches:$thread" %.2f) | $(summary lean "$name"); $(summary lean "switches:$thread" %.2f) | $(summary kept "$name"); $(summary kept "switches:$thread" %.2f) |"
done
