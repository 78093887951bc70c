# Sound through a real PulseAudio server, recorded without a break from its null sink's monitor
# while messages of both statuses arrive at gaps from 0.2 s to 4 s: every message whose status has
# its file is heard (whole when nothing follows within its length), the newest stops the one
# playing, a status without its file is silent, a file replaced on disk plays its new content,
# and sound comes back after the sound server restarts. Before that, with the recorder at its
# default latency, where the sink mixes only every two seconds: messages 1.2 s apart are each heard
# whole and in time. TOVRELIN_SOUND_PLAN=alternate:N plays N messages alternating both files
# instead (the long run).
source "$(dirname "$0")/lib.sh" "$@"

repo=$(cd "$(dirname "$0")/../.." && pwd)
tones="$TOVRELIN_DESKTOP_WORK/tones"
mkdir -p "$CONFIG_DIR" "$tones"
# Three tones of 0.5 s at their own frequencies, in three of the encodings a WAV file can have.
sox -n -r 44100 -c 2 -b 16 "$tones/good.wav" synth 0.5 sine 500 vol 0.5
sox -n -r 48000 -c 1 -b 16 "$tones/bad.wav" synth 0.5 sine 1300 vol 0.5
sox -n -r 22050 -c 1 -b 8 -e unsigned-integer "$tones/bad2.wav" synth 0.5 sine 2100 vol 0.5

start_program
wait_window Tovrelin >/dev/null
wait_listening

# The sink read at the recorder's default latency first: the mixed plan ends with the sound
# server it restarted stopped.
if [ -z "${TOVRELIN_SOUND_PLAN:-}" ]; then
    python3 "$(dirname "$0")/sound_run.py" rare "$CONFIG_DIR" "$tones" "$repo" ||
        fail "on a sink that mixes every two seconds, the sounds heard do not match the messages"
    pass "on a sink that mixes every two seconds, every message's sound heard whole"
fi
python3 "$(dirname "$0")/sound_run.py" "${TOVRELIN_SOUND_PLAN:-mixed}" "$CONFIG_DIR" "$tones" "$repo" ||
    fail "the sounds heard do not match the messages"
kill -0 "$PROGRAM_PID" || fail "the program ended"
pass "every message's sound heard as it should be"
