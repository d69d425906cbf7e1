#!/usr/bin/env python3
"""A small telnet host for the end-to-end tests: listens on 127.0.0.1:PORT, refuses every
option the client offers, greets each caller and answers every line (ended by CR) it reads."""
import socket
import sys
import threading

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


def serve(conn):
    conn.sendall(b"Welcome to the test host\r\nprompt> ")
    line = bytearray()
    state = 0  # 0 data, 1 after IAC, 2 option byte, 3 subnegotiation, 4 IAC in subnegotiation
    verb = 0
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                return
            for b in data:
                if state == 1:
                    if b in (DO, DONT, WILL, WONT):
                        verb, state = b, 2
                    elif b == SB:
                        state = 3
                    else:
                        state = 0
                elif state == 2:
                    refuse = WONT if verb == DO else DONT if verb == WILL else None
                    if refuse:
                        conn.sendall(bytes([IAC, refuse, b]))
                    state = 0
                elif state == 3:
                    state = 4 if b == IAC else 3
                elif state == 4:
                    state = 0 if b == SE else 3
                elif b == IAC:
                    state = 1
                elif b == 13:
                    text = line.decode("latin-1")
                    line.clear()
                    conn.sendall(("\r\ngot: %s\r\n" % text).encode("latin-1"))
                    if text == "bye":
                        return
                    conn.sendall(b"prompt> ")
                elif b not in (0, 10):
                    line.append(b)
    finally:
        conn.close()


def main():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    with open(sys.argv[1], "w") as f:
        f.write(str(srv.getsockname()[1]))
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
