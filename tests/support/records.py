#!/usr/bin/python3
"""records.py DATABASE: fills the database of a stopped service with 100 days of a steady storage climate."""

import math
import sqlite3
import struct
import sys
import time

DAY = 86400
KEY_EPOCH = 1640991600


def fill_history(path):
    now = int(time.time()) // 60 * 60
    minutes = range(now - 100 * DAY, now, 60)
    with sqlite3.connect(path) as database:
        def key(at):
            return struct.pack(">I", at - KEY_EPOCH)

        def climate(at):
            swing = math.sin(at / 700)
            return struct.pack(">8f", 2 + swing, 85 + 4 * swing, 2, 85, 0, 0, -6 + 5 * swing, -6.5 + 5 * swing)

        database.executemany("INSERT INTO MultiPointLogs VALUES (?, ?, ?)", ((b"multilog", key(at), climate(at)) for at in minutes))
        for series, share in [(b"cooling", 2), (b"door", 20)]:
            database.executemany("INSERT INTO timings VALUES (?, ?, ?)", ((series, key(at), bytes([1, 42])) for at in minutes[::share]))
    database.close()


if __name__ == "__main__":
    fill_history(sys.argv[1])
