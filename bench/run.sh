#!/usr/bin/env bash
# Builds the Release benchmarks and runs them all: the program against the reference listener
# and the minimal window in alternating rounds, inside a desktop of its own
# (scripts/with-desktop.sh), then the Google Benchmark cases; prints the table of figures with
# their medians and spreads (min–max over the rounds).
#   bench/run.sh [ROUNDS]          default 5 rounds; the build goes to build-bench/
#   bench/run.sh growth [ROUNDS]   the growth scenario alone (a 2160 x 3840 screen)
#   bench/run.sh listener [ROUNDS] the listener's rows alone: the flood, and a good sender
#                                  beside 1,000 idle and 50 trickling connections
# Ports: the program listens on 31401 (its own settings file), the reference on 31402, the lean
# reference (one thread, epoll: the protocol's own cost) on 31403, the sink (a sender's own
# ceiling: it only accepts, reads and closes) on 31404. The flood runs with both kinds of sender
# (close, half-close: see bench/load.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVRELIN_BENCH_BUILD:-$root/build-bench}

if [ "${1:-}" != "--inside" ] && [ "${1:-}" != "--inside-growth" ] &&
    [ "${1:-}" != "--inside-listener" ]; then
    mode=all
    if [ "${1:-}" = growth ] || [ "${1:-}" = listener ]; then
        mode=$1
        shift
    fi
    rounds=${1:-5}
    "$root/scripts/deps.sh" --test
    # The bench preset (CMakePresets.json); TOVRELIN_BENCH_BUILD puts its build elsewhere.
    (cd "$root" && cmake --preset bench -B "$build" >/dev/null)
    cmake --build "$build" -j2 >/dev/null
    if [ "$mode" = listener ]; then
        exec "$root/scripts/with-desktop.sh" bash "$0" --inside-listener "$rounds"
    fi
    if [ "$mode" = all ]; then
        "$root/scripts/with-desktop.sh" bash "$0" --inside "$rounds"
    fi
    # The growth scenario: a 4K screen turned portrait.
    TOVRELIN_DESKTOP_SCREEN=2160x3840 exec "$root/scripts/with-desktop.sh" bash "$0" --inside-growth "$rounds"
fi

rounds=$2
program=$build/app/tovrelin
reference=$build/bench/tovrelin_reference_server
lean=$build/bench/tovrelin_lean_server
sink=$build/bench/tovrelin_sink_server
minimal=$build/bench/tovrelin_minimal_window
load=$build/bench/tovrelin_load
program_port=31401
reference_port=31402
lean_port=31403
sink_port=31404
flood_messages=20000
flood_senders=10
sequential_messages=10000
work=$TOVRELIN_DESKTOP_WORK
samples=$work/samples
: >"$samples"
server_pid=
# The X server the program draws on: started by with-desktop.sh, beside this script.
xserver_pid=$(pgrep -P "$PPID" -x Xvfb | head -n1)
[ -n "$xserver_pid" ] || xserver_pid=$$

for port in $program_port $reference_port $lean_port $sink_port; do
    if ss -ltn "sport = :$port" | grep -q LISTEN; then
        echo "run: port $port is already in use" >&2
        exit 1
    fi
done

stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap stop_server EXIT

wait_until() { # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.02
    done
}

listening() { ss -ltn "sport = :$1" | grep -q LISTEN; }
shown() { xdotool search --onlyvisible --name "^$1\$"; }
hidden() { ! shown "$1"; }

# The settings file with the program's own port (line 11): the default settings, or the
# ticker's width, left, top, expiry and font size given.
write_settings() { # [width left top expiry points]
    mkdir -p "$XDG_CONFIG_HOME/tovrelin"
    printf '%s\r\n' "${1:-800}" "${2:-51}" "${3:-10}" "${4:-10}" "${5:-10000}" 200 "${6:-26}" \
        65280 16776960 127.0.0.1 "$program_port" \
        300 400 400 200 'bad;no answer;' 'Times New Roman' 'Times New Roman' 200 200 12 \
        >"$XDG_CONFIG_HOME/tovrelin/vorn.ini"
}

start_program() {
    write_settings
    "$program" >/dev/null 2>&1 &
    server_pid=$!
    wait_until 20 shown Tovrelin || { echo "run: the ticker did not appear" >&2; exit 1; }
    wait_until 20 listening $program_port || { echo "run: the program does not listen" >&2; exit 1; }
}

start_reference() {
    "$reference" --port $reference_port >/dev/null &
    server_pid=$!
    wait_until 20 listening $reference_port || { echo "run: the reference does not listen" >&2; exit 1; }
}

start_sink() {
    "$sink" --port $sink_port >/dev/null &
    server_pid=$!
    wait_until 20 listening $sink_port || { echo "run: the sink does not listen" >&2; exit 1; }
}

start_lean() {
    "$lean" --port $lean_port >/dev/null &
    server_pid=$!
    wait_until 20 listening $lean_port || { echo "run: the lean reference does not listen" >&2; exit 1; }
}

# field NAME LINE: the value of NAME=value in a line of the load generator.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

record() { echo "$1 $2" >>"$samples"; }

load_run() { # side port messages senders [close|half-close]
    local out
    out=$("$load" --port "$2" --messages "$3" --senders "$4" --sender "${5:-half-close}")
    echo "  $1: $out" >&2
    echo "$out"
}

# The kernel's count of connections it refused because a listening socket's queue was full (its
# SYN dropped, so the sender tries again a second later), in this network namespace.
listen_overflows() {
    awk '$1 == "TcpExt:" { if (!names) { for (i = 2; i <= NF; i++) col[$i] = i; names = 1 }
        else print $col["ListenOverflows"] }' /proc/net/netstat
}

# CPU time (ns) of every thread of a process so far (/proc/PID/task/*/schedstat: time on a CPU).
cpu_ns() { # pid
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f\n", t}'
}

# One flood: 20,000 messages from 10 senders of one kind against one side. Records its rate,
# p99, slowest message, refused connections, and the CPU time per line of the side (all its
# threads) and, for the program, of the X server it draws on.
flood() { # program|reference|lean|sink close|half-close
    local port=$reference_port out before cpu_before x_before kind=$2
    case $1 in
    program) start_program; port=$program_port ;;
    lean) start_lean; port=$lean_port ;;
    sink) start_sink; port=$sink_port ;;
    *) start_reference ;;
    esac
    before=$(listen_overflows)
    cpu_before=$(cpu_ns "$server_pid")
    x_before=$(cpu_ns "$xserver_pid")
    out=$(load_run "$1, $kind" $port $flood_messages $flood_senders "$kind")
    record "cpu_${kind}_$1" "$(awk -v a="$cpu_before" -v b="$(cpu_ns "$server_pid")" \
        -v n=$flood_messages 'BEGIN {print (b - a) / n / 1000}')"
    if [ "$1" = program ]; then
        record "xcpu_${kind}_$1" "$(awk -v a="$x_before" -v b="$(cpu_ns "$xserver_pid")" \
            -v n=$flood_messages 'BEGIN {print (b - a) / n / 1000}')"
    fi
    record "overflows_${kind}_$1" $(($(listen_overflows) - before))
    stop_server
    record "flood_${kind}_$1" "$(field msgs_per_s "$out")"
    record "flood_p99_${kind}_$1" "$(awk -v us="$(field p99_us "$out")" 'BEGIN {print us / 1000}')"
    record "flood_max_${kind}_$1" "$(awk -v us="$(field max_us "$out")" 'BEGIN {print us / 1000}')"
    # What one side leaves to do once it has gone (its deferred work, the system's own) must
    # not land in the other's turn.
    sleep 0.5
}

# A round of floods: both kinds of sender, each against every side; the program and the lean
# reference take turns to go first.
flood_round() { # round
    local kind side
    for kind in close half-close; do
        for side in $(flood_order "$1"); do flood "$side" "$kind"; done
    done
}

# A good sequential sender beside hostile connections that never finish their line: 1,000
# silent and 50 trickling a byte a second, all open before the good sender starts ("hostile"),
# against the same good sender with none open ("calm"). The program alone, both ways.
hostile_idle=1000
hostile_trickling=50
hostile_messages=100
hostile() { # calm|hostile
    local out holder=
    start_program
    if [ "$1" = hostile ]; then
        python3 "$root/tests/e2e/hostile_senders.py" $program_port $hostile_idle \
            $hostile_trickling 0 >"$work/hostile.out" &
        holder=$!
        wait_until 120 grep -q ready "$work/hostile.out" ||
            { echo "run: the hostile connections did not open" >&2; exit 1; }
    fi
    out=$(load_run "good sender, $1" $program_port $hostile_messages 1)
    if [ -n "$holder" ]; then
        kill "$holder"
        wait "$holder" 2>/dev/null || true
    fi
    stop_server
    record "good_p50_$1" "$(field p50_us "$out")"
    record "good_p99_$1" "$(field p99_us "$out")"
    sleep 0.5
}

# The sender that is not the bottleneck: the kind whose lean rate lies furthest below its own
# ceiling (the sink's rate).
free_sender() {
    awk -v c="$(median lean_of_sink_close)" -v h="$(median lean_of_sink_half-close)" \
        'BEGIN {print (c <= h) ? "close" : "half-close"}'
}

listener_rows() {
    local kind bound free
    free=$(free_sender)
    for kind in close half-close; do
        bound=no
        [ "$(verdict "$(median "lean_of_sink_$kind")" ">=" 0.9)" = met ] && bound="yes: the lean rate is within 0.9 of the sender's ceiling"
        echo "| **$kind sender**: its own ceiling (msgs/s against a listener that only accepts, reads and closes); lean reference ÷ ceiling; sender-bound? | $(summary "flood_${kind}_sink" %.0f) | $(summary "flood_${kind}_lean" %.0f) | $(summary "lean_of_sink_$kind" %.2f) | | $bound |"
        if [ "$kind" = "$free" ]; then
            echo "| messages/s, $flood_messages msgs from $flood_senders $kind senders (not the bottleneck), program ÷ lean reference (one thread, epoll) | $(summary "flood_${kind}_program" %.0f) | $(summary "flood_${kind}_lean" %.0f) | $(summary "flood_ratio_$kind" %.2f) | ≥ 0.85 | $(verdict "$(median "flood_ratio_$kind")" ">=" 0.85) |"
        else
            echo "| messages/s, $flood_messages msgs from $flood_senders $kind senders, program ÷ lean reference | $(summary "flood_${kind}_program" %.0f) | $(summary "flood_${kind}_lean" %.0f) | $(summary "flood_ratio_$kind" %.2f) | | |"
        fi
        echo "| the same, program ÷ threaded reference (accept thread, 10 workers) | $(summary "flood_${kind}_program" %.0f) | $(summary "flood_${kind}_reference" %.0f) | $(summary "flood_ratio_threaded_$kind" %.2f) | | |"
        echo "| p99 connect→close (ms), $kind senders, program; lean reference | $(summary "flood_p99_${kind}_program" %.1f) | $(summary "flood_p99_${kind}_lean" %.1f) | $(summary "flood_p99_ratio_$kind" %.2f) | | |"
        echo "| CPU time per line (µs, all threads), $kind senders, program; lean reference | $(summary "cpu_${kind}_program" %.1f) | $(summary "cpu_${kind}_lean" %.1f) | $(summary "cpu_ratio_$kind" %.2f) | ≤ 1.5 | $(verdict "$(median "cpu_ratio_$kind")" "<=" 1.5) |"
        echo "| the X server's CPU time per line (µs) during the program's flood, $kind senders; ÷ the program's | $(summary "xcpu_${kind}_program" %.2f) | | $(summary "xcpu_ratio_$kind" %.3f) | ≤ 0.1 | $(verdict "$(median "xcpu_ratio_$kind")" "<=" 0.1) |"
        echo "| slowest message of a flood turn (ms), $kind senders, program; lean reference | $(summary "flood_max_${kind}_program" %.0f) | $(summary "flood_max_${kind}_lean" %.0f) | | < 250 | $(verdict "$(median "flood_max_${kind}_program")" "<" 250) |"
        echo "| connections the kernel refused in a flood turn, its listen queue full, $kind senders (program; lean) | $(summary "overflows_${kind}_program" %.0f) | $(summary "overflows_${kind}_lean" %.0f) | | 0 | $(verdict "$(median "overflows_${kind}_program")" "<=" 0) |"
    done
    echo "| good sender's p99 connect→close (µs), $hostile_messages sequential msgs, beside $hostile_idle idle + $hostile_trickling trickling connections ÷ beside none | $(summary good_p99_hostile %.0f) | $(summary good_p99_calm %.0f) | $(summary good_p99_ratio %.2f) | hostile p99 ≤ 100000 µs | $(verdict "$(median good_p99_hostile)" "<=" 100000) |"
}

# The flood's sides in a round: the program and the lean reference take turns to go first; the
# sink and the threaded reference follow.
flood_order() { # round
    if [ $(($1 % 2)) -eq 1 ]; then echo "program lean sink reference"; else echo "lean program reference sink"; fi
}
flood_ratios() {
    local kind
    for kind in close half-close; do
        ratio "flood_ratio_$kind" "flood_${kind}_program" "flood_${kind}_lean"
        ratio "flood_ratio_threaded_$kind" "flood_${kind}_program" "flood_${kind}_reference"
        ratio "lean_of_sink_$kind" "flood_${kind}_lean" "flood_${kind}_sink"
        ratio "flood_p99_ratio_$kind" "flood_p99_${kind}_program" "flood_p99_${kind}_lean"
        ratio "cpu_ratio_$kind" "cpu_${kind}_program" "cpu_${kind}_lean"
        ratio "xcpu_ratio_$kind" "xcpu_${kind}_program" "cpu_${kind}_program"
    done
}

listener_main() {
    local round order side
    echo "== $rounds alternating rounds: the flood (program, lean and threaded reference), the good sender (hostile, calm)" >&2
    for round in $(seq 1 "$rounds"); do
        echo "round $round" >&2
        flood_round "$round"
        if [ $((round % 2)) -eq 1 ]; then order="hostile calm"; else order="calm hostile"; fi
        for side in $order; do hostile "$side"; done
    done
    flood_ratios
    ratio good_p99_ratio good_p99_hostile good_p99_calm
    cp "$samples" "$build/samples.listener" 2>/dev/null || true
    echo
    echo "The listener: $rounds rounds, medians with (min–max) over the rounds; $(nproc) cores, $(date -u +%Y-%m-%d); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    echo "| figure | program | reference | ratio / value | target | |"
    echo "|---|---|---|---|---|---|"
    listener_rows
    echo
    echo "Also measured: the good sender's p50 (µs) beside the hostile connections $(summary good_p50_hostile %.0f), beside none $(summary good_p50_calm %.0f)."
}

sequential() { # side
    local port=$reference_port out
    if [ "$1" = program ]; then start_program; port=$program_port; else start_reference; fi
    out=$(load_run "$1" $port $sequential_messages 1)
    stop_server
    record "p99_$1" "$(field p99_us "$out")"
    record "p50_$1" "$(field p50_us "$out")"
}

# Microseconds from launch until a window of that title is viewable, waited for on the X
# server's events (a polling loop would take a core away from the program it measures).
start_time() { # side
    local title=TovrelinMinimal cmd=$minimal micros
    if [ "$1" = program ]; then title=Tovrelin; cmd=$program; write_settings; fi
    micros=$("$build/bench/tovrelin_wait_shown" "$title" "$cmd") ||
        { echo "run: $title did not appear" >&2; exit 1; }
    record "start_$1" "$micros"
    echo "  $1 start: $micros us" >&2
}

# Context switches of every thread of a process: "tid name voluntary nonvoluntary" lines.
switches() {
    local task
    for task in /proc/"$1"/task/*; do
        printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' '_' <"$task/comm")" \
            "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")" \
            "$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status")"
    done | sort
}

# With the ticker hidden (its start line expired), the wake-ups of every thread over 10 s.
idle_wakeups() {
    start_program
    wait_until 30 hidden Tovrelin || { echo "run: the ticker did not hide" >&2; exit 1; }
    sleep 1
    switches "$server_pid" >"$work/switches.before"
    sleep 10
    switches "$server_pid" >"$work/switches.after"
    stop_server
    join "$work/switches.before" "$work/switches.after" |
        awk '{v = $6 - $3; n = $7 - $4; total += v; printf "    thread %-8s %-16s %d wake-ups (%d preempted)\n", $1, $2, v, n}
             END {print "    total", total}' >"$work/idle.$1"
    cat "$work/idle.$1" >&2
    record idle_wakeups "$(awk '/total/ {print $2}' "$work/idle.$1")"
    record idle_threads "$(wc -l <"$work/switches.after")"
}

# "median (min–max)" of a sample name.
summary() { # name [format]
    awk -v k="$1" '$1 == k {print $2}' "$samples" | sort -g |
        awk -v f="${2:-%.3g}" '{v[NR] = $1} END {
            if (NR == 0) {print "n/a"; exit}
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf f " (" f "–" f ")", m, v[1], v[NR]}'
}
median() {
    awk -v k="$1" '$1 == k {print $2}' "$samples" | sort -g |
        awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
verdict() { # value op limit
    awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
        ok = (op == ">=") ? v >= l : (op == "<=") ? v <= l : (op == "<") ? v < l : v == l
        print ok ? "met" : "MISSED"}'
}

# Per-round ratios a ÷ b, paired by the order of the samples.
ratio() { # name a b
    paste -d' ' <(awk -v k="$2" '$1 == k {print $2}' "$samples") \
        <(awk -v k="$3" '$1 == k {print $2}' "$samples") |
        awk -v n="$1" 'NF == 2 && $2 > 0 {print n, $1 / $2}' >>"$samples"
}

# --- The growth scenario: a ticker that grows to the height of a 2160 x 3840 screen ---
# The program runs with an 8-point ticker font, a 2000-pixel-wide ticker and an expiry of an
# hour; a sequential sender sends steps of 100 messages while the ticker grows from one row to
# the screen's height, then 10 senders flood the full ticker. Program and reference run side by
# side and take each step in turn (the order flips every round).
growth_step=100
growth_flood=5000

ticker_height() {
    local id
    id=$(xdotool search --onlyvisible --name '^Tovrelin$' | head -n1)
    xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'
}

growth_round() { # round
    local order step=0 side port out height screen_height previous=0 program_pid reference_pid
    if [ $(($1 % 2)) -eq 1 ]; then order="program reference"; else order="reference program"; fi
    screen_height=$(xdpyinfo | sed -n 's/.*dimensions: *[0-9]*x\([0-9]*\) pixels.*/\1/p')
    write_settings 2000 51 0 0 3600000 8
    "$program" >/dev/null 2>&1 &
    program_pid=$!
    wait_until 20 shown Tovrelin || { echo "run: the ticker did not appear" >&2; exit 1; }
    wait_until 20 listening $program_port || { echo "run: the program does not listen" >&2; exit 1; }
    "$reference" --port $reference_port >/dev/null &
    reference_pid=$!
    wait_until 20 listening $reference_port || { echo "run: the reference does not listen" >&2; exit 1; }
    while :; do
        step=$((step + 1))
        for side in $order; do
            port=$reference_port
            [ "$side" = program ] && port=$program_port
            out=$(load_run "$side step $step" $port $growth_step 1)
            record "g${step}_tput_$side" "$(field msgs_per_s "$out")"
            record "g${step}_p50_$side" "$(field p50_us "$out")"
            record "g${step}_p99_$side" "$(field p99_us "$out")"
            # The program draws and resizes once the step's messages pause: that work must
            # not fall into the reference's turn.
            if [ "$side" = program ]; then
                wait_until 5 test "$(ticker_height)" -gt "$previous" || true
                sleep 0.2
            fi
        done
        height=$(ticker_height)
        previous=$height
        record "g${step}_height" "$height"
        echo "  step $step: ticker $height px tall" >&2
        [ "$height" -lt "$screen_height" ] || break
    done
    echo "$step" >"$work/growth_steps"
    for side in $order; do
        port=$reference_port
        [ "$side" = program ] && port=$program_port
        out=$(load_run "$side flood" $port $growth_flood 10)
        record "gflood_tput_$side" "$(field msgs_per_s "$out")"
        record "gflood_p50_$side" "$(field p50_us "$out")"
        record "gflood_p99_$side" "$(field p99_us "$out")"
        [ "$side" != program ] || sleep 0.2
    done
    kill "$program_pid" "$reference_pid" 2>/dev/null || true
    wait "$program_pid" "$reference_pid" 2>/dev/null || true
}

growth_main() {
    local round steps name
    echo "== growth: $rounds rounds on a $(xdpyinfo | sed -n 's/.*dimensions: *\([0-9x]*\) pixels.*/\1/p') screen" >&2
    for round in $(seq 1 "$rounds"); do
        echo "round $round" >&2
        growth_round "$round"
    done
    echo "== the UI thread's time for one expiry of a full ticker" >&2
    for round in $(seq 1 "$rounds"); do
        "$build/bench/tovrelin_expiry_probe" --samples 11 --width 2000 --points 8 >"$work/expiry.$round"
        value=$(sed -n 's/^median_us=//p' "$work/expiry.$round")
        echo "  round $round: $value us (median of 11 expiries)" >&2
        record expiry_us "$value"
    done
    echo "== the UI thread's time for one expiry of a ticker half the screen's height (it shrinks)" >&2
    for round in $(seq 1 "$rounds"); do
        "$build/bench/tovrelin_expiry_probe" --samples 11 --width 2000 --points 8 --rows 150 \
            >"$work/expiry_half.$round"
        value=$(sed -n 's/^median_us=//p' "$work/expiry_half.$round")
        echo "  round $round: $value us (median of 11 expiries)" >&2
        record expiry_half_us "$value"
    done
    steps=$(cat "$work/growth_steps")
    for name in $(seq 1 "$steps") flood; do
        ratio "g${name}_tput_ratio" "g${name}_tput_program" "g${name}_tput_reference"
        ratio "g${name}_p50_ratio" "g${name}_p50_program" "g${name}_p50_reference"
        ratio "g${name}_p99_ratio" "g${name}_p99_program" "g${name}_p99_reference"
    done
    cp "$samples" "$build/samples.growth" 2>/dev/null || true
    echo
    echo "Growth on a 2160 × 3840 screen: 8-point ticker font, 2000-pixel ticker, $rounds rounds, medians with (min–max); $(nproc) cores, $(date -u +%Y-%m-%d)"
    echo
    echo "| step | ticker height (px) | program msgs/s | reference msgs/s | ratio (≥ 0.5) | program p50 (µs) | reference p50 (µs) | ratio (≤ 2) | program p99 (µs) | reference p99 (µs) | ratio (≤ 5) | |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for name in $(seq 1 "$steps") flood; do
        local label="$name × $growth_step msgs, 1 sender" verdicts
        [ "$name" = flood ] && label="full: $growth_flood msgs, 10 senders"
        verdicts="$(verdict "$(median "g${name}_tput_ratio")" ">=" 0.5) $(verdict "$(median "g${name}_p50_ratio")" "<=" 2) $(verdict "$(median "g${name}_p99_ratio")" "<=" 5)"
        case "$verdicts" in *MISSED*) verdicts=MISSED ;; *) verdicts=met ;; esac
        echo "| $label | $( [ "$name" = flood ] && echo "" || summary "g${name}_height" %.0f) | $(summary "g${name}_tput_program" %.0f) | $(summary "g${name}_tput_reference" %.0f) | $(summary "g${name}_tput_ratio" %.2f) | $(summary "g${name}_p50_program" %.0f) | $(summary "g${name}_p50_reference" %.0f) | $(summary "g${name}_p50_ratio" %.2f) | $(summary "g${name}_p99_program" %.0f) | $(summary "g${name}_p99_reference" %.0f) | $(summary "g${name}_p99_ratio" %.2f) | $verdicts |"
    done
    echo
    echo "| figure | value | target | |"
    echo "|---|---|---|---|"
    echo "| UI thread's time for one expiry on a full 4K-tall ticker (µs, median of 11 a round) | $(summary expiry_us %.0f) | < 2000 | $(verdict "$(median expiry_us)" "<=" 2000) |"
    echo "| the same on a ticker of 150 rows (1,958 px), which shrinks by a row at each expiry | $(summary expiry_half_us %.0f) | none of its own | |"
}

if [ "$1" = --inside-growth ]; then
    growth_main
    exit 0
fi
if [ "$1" = --inside-listener ]; then
    listener_main
    exit 0
fi

# One start of each first, so that no measured start reads the libraries from disk.
"$build/bench/tovrelin_wait_shown" TovrelinMinimal "$minimal" >/dev/null
write_settings
"$build/bench/tovrelin_wait_shown" Tovrelin "$program" >/dev/null

echo "== $rounds alternating rounds: program and reference (listener), program and minimal window (start-up)" >&2
for round in $(seq 1 "$rounds"); do
    echo "round $round" >&2
    if [ $((round % 2)) -eq 1 ]; then order="program reference"; else order="reference program"; fi
    flood_round "$round"
    for side in $order; do sequential "$side"; done
    if [ $((round % 2)) -eq 1 ]; then hostile_order="hostile calm"; else hostile_order="calm hostile"; fi
    for side in $hostile_order; do hostile "$side"; done
    for _ in 1 2 3; do # start-up samples are short: three a round
        for side in ${order/reference/minimal}; do start_time "$side"; done
    done
done

echo "== idle wake-ups, ticker hidden, 10 s (2 runs)" >&2
idle_wakeups 1
idle_wakeups 2

echo "== Google Benchmark: status test, integer rule, settings reader" >&2
"$build/bench/bench_core" --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.05 \
    --benchmark_out="$work/core.csv" --benchmark_out_format=csv >&2

echo "== Google Benchmark: the log list (offscreen), repaint and insert at the top" >&2
QT_QPA_PLATFORM=offscreen "$build/bench/bench_widgets" --benchmark_filter='BM_Log(Repaint|InsertTop)' \
    --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 --benchmark_out="$work/widgets.csv" --benchmark_out_format=csv \
    --benchmark_display_aggregates_only=true >&2

echo "== Google Benchmark: resident memory of 1,000,000 rows of 16 bytes, one process per round" >&2
for round in $(seq 1 "$rounds"); do
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_widgets" --benchmark_filter=BM_LogMemory \
        --benchmark_out="$work/memory.csv" --benchmark_out_format=csv >/dev/null
    value=$(awk -F, '/^name,/ {for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_row/) c = i}
                     c && $1 ~ /BM_LogMemory/ {print $c}' "$work/memory.csv")
    echo "  round $round: $value bytes per row" >&2
    record memory_per_row "$value"
done

# Per-repetition real times of one Google Benchmark case, in the order they ran.
times_of() { # csv name-prefix
    awk -F, -v want="\"$2" 'index($1, want) == 1 && $1 !~ /_(mean|median|stddev|cv)"$/ {print $3}' "$1"
}
for rows in 100 1000 10000 1000000; do
    times_of "$work/widgets.csv" "BM_LogRepaint/rows:$rows\"" | sed "s/^/repaint_$rows /" >>"$samples"
    times_of "$work/widgets.csv" "BM_LogInsertTop/rows:$rows/" | sed "s/^/insert_$rows /" >>"$samples"
    times_of "$work/widgets.csv" "BM_LogInsertTop100/rows:$rows/" | sed "s/^/insert100_$rows /" >>"$samples"
done

flood_ratios
ratio p99_ratio p99_program p99_reference
ratio good_p99_ratio good_p99_hostile good_p99_calm
ratio repaint_ratio repaint_1000000 repaint_100
ratio insert_ratio insert_1000000 insert_1000
ratio insert100_ratio insert100_1000000 insert100_1000
ratio start_ratio start_program start_minimal
# The raw samples and the Google Benchmark files stay in the build folder for a closer look.
cp "$samples" "$work/core.csv" "$work/widgets.csv" "$build/" 2>/dev/null || true

cat <<EOF

Tovrelin benchmarks: $rounds rounds, medians with (min–max) over the rounds; $(nproc) cores, $(date -u +%Y-%m-%d); load average $(cut -d' ' -f1-3 /proc/loadavg)

| figure | program | reference | ratio / value | target | |
|---|---|---|---|---|---|
$(listener_rows)
| p99 latency connect→close (µs), one sequential sender, $sequential_messages msgs, program ÷ reference | $(summary p99_program %.0f) | $(summary p99_reference %.0f) | $(summary p99_ratio %.2f) | ≤ 2 | $(verdict "$(median p99_ratio)" "<=" 2) |
| log repaint time (ns) at 1,000,000 rows ÷ at 100 rows | $(summary repaint_1000000 %.0f) | $(summary repaint_100 %.0f) | $(summary repaint_ratio %.2f) | ≤ 1.2 | $(verdict "$(median repaint_ratio)" "<=" 1.2) |
| insert-at-top time (ns, the insert and its layout turn) at 1,000,000 rows ÷ at 1,000 rows | $(summary insert_1000000 %.0f) | $(summary insert_1000 %.0f) | $(summary insert_ratio %.2f) | ≤ 1.5 | $(verdict "$(median insert_ratio)" "<=" 1.5) |
| resident memory per logged message of 16 bytes, 1,000,000 taken in and committed (bytes; the rows live in the history) | | | $(summary memory_per_row %.1f) | ≤ 64 bytes | $(verdict "$(median memory_per_row)" "<=" 64) |
| start to ticker shown (µs) ÷ a minimal Qt Widgets program showing one window | $(summary start_program %.0f) | $(summary start_minimal %.0f) | $(summary start_ratio %.2f) | ≤ 1.5 | $(verdict "$(median start_ratio)" "<=" 1.5) |
| CPU wake-ups while idle with the ticker hidden, over 10 s (all threads) | | | $(summary idle_wakeups %.0f) | 0 beyond the expiry timer | $(verdict "$(median idle_wakeups)" "==" 0) |

Also measured: p50 latency (µs) program $(summary p50_program %.0f), reference $(summary p50_reference %.0f);
the good sender's p50 (µs) beside the hostile connections $(summary good_p50_hostile %.0f), beside none $(summary good_p50_calm %.0f);
100 inserts at the top without an event-loop turn (ns) at 1,000,000 rows $(summary insert100_1000000 %.0f),
at 1,000 rows $(summary insert100_1000 %.0f), ratio $(summary insert100_ratio %.2f); log repaint (ns) at 1,000 rows
$(summary repaint_1000 %.0f), at 10,000 rows $(summary repaint_10000 %.0f); threads of the idle program: $(summary idle_threads %.0f).
EOF
