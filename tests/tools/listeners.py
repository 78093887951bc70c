"""A listener for the sender's tests: records what each connection sends."""

import socket
import threading


class Listener:
    """Reads each connection until the sender closes its side, records it, then closes."""

    def __init__(self, family, host, keep=True, port=0):
        self.server = socket.socket(family, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind((host, port))
        self.server.listen(16)
        self.port = str(self.server.getsockname()[1])
        self.keep = keep
        self.records = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.server.accept()
            data, size, tail = bytearray(), 0, b""
            while chunk := connection.recv(1 << 20):
                if self.keep:
                    data += chunk
                size += len(chunk)
                tail = (tail + chunk)[-8:]
            with self.lock:
                self.records.append(bytes(data) if self.keep else (size, tail))
            connection.close()

    def take(self):
        with self.lock:
            records, self.records = self.records, []
        return records
