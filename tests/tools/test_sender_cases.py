#!/usr/bin/env python3
"""tovrelin-send's arguments in one table: each case with its exit status, what it says and what
the listeners received. Then a line of 200 MB on standard input (TOVRELIN_SENDER_LINE_MB), held
once: the sender's peak resident memory stays below one and a half times the line (not checked
in a ThreadSanitizer build, whose shadow of each byte written takes several times its size).

    test_sender_cases.py /path/to/tovrelin-send
"""

import os
import re
import socket
import subprocess
import sys

from listeners import Listener

SENDER = sys.argv[1]


def free_port(family, host):
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return str(probe.getsockname()[1])


v4 = Listener(socket.AF_INET, "127.0.0.1")
v6 = Listener(socket.AF_INET6, "::1")
refused6 = free_port(socket.AF_INET6, "::1")

# (what, arguments, standard input, stdout to /dev/full, exit status, stdout pattern,
#  stderr pattern, records of the IPv4 listener, records of the IPv6 listener)
CASES = [
    ("a port past 65535 is a usage error, not wrapped", ["--port", "99999", "x"], b"", False, 2,
     "", r"tovrelin-send: --port wants a number from 1 to 65535 or a service name, not '99999'\n",
     [], []),
    ("port 0 is a usage error", ["--port", "0", "x"], b"", False, 2,
     "", r"tovrelin-send: --port wants a number .*, not '0'\n", [], []),
    ("a negative port is a usage error", ["--port", "-1", "x"], b"", False, 2,
     "", r"tovrelin-send: --port wants a number .*, not '-1'\n", [], []),
    ("--version", ["--version"], b"", False, 0,
     r"tovrelin-send \d+\.\d+\.\d+\n", "", [], []),
    ("an IPv6 address reaches an IPv6 listener", ["--host", "::1", "--port", v6.port, "over six"],
     b"", False, 0, "", "", [], [b"over six\r\n"]),
    ("a refused IPv6 address is named in brackets", ["--host", "::1", "--port", refused6, "x"],
     b"", False, 1, "", rf"tovrelin-send: cannot connect to \[::1\]:{refused6}: Connection refused\n",
     [], []),
    ("- stands for the lines of the standard input", ["--port", v4.port, "first", "-", "last"],
     b"a\nb\r\n", False, 0, "", "", [b"first\r\n", b"a\r\n", b"b\r\n", b"last\r\n"], []),
    ("an empty line of the standard input is skipped", ["--port", v4.port],
     b"one\n\n\r\ntwo\n\n", False, 0, "", "", [b"one\r\n", b"two\r\n"], []),
    ("an explicit empty argument is an empty message", ["--port", v4.port, ""],
     b"", False, 0, "", "", [b"\r\n"], []),
    ("after --, - is a message", ["--port", v4.port, "--", "-"],
     b"ignored\n", False, 0, "", "", [b"-\r\n"], []),
    ("--help that cannot be written fails", ["--help"], b"", True, 1,
     "", r"tovrelin-send: cannot write to the standard output: No space left on device\n", [], []),
    ("--version that cannot be written fails", ["--version"], b"", True, 1,
     "", r"tovrelin-send: cannot write to the standard output: .*\n", [], []),
]

failures = 0
for what, args, stdin, full, status, out_pattern, err_pattern, want4, want6 in CASES:
    with open("/dev/full", "wb") if full else open(os.devnull, "wb") as sink:
        run = subprocess.run([SENDER, *args], input=stdin, timeout=60, capture_output=not full,
                             stdout=sink if full else None, stderr=subprocess.PIPE if full else None)
    out = "" if full else run.stdout.decode(errors="replace")
    err = run.stderr.decode(errors="replace")
    got4, got6 = v4.take(), v6.take()
    problems = []
    if run.returncode != status:
        problems.append(f"exit status {run.returncode}, not {status}")
    if not re.fullmatch(out_pattern, out, re.S):
        problems.append(f"stdout {out!r}")
    if not re.fullmatch(err_pattern, err, re.S):
        problems.append(f"stderr {err!r}")
    if got4 != want4 or got6 != want6:
        problems.append(f"received {got4} and {got6}, not {want4} and {want6}")
    if problems:
        failures += 1
        print(f"FAIL: {what}: " + "; ".join(problems))
    else:
        print(f"ok: {what}")

# One long line on standard input, written in pieces while the sender reads.
size = int(os.environ.get("TOVRELIN_SENDER_LINE_MB", "200")) << 20
sink = Listener(socket.AF_INET, "127.0.0.1", keep=False)
sender = subprocess.Popen([SENDER, "--port", sink.port], stdin=subprocess.PIPE)
piece = b"x" * (1 << 20)
written = 0
while written < size:
    sender.stdin.write(piece[: min(len(piece), size - written)])
    written += min(len(piece), size - written)
sender.stdin.write(b"end\n")
sender.stdin.close()
_, wait_status, usage = os.wait4(sender.pid, 0)
peak = usage.ru_maxrss * 1024
received = sink.take()
if os.waitstatus_to_exitcode(wait_status) != 0 or received != [(size + 5, b"xxxend\r\n"[-8:])]:
    failures += 1
    print(f"FAIL: a line of {size >> 20} MB: status {wait_status}, received {received}")
elif peak > size * 3 // 2 and os.environ.get("TOVRELIN_SANITIZE") != "thread":
    failures += 1
    print(f"FAIL: a line of {size >> 20} MB took a peak of {peak >> 20} MB")
else:
    print(f"ok: a line of {size >> 20} MB delivered whole, peak resident memory {peak >> 20} MB")

sys.exit(1 if failures else 0)
