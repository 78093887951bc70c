# Nothing a test starts outlives it: a script that starts background holders and then fails ends
# at once and leaves no process, and the desktop ends what a script forgot. Each run's output goes
# through a pipe, as ctest reads it: a process left holding it would keep the pipe open.
source "$(dirname "$0")/lib.sh" "$@"

lib=$(cd "$(dirname "$0")" && pwd)/lib.sh
desktop=$(cd "$(dirname "$0")/../../scripts" && pwd)/with-desktop.sh
work=$TOVRELIN_DESKTOP_WORK

# The holders: a listener that waits for a connection, a process that ignores TERM, a sleeper.
cat >"$work/holders.sh" <<'EOF'
nc -l 127.0.0.1 0 &
track $!
bash -c 'trap "" TERM; exec sleep 600' &
track $!
sleep 600 &
track $!
printf '%s\n' "${BACKGROUND_PIDS[@]}" >"$PIDS"
EOF

# Runs a script as ctest would; prints its status and how long it took; its output goes to FILE.
run_piped() { # file command...
    local out=$1 start=$SECONDS status=0
    shift
    timeout 60 "$@" </dev/null 2>&1 | cat >"$out" || status=$?
    echo "$status $((SECONDS - start))"
}

none_left() { # pids-file
    local pid
    for pid in $(cat "$1"); do
        ! alive "$pid" || return 1
    done
}

# --- A script that starts holders and then fails --------------------------------------------
cat >"$work/fails.sh" <<EOF
source "$lib" "\$@"
source "$work/holders.sh"
fail "on purpose, with holders running"
EOF
read -r status took < <(PIDS="$work/fails.pids" run_piped "$work/fails.out" bash "$work/fails.sh" "$PROGRAM")
[ "$status" = 1 ] || fail "the failing script ended with status $status: $(cat "$work/fails.out")"
grep -q "FAIL: on purpose" "$work/fails.out" || fail "the failure was not said: $(cat "$work/fails.out")"
[ "$took" -le 10 ] || fail "the failing script took $took s to end"
none_left "$work/fails.pids" || fail "the failing script left its holders running"
pass "a script that fails with holders running ends at once and leaves nothing"

# --- A command that ends through set -e says where --------------------------------------------
cat >"$work/errexit.sh" <<EOF
source "$lib" "\$@"
source "$work/holders.sh"
false
EOF
read -r status took < <(PIDS="$work/errexit.pids" run_piped "$work/errexit.out" bash "$work/errexit.sh" "$PROGRAM")
[ "$status" = 1 ] || fail "the script ended by set -e with status $status"
grep -q 'FAIL: line 3: "false" ended with status 1' "$work/errexit.out" ||
    fail "the end by set -e was not said: $(cat "$work/errexit.out")"
none_left "$work/errexit.pids" || fail "the script ended by set -e left its holders running"
pass "a script ended by set -e says which command ended it and leaves nothing"

# --- A script stopped from outside ------------------------------------------------------------
cat >"$work/stopped.sh" <<EOF
source "$lib" "\$@"
source "$work/holders.sh"
WAIT_SECONDS=300 wait_until false
EOF
start=$SECONDS
PIDS="$work/stopped.pids" bash "$work/stopped.sh" "$PROGRAM" </dev/null >"$work/stopped.out" 2>&1 &
stopped=$!
track "$stopped"
wait_until test -s "$work/stopped.pids" || fail "the stopped script did not start its holders"
kill -TERM "$stopped"
wait_process "$stopped" 10 "the script stopped by SIGTERM" || true
none_left "$work/stopped.pids" || fail "the script stopped by SIGTERM left its holders running"
pass "a script stopped by SIGTERM ends its holders"

# --- What a script forgot, the desktop ends ---------------------------------------------------
cat >"$work/forgets.sh" <<'EOF'
sleep 600 &
echo $! >"$PIDS"
EOF
read -r status took < <(PIDS="$work/forgets.pids" run_piped "$work/forgets.out" "$desktop" bash "$work/forgets.sh")
[ "$status" != 124 ] || fail "the desktop did not end while a forgotten process held its output"
[ "$status" = 1 ] || fail "a run that left a process behind ended with status $status, not 1"
grep -q "left processes running" "$work/forgets.out" ||
    fail "the desktop did not name what was left: $(cat "$work/forgets.out")"
none_left "$work/forgets.pids" || fail "the desktop left the forgotten process running"
pass "the desktop ends a process the command forgot, names it and fails the run"
