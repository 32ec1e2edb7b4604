#!/usr/bin/env python3
# Sends datagrams from SOURCE (any port) to HOST:PORT as fast as it can for
# MS milliseconds, two million at most, telling the agent at AGENT:161 when
# the stream begins and how many it sent once it has ended. Run natively by
# the Windows tests, for the reason given in send_stray.py.
import socket
import sys
import time

source, host, port, ms, agent = sys.argv[1:6]
payload = b"not an answer from the device".ljust(40, b".")
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    s.bind((source, 0))
    s.sendto(b"flood began", (agent, 161))
    until = time.monotonic() + int(ms) / 1000
    sent = 0
    while sent < 2_000_000 and time.monotonic() < until:
        for _ in range(64):
            try:
                s.sendto(payload, (host, int(port)))
                sent += 1
            except OSError:
                pass
    s.sendto(b"flood ended %d" % sent, (agent, 161))
