#!/usr/bin/env python3
"""A serial port for a Windows test under Wine: a pseudo-terminal linked into
the prefix's dosdevices under NAME, so that \\\\.\\NAME opens it as Wine opens
a serial port. Everything written to the port is appended to LOG. READY is
made once the link is in place; the port is taken away when STOP appears, or
after two minutes.

    serial_pty.py PREFIX NAME LOG READY STOP
"""
import os
import pty
import select
import sys
import time
import tty


def main():
    prefix, name, log_path, ready_path, stop_path = sys.argv[1:6]
    master, slave = pty.openpty()
    tty.setraw(slave)  # no echo and no translation: the octets as written
    link = os.path.join(prefix, "dosdevices", name)
    if os.path.islink(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    end = time.monotonic() + 120
    try:
        with open(log_path, "ab", buffering=0) as log:
            open(ready_path, "w").close()
            while time.monotonic() < end and not os.path.exists(stop_path):
                readable, _, _ = select.select([master], [], [], 0.05)
                if readable:
                    log.write(os.read(master, 4096))
    finally:
        os.unlink(link)
        os.close(slave)
        os.close(master)


if __name__ == "__main__":
    main()
