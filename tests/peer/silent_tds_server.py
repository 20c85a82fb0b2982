#!/usr/bin/env python3
"""A database server for tests that completes a TDS 7.x sign-in and then goes silent.

It listens on 127.0.0.1 on a port the system picks and prints that port as one line. Each connection
gets answers to its pre-login and login packets (no encryption), and to the setup batches a client
sends while it connects (those that start with SET or USE); every other request is read and never
answered, as a server that went silent after the sign-in: it prints "waiting" on a line of its own for
each. A cancel is not answered either, unless --answer-cancel is given: then the server is one busy
with every statement that still acknowledges a cancel at once. Runs until stdin closes.
"""

import socket
import struct
import sys
import threading

PRELOGIN, LOGIN7, SQL_BATCH, ATTENTION, TABULAR = 0x12, 0x10, 0x01, 0x06, 0x04
DONE_ATTN = 0x20
ANSWER_CANCEL = "--answer-cancel" in sys.argv[1:]


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError
        data += chunk
    return data


def read_message(conn):
    """One message (all its packets): (type, payload)."""
    payload = b""
    while True:
        kind, status, length = struct.unpack(">BBH", read_exact(conn, 8)[:4])
        payload += read_exact(conn, length - 8)
        if status & 0x01:
            return kind, payload


def send_message(conn, payload):
    conn.sendall(struct.pack(">BBHHBB", TABULAR, 0x01, len(payload) + 8, 0, 1, 0) + payload)


def prelogin_answer():
    version = bytes([15, 0, 0x07, 0xD0, 0, 0])
    encryption = bytes([2])  # not supported
    options = [(0, version), (1, encryption)]
    offset = len(options) * 5 + 1
    head, body = b"", b""
    for token, value in options:
        head += struct.pack(">BHH", token, offset + len(body), len(value))
        body += value
    return head + b"\xff" + body


def done(status=0):
    return struct.pack("<BHHQ", 0xFD, status, 0, 0)


def login_answer():
    name = "Velmora test server".encode("utf-16-le")
    body = struct.pack("<B", 1) + struct.pack(">I", 0x74000004) + bytes([len(name) // 2]) + name
    body += bytes([15, 0, 0x07, 0xD0])
    return b"\xad" + struct.pack("<H", len(body)) + body + done()


def serve(conn):
    try:
        while True:
            kind, payload = read_message(conn)
            if kind == PRELOGIN:
                send_message(conn, prelogin_answer())
            elif kind == LOGIN7:
                send_message(conn, login_answer())
            elif kind == SQL_BATCH:
                # The batch text follows the ALL_HEADERS block (its total length comes first).
                headers = struct.unpack("<I", payload[:4])[0] if len(payload) >= 4 else 0
                text = payload[headers:].decode("utf-16-le", "replace").strip().upper()
                if text.startswith("SET ") or text.startswith("USE "):
                    send_message(conn, done())
                else:
                    print("waiting", flush=True)
            elif kind == ATTENTION and ANSWER_CANCEL:
                send_message(conn, done(DONE_ATTN))
    except (ConnectionError, OSError, struct.error):
        pass
    finally:
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen()
    print(server.getsockname()[1], flush=True)

    def accept():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    server.close()


if __name__ == "__main__":
    main()
