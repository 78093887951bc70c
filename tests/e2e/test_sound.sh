# Sound through a real PulseAudio server: the sound of the message's status is heard when its
# file exists, and nothing is heard when only the other file exists.
source "$(dirname "$0")/lib.sh" "$@"

mkdir -p "$CONFIG_DIR"
tone="$TOVRELIN_DESKTOP_WORK/tone.wav"
sox -n -r 44100 -c 2 -b 16 "$tone" synth 0.6 sine 440 vol 0.8
silence="$TOVRELIN_DESKTOP_WORK/silence.wav"
sox -n -r 44100 -c 2 -b 16 "$silence" trim 0 0.2

loud() { awk -v v="$1" 'BEGIN { exit !(v > 0.05) }'; }

# The RMS amplitude of the null sink's monitor over a short while.
loudness_now() {
    local recording="$TOVRELIN_DESKTOP_WORK/quiet-$RANDOM.wav"
    timeout 0.4 parec --device=tovrelin_null.monitor --file-format=wav --rate=44100 --channels=2 \
        "$recording" || true
    sox "$recording" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}

# Waits until nothing plays, so that a sound still playing is never measured as the next one's.
wait_quiet() {
    local deadline=$((SECONDS + 10)) level
    while :; do
        level=$(loudness_now)
        loud "${level:-0}" || return 0
        [ $SECONDS -lt $deadline ] || fail "the sink never fell silent (RMS $level)"
    done
}

# Records the null sink's monitor while a message is sent; prints the recording's RMS amplitude.
loudness_while_sending() {
    wait_quiet
    # A fresh null sink drops the first sound that wakes it: wake it with silence first.
    paplay "$silence"
    local recording="$TOVRELIN_DESKTOP_WORK/recording-$RANDOM.wav"
    parec --device=tovrelin_null.monitor --file-format=wav --rate=44100 --channels=2 \
        "$recording" &
    local recorder=$!
    sleep 0.5
    send "$1"
    sleep 1.5
    kill "$recorder"
    wait "$recorder" 2>/dev/null || true
    sox "$recording" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'
}

cp "$tone" "$CONFIG_DIR/SoundBad.wav"
start_program
wait_window Tovrelin >/dev/null
wait_listening

level=$(loudness_while_sending "a bad day")
loud "$level" || fail "no sound for a bad message with SoundBad.wav present (RMS $level)"
pass "a bad message plays SoundBad.wav (RMS $level)"

level=$(loudness_while_sending "all fine")
loud "$level" && fail "a good message played a sound without SoundGood.wav (RMS $level)"
pass "a good message is silent without SoundGood.wav (RMS $level)"

# Swap: only the good sound exists now.
rm "$CONFIG_DIR/SoundBad.wav"
cp "$tone" "$CONFIG_DIR/SoundGood.wav"
level=$(loudness_while_sending "still bad")
loud "$level" && fail "a bad message played the good sound (RMS $level)"
pass "a bad message is silent without SoundBad.wav, even with SoundGood.wav present"

level=$(loudness_while_sending "fine again")
loud "$level" || fail "no sound for a good message with SoundGood.wav present (RMS $level)"
pass "a good message plays SoundGood.wav (RMS $level)"
