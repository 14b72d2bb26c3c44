#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Peak memory of the running program while hostile VXI-11 clients hammer it, on loopback.

The built kestrane runs against the simulator with remote control and VXI-11 on. For the
given time, a few client threads each open connection after connection to the core
channel and send one of: random bytes; a record mark declaring a huge fragment; a
fragment cut short; valid calls mangled at random; links created and never destroyed,
the connection left open or dropped; a write and a read, then vanishing mid-record.
Afterwards the program must still answer *IDN? over VXI-11 and over the socket.

Reported: the resident high-water mark (VmHWM) after start-up with one *IDN? over each
channel (the baseline), the same after the fuzz run, their ratio, and the records and
connections sent. VXI-11 needs the system's rpcbind: started for the run when absent
(as root), stopped afterwards; runs of the end-to-end tests take turns with this one.

Usage: vxi11_fuzz.py <build folder> [seconds, default 30] [threads, default 4]
"""
import fcntl
import os
import random
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import e2e_test  # noqa: E402
import lan_test  # noqa: E402
from e2e_test import Run, free_port, remote_client, wait_for  # noqa: E402

CORE = 0x0607AF
COUNTS_LOCK = threading.Lock()


def call(xid, procedure, arguments=b"", program=CORE, version=1):
    return struct.pack(">IIIIII", xid, 0, 2, program, version, procedure) + b"\0" * 16 + arguments


def opaque(data):
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def framed(record):
    return struct.pack(">I", 0x80000000 | len(record)) + record


def create_link():
    return struct.pack(">iiI", 1, 0, 0) + opaque(b"inst0")


def write(lid, data):
    return struct.pack(">iIIi", lid, 1000, 0, 8) + opaque(data)


def read(lid):
    return struct.pack(">iIIIii", lid, 1024, 1000, 0, 0, 10)


def peak_kib(pid, field="VmHWM"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def receive_record(s):
    """One reply record, or None when the connection ends first."""
    record = b""
    while True:
        mark = b""
        while len(mark) < 4:
            piece = s.recv(4 - len(mark))
            if not piece:
                return None
            mark += piece
        (value,) = struct.unpack(">I", mark)
        length = value & 0x7FFFFFFF
        while length > 0:
            piece = s.recv(min(length, 65536))
            if not piece:
                return None
            record += piece
            length -= len(piece)
        if value & 0x80000000:
            return record


class Fuzzer(threading.Thread):
    def __init__(self, port, seed, deadline, counts):
        super().__init__(daemon=True)
        self.port, self.random, self.deadline, self.counts = port, random.Random(seed), deadline, counts
        self.kept = []  # connections with links never destroyed, left open

    def count(self, what):
        with COUNTS_LOCK:
            self.counts[what] += 1

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
        self.count("connections")
        return s

    def send(self, s, data):
        s.sendall(data)
        self.count("records")

    def run(self):
        r = self.random
        xid = 1
        while time.monotonic() < self.deadline:
            xid += 1
            kind = r.randrange(6)
            try:
                s = self.connect()
            except OSError:
                time.sleep(0.01)  # the caps closed it; try again
                continue
            try:
                if kind == 0:  # random bytes
                    self.send(s, bytes(r.randrange(256) for _ in range(r.randrange(1, 400))))
                elif kind == 1:  # a huge declared fragment, then some of it
                    self.send(s, struct.pack(">I", r.choice([0xFFFFFFFF, 0x7FFFFFFF, 0x80010001])) + b"x" * 100)
                elif kind == 2:  # a fragment cut short
                    self.send(s, struct.pack(">I", 0x80000000 | 1000) + b"y" * r.randrange(0, 999))
                elif kind == 3:  # valid calls mangled
                    record = bytearray(call(xid, r.choice([10, 11, 12, 13, 15, 18, 19, 23]),
                                            r.choice([create_link(), write(1, b"*IDN?\n"), read(1)])))
                    for _ in range(r.randrange(1, 6)):
                        record[r.randrange(len(record))] = r.randrange(256)
                    self.send(s, framed(bytes(record)))
                    receive_record(s)
                elif kind == 4:  # links never destroyed: kept open a while, or dropped
                    self.send(s, framed(call(xid, 10, create_link())))
                    reply = receive_record(s)
                    if reply and len(reply) >= 32:
                        lid = struct.unpack(">i", reply[28:32])[0]
                        self.send(s, framed(call(xid + 1, 11, write(lid, b"FREQ 100 MHZ;*OPC?\n"))))
                        receive_record(s)
                    if r.random() < 0.5:
                        self.kept.append(s)
                        if len(self.kept) > 6:
                            self.kept.pop(0).close()
                        continue
                else:  # a write and a read, then vanishing halfway through the next call
                    self.send(s, framed(call(xid, 10, create_link())))
                    reply = receive_record(s)
                    lid = struct.unpack(">i", reply[28:32])[0] if reply and len(reply) >= 32 else 1
                    self.send(s, framed(call(xid + 1, 11, write(lid, b"*IDN?\n"))))
                    receive_record(s)
                    self.send(s, framed(call(xid + 2, 12, read(lid))))
                    receive_record(s)
                    self.send(s, framed(call(xid + 3, 11, write(lid, b"FREQ?\n")))[:30])
            except OSError:
                pass
            s.close()
        for s in self.kept:
            s.close()


def vxi11_idn():
    out = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def socket_idn(port):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s, s.makefile("rwb") as f:
        f.write(b"*IDN?\n")
        f.flush()
        return f.readline().decode().strip()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    e2e_test.KESTRANE = os.path.join(build, "src", "shell", "kestrane")
    e2e_test.SIM = os.path.join(build, "tools", "instrument-sim", "kestrane-sim")
    lan_test.setUpModule()
    port = free_port()
    run = Run(lan_test.remote_ini(port))
    try:
        run.start_sim("live")
        run.start()
        client = remote_client(port, 20)
        assert client, "the program does not listen"
        client.close()
        assert wait_for(lambda: lan_test.registered_port() != 0, 10), "VXI-11 did not register"
        core = lan_test.registered_port()
        assert vxi11_idn().startswith("Morvane,Kestrane"), "no *IDN? over VXI-11"
        assert socket_idn(port).startswith("Morvane,Kestrane"), "no *IDN? over the socket"
        baseline = peak_kib(run.process.pid)

        counts = {"connections": 0, "records": 0}
        deadline = time.monotonic() + seconds
        fuzzers = [Fuzzer(core, seed, deadline, counts) for seed in range(threads)]
        for f in fuzzers:
            f.start()
        for f in fuzzers:
            f.join(seconds + 30)
        time.sleep(0.5)
        after_vxi11, after_socket = vxi11_idn(), socket_idn(port)
        peak = peak_kib(run.process.pid)
        now = peak_kib(run.process.pid, "VmRSS")
        alive = run.process.poll() is None
        print(f"VXI-11 fuzz, {seconds:.0f} s, {threads} clients: {counts['connections']} connections, "
              f"{counts['records']} records sent")
        print(f"peak memory (VmHWM): before {baseline / 1024:.1f} MiB, after {peak / 1024:.1f} MiB "
              f"({peak / baseline:.3f} x); resident at the end {now / 1024:.1f} MiB")
        print(f"afterwards: running {alive}; *IDN? over VXI-11 {after_vxi11!r}; over the socket {after_socket!r}")
        ok = alive and after_vxi11.startswith("Morvane,Kestrane") and after_socket.startswith("Morvane,Kestrane")
        run.stop()
        sys.exit(0 if ok else 1)
    finally:
        run.close()
        lan_test.tearDownModule()


if __name__ == "__main__":
    main()
