#!/usr/bin/env python3
# Sends one datagram from SOURCE (any port) to HOST:PORT, then tells the agent
# at AGENT:161 that it has gone. Run natively by the Windows tests: Wine sends
# from whatever address the route gives, so only a native socket can be a
# datagram from another address.
import socket
import sys

source, host, port, payload, agent = sys.argv[1:6]
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    s.bind((source, 0))
    s.sendto(bytes.fromhex(payload), (host, int(port)))
    s.sendto(b"stray sent", (agent, 161))
