#!/usr/bin/env python3
"""A stand-in for Tovrelin's listener that records exactly what a sender writes.

Listens on 127.0.0.1 at a port the system chooses and writes that port to PORT_FILE. For each
connection it reads until the sender closes its writing side, appends the bytes received as one
line of hex to RECORD_FILE, and only then closes the connection (with --hold it never closes
it). A sender that waits for the close therefore finds its record written when it returns.

    reference_listener.py PORT_FILE RECORD_FILE [--hold]
"""

import os
import socket
import sys


def main() -> None:
    port_file, record_file = sys.argv[1], sys.argv[2]
    hold = "--hold" in sys.argv[3:]
    held = []
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.bind(("127.0.0.1", 0))
        server.listen(16)
        with open(port_file + ".tmp", "w") as out:
            out.write(f"{server.getsockname()[1]}\n")
        # Renamed into place so that a reader never sees half a number.
        os.rename(port_file + ".tmp", port_file)
        while True:
            connection, _ = server.accept()
            data = b""
            while chunk := connection.recv(4096):
                data += chunk
            with open(record_file, "a") as out:
                out.write(data.hex() + "\n")
            if hold:
                held.append(connection)
            else:
                connection.close()


if __name__ == "__main__":
    main()
