#!/usr/bin/env python3
"""Sends messages to the running program while recording the null sink's monitor without a break,
then finds each tone in the recording and checks it against the messages.

Each sound file is a sine tone of its own frequency and of a known length. The recording is cut
into short windows; a tone is present in a window when its frequency's amplitude (Goertzel) is
above a threshold. A run of windows with a tone present is one tone heard.

Usage: sound_run.py PLAN CONFIG_DIR TONE_DIR REPO_DIR
  PLAN: "mixed" (the checks of the end-to-end test, across a sound-server restart),
        "rare" (messages 1.2 s apart while the recorder reads at its default latency, two
        seconds, so the sink mixes every two seconds) or
        "alternate:N" (N messages alternating good and bad, for the long run).
Prints the figures; exits non-zero with the reasons when a check fails.
"""

import array
import bisect
import math
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

RATE = 8000
WINDOW = 80  # 10 ms
TONE_SECONDS = 0.5
FREQUENCIES = {"good": 500.0, "bad": 1300.0, "bad2": 2100.0}
THRESHOLD = 0.08  # amplitude (full scale 1.0); the tones are made at 0.5
# The longest a sound may take from its message to its onset and still count as its sound.
ONSET_BOUND = 0.6
SLACK = 0.06  # detection granularity and the window's spread
MIN_TONE = 0.03  # shorter runs are a window's edge leaking into another frequency
# How far the time between two onsets may differ from the time between their messages, at the
# recorder's default latency (where onsets can only be compared with each other).
RARE_SPACING_BOUND = 0.3
# From the recording's first stream (silence) to the first message: more than one of the null
# sink's two-second mixing periods.
FIRST_STREAM_SETTLE = 2.5

PORT = int(os.environ.get("PORT", "31337"))
MONITOR = "tovrelin_null.monitor"


def deadline_wait(condition, seconds, what):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise SystemExit(f"FAIL: {what} (waited {seconds} s)")
        time.sleep(0.02)


class Recorder:
    """parec of the monitor, as raw 16-bit mono at RATE; started again after a server restart.
    Each session's samples get times: a sample can only be read after it was played, so the
    session's start is taken as the earliest start that agrees with every read."""

    def __init__(self, latency_msec=10):
        self.latency = [f"--latency-msec={latency_msec}"] if latency_msec else []
        self.sessions = []  # [start, samples]
        self.process = None
        self.thread = None

    def start(self):
        self.process = subprocess.Popen(
            ["parec", f"--device={MONITOR}", "--raw", "--format=s16le", f"--rate={RATE}",
             "--channels=1"] + self.latency,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        session = [math.inf, array.array("h"), []]  # start, samples, (samples so far, read at)
        self.sessions.append(session)
        pipe = self.process.stdout

        def read():
            pending = b""
            while True:
                data = os.read(pipe.fileno(), 4096)
                now = time.monotonic()
                if not data:
                    break
                pending += data
                whole = len(pending) // 2 * 2
                session[1].frombytes(pending[:whole])
                pending = pending[whole:]
                session[0] = min(session[0], now - len(session[1]) / RATE)
                session[2].append((len(session[1]), now))

        self.thread = threading.Thread(target=read, daemon=True)
        self.thread.start()
        # Recording once samples flow.
        deadline_wait(lambda: len(session[1]) > RATE // 20, 10, "parec records nothing")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
        if self.process:
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        if self.thread:
            self.thread.join(timeout=10)


def goertzel(samples, start, count, coefficient):
    s1 = s2 = 0.0
    for i in range(start, start + count):
        s0 = samples[i] + coefficient * s1 - s2
        s2 = s1
        s1 = s0
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / count / 32768.0


def tones_heard(sessions):
    """Per frequency name: the tones heard as (start, end) times."""
    heard = {name: [] for name in FREQUENCIES}
    coefficients = {name: 2.0 * math.cos(2.0 * math.pi * f / RATE) for name, f in FREQUENCIES.items()}
    for start, samples, reads in sessions:
        counts = [count for count, _ in reads]
        windows = len(samples) // WINDOW
        for name, coefficient in coefficients.items():
            run_start = None
            for w in range(windows):
                t = start + w * WINDOW / RATE
                present = goertzel(samples, w * WINDOW, WINDOW, coefficient) > THRESHOLD
                if present and run_start is None:
                    run_start = t
                    # When the recorder had the window: no earlier than it was played.
                    read = reads[min(bisect.bisect_left(counts, (w + 1) * WINDOW), len(reads) - 1)][1]
                elif not present and run_start is not None:
                    heard[name].append((run_start, t, read))
                    run_start = None
            if run_start is not None:
                heard[name].append((run_start, start + windows * WINDOW / RATE, read))
    # A silent window inside a tone (the tone restarted by a message of the same status) joins.
    for name in heard:
        joined = []
        for tone in sorted(heard[name]):
            if joined and tone[0] - joined[-1][1] <= 0.015:
                joined[-1] = (joined[-1][0], tone[1], joined[-1][2])
            else:
                joined.append(tone)
        heard[name] = [t for t in joined if t[1] - t[0] >= MIN_TONE]
    return heard


def send(text):
    """One message on its own connection; returns the times when the line was written and when
    the program closed the connection (its arrival)."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=30) as connection:
        connection.sendall(text.encode() + b"\r\n")
        written = time.monotonic()
        connection.shutdown(socket.SHUT_WR)
        while connection.recv(4096):
            pass
        return written, time.monotonic()


class SoundServer:
    """The desktop's PulseAudio: stopped and started again on the same socket."""

    def __init__(self, repo):
        self.repo = repo
        self.socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], "pulse.sock")
        self.started = None

    def pid(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    arguments = f.read().split(b"\0")
            except OSError:
                continue
            if arguments and os.path.basename(arguments[0]) == b"pulseaudio" and any(
                    self.socket.encode() in a for a in arguments):
                return int(entry)
        return None

    def ready(self):
        try:
            return subprocess.run(["pactl", "info"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=10).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def stop_desktop_server(self):
        pid = self.pid()
        if pid is None:
            raise SystemExit("FAIL: the desktop's pulseaudio was not found")
        os.kill(pid, signal.SIGKILL)
        deadline_wait(lambda: self.zombie(pid), 10, "pulseaudio did not end")

    def start_again(self):
        log = open(os.path.join(os.environ["TOVRELIN_DESKTOP_WORK"], "pulse-restarted.log"), "w")
        self.started = subprocess.Popen([os.path.join(self.repo, "scripts", "pulse-server.sh")],
                                        stdout=log, stderr=log)
        deadline_wait(self.ready, 20, "the restarted pulseaudio does not answer")

    @staticmethod
    def zombie(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(")")[-1].split()[0] == "Z"
        except OSError:
            return True

    def stop(self):
        if self.started and self.started.poll() is None:
            self.started.terminate()
            try:
                self.started.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.started.kill()
                self.started.wait(timeout=10)


def mixed_plan(config, tones):
    """(action, argument, gap after) steps: messages of both statuses at gaps from 0.2 to 4 s, a
    status without its file, a file replaced on disk, and a sound-server restart."""
    good, bad = os.path.join(config, "SoundGood.wav"), os.path.join(config, "SoundBad.wav")
    steps = [
        # The first sound of the run, then isolated ones and a long idle spell.
        ("bad", 1.0), ("good", 0.8), ("good", 4.0), ("bad", 1.2),
        # Bursts of both statuses: each newest stops the one playing.
        ("bad", 0.2), ("good", 0.2), ("bad", 0.3), ("good", 1.0),
        ("bad", 0.25), ("bad", 0.25), ("bad", 1.2),
        ("good", 2.5), ("bad", 0.7), ("good", 0.7), ("bad", 3.0),
        ("good", 0.2), ("bad", 0.9), ("good", 0.35), ("good", 1.5),
        # The good file gone: good messages are silent, and never play the bad file.
        (lambda: os.remove(good), None, 0.0),
        ("good", 1.0), ("bad", 1.0), ("good", 1.0), ("good", 0.2), ("good", 1.0),
        # The bad file replaced in place by another tone: the next bad message plays it.
        (lambda: shutil.copyfile(os.path.join(tones, "bad2.wav"), bad), None, 0.0),
        ("bad2", 1.0),
        (lambda: shutil.copyfile(os.path.join(tones, "good.wav"), good), None, 0.0),
        ("good", 1.0),
        # The sound server restarts; a message while it is away, then sound again.
        ("restart", None, 0.0),
        ("bad2", 0.8), ("good", 0.6), ("bad2", 0.2), ("good", 1.0), ("bad2", 2.0),
    ]
    return steps


def rare_plan():
    """The good and the bad sound in turn, 1.2 s apart: more than a sound's length, less than the
    time between two mixes of the sink."""
    return [("good" if i % 2 == 0 else "bad", 1.2) for i in range(7)]


def check_in_order(messages, heard):
    """For a recording whose times are known only to within the recorder's latency: the tones
    heard, in order, are the messages' tones, each whole, and each starts as long after the one
    before it as its message came after the message before."""
    failures = []
    # Nothing plays before the first message: every tone of the recording counts.
    tones = sorted((start, stop, name) for name, runs in heard.items() for start, stop, _ in runs)
    expected = [m["tone"] for m in messages]
    names = [name for _, _, name in tones]
    print(f"tones heard: {len(tones)} of {len(expected)}")
    if names != expected:
        return [f"heard {' '.join(names) or 'nothing'}; sent {' '.join(expected)}"]
    lengths = [stop - start for start, stop, _ in tones]
    shifts = [abs((tones[i][0] - tones[i - 1][0]) - (messages[i]["arrival"] - messages[i - 1]["arrival"]))
              for i in range(1, len(tones))]
    print(f"shortest tone {min(lengths):.3f} s; onset spacing off by {max(shifts) * 1000:.0f} ms at most")
    for i, length in enumerate(lengths):
        if length < TONE_SECONDS - SLACK:
            failures.append(f"message {i} ({names[i]}): cut, heard for {length:.3f} s")
    for i, shift in enumerate(shifts, start=1):
        if shift > RARE_SPACING_BOUND:
            failures.append(f"message {i} ({names[i]}): started {shift:.3f} s off its message's time")
    return failures


def alternate_plan(count):
    steps = []
    for i in range(count):
        steps.append(("good" if i % 2 == 0 else "bad", 0.2 if i % 10 == 9 else 0.65))
    return steps


def main():
    plan_name, config, tones, repo = sys.argv[1:5]
    good = os.path.join(config, "SoundGood.wav")
    bad = os.path.join(config, "SoundBad.wav")
    shutil.copyfile(os.path.join(tones, "good.wav"), good)
    shutil.copyfile(os.path.join(tones, "bad.wav"), bad)
    if plan_name == "mixed":
        plan = mixed_plan(config, tones)
    elif plan_name == "rare":
        plan = rare_plan()
    else:
        plan = alternate_plan(int(plan_name.split(":")[1]))

    recorder = Recorder(None if plan_name == "rare" else 10)
    server = SoundServer(repo)
    messages = []  # dicts: tone expected (None: silence), written, arrival, gap after, index
    downtime = []
    try:
        recorder.start()
        if plan_name == "rare":
            # The recorder's first reads come at its start-up; the messages come once it reads
            # whole two-second chunks.
            session = recorder.sessions[-1]
            deadline_wait(lambda: len(session[1]) >= 3 * RATE, 15, "parec records too little")
            # PulseAudio's null sink, its monitor read at this latency, records only the first
            # 0.2 s of the first stream that plays after the recording started, whoever plays
            # it: paplay of one tone alone is heard for 0.2 s too, and whole after any other
            # stream has played in the same recording (a stream before the recorder started
            # does not help). That first stream is paplay's, of silence, so that the program's
            # own first sound is measured with the others.
            silence = os.path.join(tones, "silence.wav")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", silence,
                            "trim", "0", "0.1"], check=True, timeout=30)
            subprocess.run(["paplay", silence], check=True, timeout=30)
            time.sleep(FIRST_STREAM_SETTLE)
        for step in plan:
            if callable(step[0]):
                step[0]()
                continue
            if step[0] == "restart":
                away = time.monotonic()
                server.stop_desktop_server()
                recorder.stop()
                # A message while no server runs: silent, and the intake goes on.
                send("fine while the server is away")
                server.start_again()
                recorder.start()
                downtime.append((away, time.monotonic()))
                continue
            name, gap = step
            status = "good" if name == "good" else "bad"
            present = os.path.exists(good if status == "good" else bad)
            text = ("fine " if status == "good" else "bad ") + str(len(messages))
            written, arrival = send(text)
            messages.append({"tone": name if present else None, "written": written,
                             "arrival": arrival, "gap": gap, "index": len(messages)})
            # The next message goes at its gap after this one's arrival.
            target = arrival + gap
            while time.monotonic() < target:
                time.sleep(min(0.01, max(0.0, target - time.monotonic())))
        # The last sound plays out.
        end = time.monotonic() + TONE_SECONDS + ONSET_BOUND
        while time.monotonic() < end:
            time.sleep(0.02)
    finally:
        recorder.stop()
        server.stop()

    heard = tones_heard(recorder.sessions)
    if plan_name == "rare":
        failures = check_in_order(messages, heard)
        for f in failures:
            print("FAIL: " + f, file=sys.stderr)
        sys.exit(1 if failures else 0)
    failures = []
    latencies = []  # from the connection's close as the sender sees it
    from_written = []  # from the line written
    bounds = []  # from the close to when the recorder had the onset: an upper bound
    cut = 0
    heard_per_tone = {name: 0 for name in FREQUENCIES}
    accounted = {name: set() for name in FREQUENCIES}
    for i, m in enumerate(messages):
        previous = messages[i - 1] if i > 0 else None
        following = messages[i + 1] if i + 1 < len(messages) else None
        gap_before = m["written"] - previous["arrival"] if previous else math.inf
        isolated_after = m["gap"] >= TONE_SECONDS + 0.2
        label = f"message {m['index']} ({m['tone'] or 'no file'})"
        if m["tone"] is None:
            # Silence: no tone starts between this message and the next one.
            until = following["written"] - SLACK if following else m["arrival"] + ONSET_BOUND
            for name, runs in heard.items():
                for start, _, _ in runs:
                    if m["written"] - SLACK < start < until:
                        failures.append(f"{label}: a {name} tone at +{start - m['arrival']:.3f} s")
            continue
        runs = heard[m["tone"]]
        # The tone that plays after the message: it starts within the bound, or it is the same
        # tone going on (a message of the same status during its sound starts it again).
        run = next((r for r in enumerate(runs) if r[1][1] > m["written"] + SLACK and
                    r[1][0] <= m["arrival"] + ONSET_BOUND), None)
        whole_needed = isolated_after
        if run is None:
            if whole_needed:
                failures.append(f"{label}: not heard")
            continue
        index, (start, stop, read) = run
        accounted[m["tone"]].add(index)
        starts_here = start >= m["written"] - SLACK
        if starts_here:
            heard_per_tone[m["tone"]] += 1
            latencies.append(start - m["arrival"])
            from_written.append(start - m["written"])
            bounds.append(read - m["arrival"])
        elif previous is None or previous["tone"] != m["tone"] or gap_before > TONE_SECONDS + 0.1:
            # An older sound of this tone cannot still be playing.
            failures.append(f"{label}: its tone started {m['written'] - start:.3f} s before it")
        if whole_needed and stop < m["arrival"] + TONE_SECONDS - SLACK:
            failures.append(f"{label}: cut, heard until +{stop - m['arrival']:.3f} s")
            cut += 1
        # Newest wins: the sound playing before stops once this one starts.
        if previous and previous["tone"] and previous["tone"] != m["tone"]:
            for s, e, _ in heard[previous["tone"]]:
                if s < m["written"] < e and e > start + SLACK:
                    failures.append(f"{label}: the previous {previous['tone']} tone went on to "
                                    f"+{e - m['arrival']:.3f} s over the new one")
    for name, runs in heard.items():
        for index, (start, _, _) in enumerate(runs):
            if index not in accounted[name] and not any(a <= start <= b for a, b in downtime):
                failures.append(f"a {name} tone at {start:.3f} that no message asked for")

    sent = {}
    for m in messages:
        key = m["tone"] or "no file"
        sent[key] = sent.get(key, 0) + 1
    print(f"messages sent: {len(messages) + len(downtime)} ({len(downtime)} while the server was away)")
    print("messages per sound: " + ", ".join(f"{k} {v}" for k, v in sorted(sent.items())))
    print("tone onsets heard: " + ", ".join(f"{k} {len(v)}" for k, v in sorted(heard.items())))
    print("onsets matched to messages: " + ", ".join(f"{k} {v}" for k, v in sorted(heard_per_tone.items())))
    print(f"cut tones (isolated or last of a burst): {cut}")
    if latencies:
        ordered = sorted(latencies)
        print(f"onset latency from the close over {len(ordered)} tones: median {statistics.median(ordered) * 1000:.0f} ms, "
              f"worst {ordered[-1] * 1000:.0f} ms, best {ordered[0] * 1000:.0f} ms")
        ordered = sorted(bounds)
        print(f"onset latency from the close, upper bound (the onset as read by the recorder): "
              f"median {statistics.median(ordered) * 1000:.0f} ms, worst {ordered[-1] * 1000:.0f} ms")
        ordered = sorted(from_written)
        print(f"onset latency from the line written: median {statistics.median(ordered) * 1000:.0f} ms, "
              f"worst {ordered[-1] * 1000:.0f} ms, best {ordered[0] * 1000:.0f} ms")
    if failures:
        for f in failures:
            print("FAIL: " + f, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
