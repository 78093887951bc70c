#!/usr/bin/env bash
# tovrelin-send against a reference listener that records the exact bytes of each connection:
# messages from arguments and from the standard input, line ends, host names and options, and
# how it fails. No display needed.
#   test_sender.sh /path/to/tovrelin-send
set -euo pipefail

SENDER=${1:?the sender to test}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tovrelin-sender.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() {
    echo "ok: $*"
}

# Starts a reference listener named $1 (more arguments go to it); sets LISTENER_PORT.
start_listener() {
    local name=$1
    shift
    python3 "$here/reference_listener.py" "$work/$name.port" "$work/$name.record" "$@" &
    pids+=($!)
    local deadline=$((SECONDS + 10))
    until [ -s "$work/$name.port" ]; do
        [ $SECONDS -lt $deadline ] || fail "the reference listener $name did not start"
        sleep 0.05
    done
    LISTENER_PORT=$(cat "$work/$name.port")
    : >"$work/$name.record"
}

hex() {
    od -An -tx1 -v | tr -d ' \n'
}

# The record the reference listener should hold after these messages: one line per
# connection, each message followed by CR LF.
records_of() {
    local message
    for message in "$@"; do
        printf '%s\r\n' "$message" | hex
        echo
    done
}

# Runs the sender; its exit status in STATUS, its output in $work/out and $work/err.
run_sender() {
    local input=$1
    shift
    STATUS=0
    printf '%s' "$input" | "$SENDER" "$@" >"$work/out" 2>"$work/err" || STATUS=$?
}

start_listener good
port=$LISTENER_PORT
record="$work/good.record"

# deliver DESCRIPTION STDIN SENDER-ARGUMENTS... = EXPECTED-MESSAGES...
# The sender must succeed silently, and the listener must have received exactly the expected
# messages, in order, each on a connection of its own and followed by CR LF.
deliver() {
    local description=$1 input=$2
    shift 2
    local args=()
    while [ "$1" != "=" ]; do
        args+=("$1")
        shift
    done
    shift
    : >"$record"
    run_sender "$input" "${args[@]}"
    [ "$STATUS" -eq 0 ] || fail "$description: exit status $STATUS: $(cat "$work/err")"
    [ ! -s "$work/err" ] && [ ! -s "$work/out" ] || fail "$description: output: $(cat "$work/err")"
    [ "$(cat "$record")" = "$(records_of "$@")" ] ||
        fail "$description: received $(cat "$record"), not $(records_of "$@")"
    pass "$description"
}

long=$(printf 'x%.0s' $(seq 1 100000))
deliver "each argument is a message" "" --port "$port" one "two words" "" = one "two words" ""
deliver "each line of the standard input is a message, an empty one skipped" \
    $'alpha\nbeta\r\n\ngamma' --port "$port" = alpha beta gamma
deliver "no arguments and no input: nothing is sent" "" --port "$port" =
deliver "a line end closing an argument is replaced" "" --port="$port" \
    $'crlf\r\n' $'lf\n' $'cr\rinside' = crlf lf $'cr\rinside'
deliver "8-bit bytes pass unchanged" "" --port "$port" $'\xe9t\xe9 \x01' = $'\xe9t\xe9 \x01'
deliver "a message of 100000 bytes" "" --port "$port" "$long" = "$long"
deliver "a host name is resolved" "" --host localhost --port "$port" named = named
deliver "after --, a message may start with -" "" --port "$port" -- -x --port = -x --port
deliver "the arguments win over the standard input" $'ignored\n' --port "$port" arg = arg

# A listener that takes the line in but never closes the connection.
start_listener hold --hold
hold_port=$LISTENER_PORT
# A port where nothing listens: the system chose it free a moment ago.
free_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# refuse DESCRIPTION STATUS STDERR-PATTERN SENDER-ARGUMENTS...
# The sender must end with STATUS and one line on stderr that matches the glob pattern.
refuse() {
    local description=$1 status=$2 pattern=$3
    shift 3
    run_sender "" "$@"
    [ "$STATUS" -eq "$status" ] || fail "$description: exit status $STATUS, not $status"
    local err
    err=$(cat "$work/err")
    # shellcheck disable=SC2053 # the pattern is a glob on purpose
    [[ $err == $pattern ]] && [ "$(wc -l <"$work/err")" -eq 1 ] ||
        fail "$description: stderr '$err' does not match '$pattern'"
    pass "$description: $err"
}

refuse "nothing listens" 1 \
    "tovrelin-send: cannot connect to 127.0.0.1:$free_port: Connection refused" \
    --port "$free_port" one two
refuse "a host name that does not resolve" 1 "tovrelin-send: cannot resolve nosuch.invalid: *" \
    --host nosuch.invalid --port "$port" one
refuse "a port that is no number and no service" 1 "tovrelin-send: unknown port 'no-such-port'" \
    --port no-such-port one
: >"$work/hold.record"
refuse "no close within the timeout" 1 \
    "tovrelin-send: no close from 127.0.0.1:$hold_port within 1 s" \
    --port "$hold_port" --timeout 1 one two
[ "$(cat "$work/hold.record")" = "$(records_of one)" ] ||
    fail "after the missing close: received $(cat "$work/hold.record")"
pass "the messages after a failed one are not sent"

: >"$record"
refuse "an unknown option" 2 "tovrelin-send: unknown option '--bogus'*" --port "$port" --bogus x
refuse "an option without its value" 2 "tovrelin-send: --port needs a value" x --port
refuse "a timeout that is no number" 2 "tovrelin-send: --timeout *" --timeout soon x
refuse "an empty host" 2 "tovrelin-send: --host is empty" --host= x
refuse "a line break inside a message" 2 "tovrelin-send: a message holds a line break*" \
    --port "$port" first $'two\r\nlines'
[ ! -s "$record" ] || fail "a message was sent despite a usage error: $(cat "$record")"
pass "nothing is sent after a usage error"

run_sender "" --help
[ "$STATUS" -eq 0 ] && [ ! -s "$work/err" ] || fail "--help: exit status $STATUS"
help=$(cat "$work/out")
for needle in "--host" "--port" "--timeout" "127.0.0.1" "31337" "CR LF" "standard input" \
    "Exit status"; do
    [[ $help == *"$needle"* ]] || fail "--help does not mention '$needle'"
done
pass "--help explains the options, the defaults, the line ends and the exit status"
