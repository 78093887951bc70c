"""Senders that never finish their line, for the listener's end-to-end tests and benchmarks.

    hostile_senders.py PORT IDLE TRICKLING RECONNECTING
        holds IDLE silent connections, TRICKLING connections sending a byte a second and
        RECONNECTING senders that connect, wait half a second and reset the connection, again
        and again; prints "ready" once all are open and runs until it is terminated.
    hostile_senders.py PORT --outcome
        opens one connection, sends nothing, and prints how the listener ended it: "reset",
        "normal" (its orderly close) or "none" within 120 s, and after how many seconds.
    hostile_senders.py PORT --flood SENDERS MESSAGES
        SENDERS threads each send MESSAGES lines, one per connection, waiting for each close;
        prints how many ended normally and how many otherwise.
"""
import resource
import socket
import struct
import sys
import threading
import time


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=30)


def outcome(port):
    start = time.monotonic()
    with connect(port) as s:
        s.settimeout(120)
        try:
            how = "normal" if s.recv(1) == b"" else "bytes"
        except ConnectionResetError:
            how = "reset"
        except socket.timeout:
            how = "none"
    print(how, round(time.monotonic() - start, 1), flush=True)


def flood(port, senders, messages):
    counts = {"normal": 0, "other": 0}
    lock = threading.Lock()

    def send(index):
        for number in range(messages):
            how = "other"
            try:
                with connect(port) as s:
                    s.sendall(b"flood %d %d\r\n" % (index, number))
                    s.shutdown(socket.SHUT_WR)
                    how = "normal" if s.recv(1) == b"" else "other"
            except OSError:
                pass
            with lock:
                counts[how] += 1

    threads = [threading.Thread(target=send, args=(i,)) for i in range(senders)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(counts["normal"], counts["other"], flush=True)


def reconnecting(port, stop):
    while not stop.is_set():
        try:
            s = connect(port)
        except OSError:
            time.sleep(0.1)
            continue
        time.sleep(0.5)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()


def hold(port, idle, trickling, reconnectors):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    held = []
    for i in range(idle + trickling):
        for attempt in range(100):
            try:
                held.append(connect(port))
                break
            except OSError:
                time.sleep(0.05)
        else:
            sys.exit("cannot open connection %d" % i)
    stop = threading.Event()
    threads = [threading.Thread(target=reconnecting, args=(port, stop), daemon=True)
               for _ in range(reconnectors)]
    for thread in threads:
        thread.start()
    print("ready", flush=True)
    trickle = held[idle:]
    while True:
        for s in trickle:
            try:
                s.send(b"x")
            except OSError:
                pass
        time.sleep(1)


def main():
    port = int(sys.argv[1])
    if sys.argv[2] == "--outcome":
        outcome(port)
    elif sys.argv[2] == "--flood":
        flood(port, int(sys.argv[3]), int(sys.argv[4]))
    else:
        hold(port, int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))


if __name__ == "__main__":
    main()
