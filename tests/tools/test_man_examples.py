#!/usr/bin/env python3
"""The manual pages' examples of sending, run as written against listeners on 127.0.0.1 ports
31337 and 31338 (run it in a network namespace of its own): each must end with status 0 and
deliver. Examples that never end (journalctl -f) are left out.

    test_man_examples.py MAN-SOURCE-FOLDER FOLDER-OF-TOVRELIN-SEND
"""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time

from listeners import Listener

pages, sender_dir = sys.argv[1], sys.argv[2]
listeners = [Listener(socket.AF_INET, "127.0.0.1", port=port) for port in (31337, 31338)]

examples = []
for name in sorted(os.listdir(pages)):
    if not name.endswith(".scd"):
        continue
    section = ""
    for line in open(os.path.join(pages, name), encoding="utf-8"):
        if line.startswith("# "):
            section = line[2:].strip()
        elif section in ("SENDING", "EXAMPLES") and line.startswith("\t"):
            # scdoc: "++" ends a line inside an indented block; "\\" is a backslash.
            for command in line.strip().split("++"):
                command = command.strip().replace("\\\\", "\\")
                if command and "journalctl -f" not in command:
                    examples.append((name, command))

failures = 0
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "report.txt"), "w") as report:
        report.write("line one\nline two\n")
    environment = dict(os.environ, PATH=f"{sender_dir}:{os.environ['PATH']}")
    for name, command in examples:
        run = subprocess.run(["bash", "-c", command], cwd=work, env=environment, timeout=60,
                             capture_output=True)
        # A sender that does not wait for the close (bash's /dev/tcp) returns before the record.
        received, deadline = [], time.monotonic() + 10
        while True:
            received += [record for listener in listeners for record in listener.take()]
            if received or run.returncode != 0 or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        if run.returncode != 0 or not received:
            failures += 1
            print(f"FAIL: {name}: {command}: status {run.returncode}, "
                  f"received {received}: {run.stderr.decode(errors='replace')}")
        else:
            print(f"ok: {name}: {command}: {len(received)} message(s)")
if len(examples) < 5:
    failures += 1
    print(f"FAIL: only {len(examples)} examples found in {pages}")
sys.exit(1 if failures else 0)
