#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end runs of the built kestrane binary on the offscreen platform.

Each run copies the binary into a fresh folder (the event log is written beside it),
points XDG_CONFIG_HOME at a fresh settings folder, and drives the program only from
outside: the settings file, the simulated instrument on a pseudo-terminal, and signals.
Usage: e2e_test.py <kestrane binary> <kestrane-sim binary>
"""
import concurrent.futures
import errno
import fcntl
import glob
import locale
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
from waiting import wait_for  # noqa: E402

KESTRANE = SIM = None


def regional(text):
    """The text with its decimal points written as the user's regional settings write them:
    the program reads and writes its settings file that way."""
    locale.setlocale(locale.LC_NUMERIC, "")
    separator = locale.localeconv()["decimal_point"]
    locale.setlocale(locale.LC_NUMERIC, "C")
    return text.replace(".", separator)


CAL_FACTORS = regional(
    "[CAL_FACTORS]\r\n"
    "; factory calibration, serial 0042\r\n"
    "FCL_A=0.0073\r\n"
    "FCL_B=0.0905\r\n"
    "ACL_A=43.52\r\n"
    "ACL_B=2807.57\r\n"
)


class Run:
    def __init__(self, ini_text):
        self.root = tempfile.mkdtemp(prefix="kestrane-e2e-")
        self.app = os.path.join(self.root, "app")
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.app)
        os.makedirs(self.config)
        shutil.copy(KESTRANE, os.path.join(self.app, "kestrane"))
        self.ini_path = os.path.join(self.config, "Kestrane.ini")
        with open(self.ini_path, "wb") as f:
            f.write(ini_text.format(root=self.root).encode())
        self.sims = []
        self.process = None

    def start_sim(self, name, *options):
        link = os.path.join(self.root, name)
        # A simulator started again under the same name (a replug) logs into a file of its
        # own, so the first one's packets stay readable.
        log_path = os.path.join(self.root, f"{name}-{len(self.sims)}.log")
        out = open(log_path, "w")
        sim = subprocess.Popen([SIM, "--link", link, *options], stdout=out, stderr=subprocess.STDOUT)
        self.sims.append((sim, out, log_path))
        assert wait_for(lambda: os.path.exists(link), 5), "simulator did not start"
        return log_path

    def start(self, stderr=subprocess.DEVNULL):
        self.process = self.spawn(stderr)

    def spawn(self, stderr=subprocess.DEVNULL):
        # The program runs in the suite's locale; the settings files here are written with
        # that locale's decimal separator (regional()).
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, QT_QPA_PLATFORM="offscreen")
        return subprocess.Popen([os.path.join(self.app, "kestrane")], env=env,
                                stdout=subprocess.DEVNULL, stderr=stderr)

    def temporary_files(self):
        return glob.glob(os.path.join(self.config, ".Kestrane.ini.*.tmp"))

    def log_lines(self):
        return log_lines(os.path.join(self.app, "Tavrel.log"))

    def log_text(self):
        with open(os.path.join(self.app, "Tavrel.log"), "rb") as f:
            return f.read()

    def ini_bytes(self):
        with open(self.ini_path, "rb") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        return self.process.wait(timeout=10)

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for sim, out, _ in self.sims:
            sim.terminate()
            sim.wait(timeout=5)
            out.close()
        shutil.rmtree(self.root, ignore_errors=True)
        # A killed program leaves the serial port's lock file (named after the device path)
        # in the system's lock folder; the runs here are over, so their locks go too.
        for lock in glob.glob(os.path.join("/run/lock", "LCK.." + self.root.replace("/", "_") + "_*")):
            try:
                os.remove(lock)
            except OSError:
                pass


def log_lines(path):
    """The event log's lines (ended by CR LF), none while there is no log."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    return data.split(b"\r\n")[:-1] if data.endswith(b"\r\n") else data.split(b"\r\n")


def sim_packets(log_path):
    """The raw packets the simulator received, as lists of byte values."""
    packets = []
    with open(log_path) as f:
        for line in f:
            if line.startswith("rx "):
                packets.append([int(x, 16) for x in line[3:].split("  ")[0].split()])
    return packets


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def remote_client(port, seconds, host="127.0.0.1"):
    """A connection to the program's remote-control port once it listens, else None."""
    def connect():
        try:
            return socket.create_connection((host, port), timeout=5)
        except OSError:
            return None
    return wait_for(connect, seconds, step=0.1)


def single(value):
    """A value rounded to single precision, as the program holds levels and factors."""
    return struct.unpack("f", struct.pack("f", value))[0]


def level_packet(level, frequency_hz, address=0):
    """The 'L' packet for a level at a frequency with the factors of CAL_FACTORS."""
    corrected = single(single(level) - (frequency_hz / 1e6 * single(0.0073) + single(0.0905)))
    count = round(corrected * single(43.52) + single(2807.57))  # ties to even
    return [address, 0x4C, 0, 0, 0, count >> 8, count & 0xFF]


NO_PORTS = "".join(f"COM{n}=\r\n" for n in range(1, 17))


TIOCGEXCL = 0x80045440  # Linux: reads a terminal's exclusive-mode flag


def exclusive(path):
    """Whether the terminal at path is still in exclusive mode, as an open port leaves it:
    then only root may open it, and the next run finds it busy."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as e:
        if e.errno == errno.EBUSY:
            return True
        raise
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] != 0
    finally:
        os.close(fd)


def cpu_seconds(pid):
    """User plus system CPU time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def assert_start_up_packets(test, packets):
    """The packets of a start with the instrument at address 1 behind the second port
    searched and [LAST] at 123,456,789 Hz, 0.05 % and -5 dBm with CAL_FACTORS: address 0
    does not answer, address 1 does, twice (the answer is confirmed); then the restored
    settings with the frequency correction: P0, N, P1, L at 0.0 dBm, L at -5.0 dBm; then
    status polls only."""
    test.assertEqual(packets[0], [0, 0x3F, 0, 0, 0, 0, 0])
    test.assertEqual(packets[1], [1, 0x3F, 0, 0, 0, 0, 0])
    test.assertEqual(packets[2], [1, 0x3F, 0, 0, 0, 0, 0])
    test.assertEqual(packets[3], [1, 0x50, 0, 0, 0, 0x61, 0x38])
    test.assertEqual(packets[4][:3], [1, 0x4E, 0x43])
    test.assertEqual(packets[5], [1, 0x50, 1, 0, 0, 0x75, 0x0C])
    test.assertEqual(packets[6], [1, 0x4C, 0, 0, 0, 0x0A, 0xCC])
    test.assertEqual(packets[7][:5], [1, 0x4C, 0, 0, 0])
    test.assertTrue(all(p == [1, 0x53, 0x20, 0, 0, 0, 0] for p in packets[8:]), packets[8:])


def programmed_and_polled(packets):
    """Whether a replugged instrument at address 0 got its start-up packets and a poll."""
    return len(packets) >= 6 and packets[5][:2] == [0, 0x53]


def assert_replugged(test, first, second, stop, read_log):
    """The instrument at address 0 on COM1 hung up after its start-up packets (first), and
    the one plugged in after it (second) is found, programmed in full with the same PLL 1
    and level as before the loss and polled; the program, ended by stop(), logged the loss
    with at most the one status query that met the vanished device."""
    expected_start = [[0, 0x3F, 0, 0, 0, 0, 0], [0, 0x50, 0], [0, 0x4E, 0x43], [0, 0x50, 1], [0, 0x4C, 0]]
    test.assertEqual([p[:len(e)] for p, e in zip(second, expected_start)], expected_start)
    test.assertEqual(second[3], [p for p in first if p[1:3] == [0x50, 1]][-1])
    test.assertEqual(second[4], [p for p in first if p[1] == 0x4C][-1])
    test.assertTrue(all(p == [0, 0x53, 0x20, 0, 0, 0, 0] for p in second[5:]), second[5:])
    test.assertEqual(stop(), 0)

    lines = read_log()[1:]
    connected = [b"Connected to Com:  1", b"Device Address:  0"]
    test.assertEqual(lines[:2], connected, lines)
    test.assertEqual(lines[-3:], connected + [b"Normal Termination"], lines)
    test.assertLessEqual(set(lines[2:-3]), {b"Tavrel_Status:COULD_NOT_TRANSMIT_PACKET"}, lines)
    test.assertLessEqual(len(lines[2:-3]), 1, lines)


def sim_text(log_path):
    with open(log_path) as f:
        return f.read()


class EndToEnd(unittest.TestCase):
    def test_no_instrument_then_signal_ends_like_cancel(self):
        # Every port mapped to nothing: the search fails at once and the Retry/Cancel box
        # waits. A termination signal there ends the program as Cancel does.
        ini = "[LAST]\r\nLAST_FREQUENCY=5000000\r\n" + CAL_FACTORS + "[PORTS]\r\n" + NO_PORTS
        run = Run(ini)
        try:
            before = run.ini_bytes()
            run.start()
            self.assertTrue(wait_for(lambda: len(run.log_lines()) >= 2, 10), run.log_lines())
            time.sleep(0.3)  # the box is up; nothing else may be written
            self.assertEqual(run.stop(), 0)
            lines = run.log_lines()
            self.assertEqual(len(lines), 2, lines)
            # The time carries an AM/PM designator where the locale has one.
            self.assertRegex(lines[0].decode(), r"^Date = \S+     Time = \d\d:\d\d( \S+)?$")
            self.assertEqual(lines[1], b"Main():Did not find hardware on any port or address")
            self.assertEqual(run.ini_bytes(), before)
        finally:
            run.close()

    def test_a_signal_while_a_start_up_box_is_open_ends_in_order(self):
        # Each box waits in its own event loop; a signal there closes the port it holds
        # (never left in exclusive mode) and ends as Cancel does, or as the main window's
        # close does once the window exists.
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        rows = [
            # name, settings, simulator's options, what shows the box is up, log after the first line,
            # settings file written, a line on standard error
            ("Retry/Cancel box over a silent port",
             "[LAST]\r\n" + CAL_FACTORS + "[PORTS]\r\n" + NO_PORTS.replace("COM1=\r\n", "COM1={root}/sim\r\n"),
             ["--silent"], lambda run, sim_log: b"Main():Did not find hardware on any port or address" in run.log_lines(),
             [b"Main():Did not find hardware on any port or address"], False,
             "kestrane: COM 1 ({root}/sim): opened but silent at addresses 0 to 3\n"),
            ("settings-file box, the instrument found",
             "[LAST]\r\nLAST_FREQUENCY=5000000\r\n[PORTS]\r\nCOM1={root}/sim\r\n" + NO_PORTS[len("COM1=\r\n"):],
             [], lambda run, sim_log: b"Device Address:  0" in run.log_lines(),
             [b"Connected to Com:  1", b"Device Address:  0"], False, None),
            ("a box over the main window: remote port taken",
             "[LAST]\r\nLAST_FREQUENCY=5000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS +
             f"[REMOTE]\r\nENABLED=1\r\nPORT={taken.getsockname()[1]}\r\nBIND=127.0.0.1\r\n"
             "[PORTS]\r\nCOM1={root}/sim\r\n" + NO_PORTS[len("COM1=\r\n"):],
             [], lambda run, sim_log: any(p[1] == 0x53 for p in sim_packets(sim_log)),  # polls run under the box
             [b"Connected to Com:  1", b"Device Address:  0", b"Normal Termination"], True, None),
        ]
        try:
            for name, ini, options, box_up, log_after, written, said in rows:
                with self.subTest(name):
                    run = Run(ini)
                    try:
                        sim_log = run.start_sim("sim", *options)
                        before = run.ini_bytes()
                        err_path = os.path.join(run.root, "stderr")
                        with open(err_path, "wb") as err:
                            run.start(stderr=err)
                            self.assertTrue(wait_for(lambda: box_up(run, sim_log), 20), run.log_lines())
                            time.sleep(0.5)  # the box is up and waits
                            self.assertEqual(run.stop(), 0)
                        self.assertEqual(run.log_lines()[1:], log_after)
                        self.assertFalse(exclusive(os.path.join(run.root, "sim")), "port left in exclusive mode")
                        self.assertEqual(run.ini_bytes() != before, written, run.ini_bytes())
                        if said:
                            self.assertIn(said.format(root=run.root).encode(), read_bytes(err_path))
                    finally:
                        run.close()
        finally:
            taken.close()

    def test_without_a_display_says_so_and_ends(self):
        run = Run("[LAST]\r\n" + CAL_FACTORS)
        try:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            result = subprocess.run([os.path.join(run.app, "kestrane")], env=dict(env, XDG_CONFIG_HOME=run.config),
                                    capture_output=True, timeout=10)
            self.assertEqual((result.returncode, result.stderr),
                             (1, b"kestrane: no display (DISPLAY/WAYLAND_DISPLAY unset); it needs a desktop session\n"))
            self.assertEqual(run.log_lines(), [])  # it ended before anything started
        finally:
            run.close()

    def test_full_run_against_the_simulator(self):
        # COM1 holds a silent device, COM2 the instrument at address 1.
        ini = ("; bench setup\r\n[LAST]\r\nLAST_FREQUENCY=123456789\r\n" + regional("FREQUENCY_ERROR=0.05\r\n") +
               "LAST_LEVEL=-5\r\n\r\n" + CAL_FACTORS +
               "\r\n[PORTS]\r\nCOM1={root}/silent\r\nCOM2={root}/live\r\nCOM3=\r\n")
        run = Run(ini)
        try:
            run.start_sim("silent", "--silent")
            live_log = run.start_sim("live", "--address", "1")
            ports_and_cal = run.ini_bytes()[run.ini_bytes().index(b"[CAL_FACTORS]"):]
            run.start()
            self.assertTrue(wait_for(lambda: b"Device Address:  1" in run.log_lines(), 20), run.log_lines())
            # Two status polls at one a second.
            self.assertTrue(wait_for(lambda: sum(p[1] == 0x53 for p in sim_packets(live_log)) >= 2, 5))
            self.assertEqual(run.stop(), 0)

            lines = run.log_lines()
            self.assertEqual(lines[1:], [b"Connected to Com:  2", b"Device Address:  1", b"Normal Termination"])

            assert_start_up_packets(self, sim_packets(live_log))

            text = run.ini_bytes()
            self.assertTrue(text.startswith(regional("; bench setup\r\n[LAST]\r\n"
                                                     "LAST_FREQUENCY=123456789\r\nFREQUENCY_ERROR=0.05000\r\n"
                                                     "LAST_LEVEL=-5.0\r\n\r\n").encode()), text)
            self.assertTrue(text.endswith(ports_and_cal), text)
        finally:
            run.close()

    def test_remote_control_from_the_settings_file(self):
        # Where it listens: loopback only, or every interface with IPv4 and IPv6 on one
        # socket, which is said on standard error.
        rows = [("127.0.0.1", [("127.0.0.1", socket.AF_INET)], False),
                ("::", [("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)], True)]
        for bind, clients, reachable in rows:
            with self.subTest(bind=bind):
                self.remote_run(bind, clients, reachable)

    def remote_run(self, bind, clients, reachable):
        port = free_port()
        # VXI-11 off: it would take the machine's one registration of its program from
        # the runs of lan_test.py.
        ini = ("[LAST]\r\nLAST_FREQUENCY=2000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS +
               f"[REMOTE]\r\nENABLED=1\r\nPORT={port}\r\nBIND={bind}\r\nVXI11=0\r\n"
               "[PORTS]\r\nCOM1={root}/live\r\nCOM2=\r\nCOM3=\r\nCOM4=\r\n")
        run = Run(ini)
        try:
            live_log = run.start_sim("live")
            err_path = os.path.join(run.root, "stderr")
            with open(err_path, "wb") as err:
                run.start(stderr=err)
            for host, family in clients:
                client = remote_client(port, 20, host)
                self.assertIsNotNone(client, f"the program does not listen for {host}")
                self.assertEqual(client.family, family)
                with client, client.makefile("rwb") as f:
                    f.write(b"*IDN?\n")
                    f.flush()
                    self.assertRegex(f.readline().decode(), r"^Morvane,Kestrane,1:0,\d+\.\d+\.\d+/1\.2\n$")
            with remote_client(port, 5) as client, client.makefile("rwb") as f:
                # A level between two tenths: the line, the answer and the stored value
                # all carry the tenth it rounds to (ties to even).
                f.write(b"FREQ 100 MHZ;POW -7.45;*OPC?\nFREQ?;POW?\n")
                f.flush()
                self.assertEqual(f.readline(), b"1\n")
                self.assertEqual(f.readline(), b"100000000;-7.4\n")
            def last_level():
                return [p for p in sim_packets(live_log) if p[1] == 0x4C][-1]

            wait_for(lambda: last_level() == level_packet(-7.4, 100_000_000), 2)
            self.assertEqual(last_level(), level_packet(-7.4, 100_000_000))

            # A client gone in the middle of its lines, and the end comes while they run.
            hasty = remote_client(port, 5)
            hasty.sendall(b"STAT:INST?;*IDN?\n" * 300 + b"FREQ 12")
            hasty.close()
            time.sleep(0.5)
            self.assertEqual(run.stop(), 0)
            said = read_bytes(err_path)
            notice = f"Kestrane: remote control is reachable from the network on {bind} port {port}\n".encode()
            self.assertEqual(notice in said, reachable, said)
            self.assertNotIn(b"QIODevice", said)
            # The remote change went the way a hand-made one goes: stored at the end,
            # nothing of its own in the log.
            self.assertIn(b"LAST_FREQUENCY=100000000\r\n", run.ini_bytes())
            self.assertIn(regional("LAST_LEVEL=-7.4\r\n").encode(), run.ini_bytes())
            self.assertEqual(run.log_lines()[1:], [b"Connected to Com:  1", b"Device Address:  0",
                                                   b"Normal Termination"])
        finally:
            run.close()

    def test_a_sweep_by_remote_control_puts_the_packets_of_the_same_changes_by_hand(self):
        port = free_port()
        # VXI-11 off, as in remote_run: the machine has one registration of its program.
        ini = ("[LAST]\r\nLAST_FREQUENCY=2000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS +
               f"[REMOTE]\r\nENABLED=1\r\nPORT={port}\r\nBIND=127.0.0.1\r\nVXI11=0\r\n"
               "[PORTS]\r\nCOM1={root}/live\r\nCOM2=\r\nCOM3=\r\nCOM4=\r\n")
        run = Run(ini)
        try:
            live_log = run.start_sim("live")
            run.start()
            client = remote_client(port, 20)
            self.assertIsNotNone(client, "the program does not listen")
            with client, client.makefile("rwb") as f:
                def ask(line):
                    f.write(line.encode() + b"\n")
                    f.flush()
                    return f.readline()

                def packets_after(start, count):
                    wait_for(lambda: len(sim_packets(live_log)) >= start + count, 2)
                    return sim_packets(live_log)[start:]

                def settled():
                    """The packets logged so far, once the simulator's log has caught up."""
                    counts = [-1]
                    wait_for(lambda: counts.append(len(sim_packets(live_log))) or counts[-1] == counts[-2], 2, 0.2)
                    return counts[-1]

                points = [(10_000_000, -10.0), (20_000_000, -9.0), (30_000_000, -8.0)]
                self.assertEqual(ask("*OPC?"), b"1\n")
                before = settled()
                # *OPC? answers once the single sweep has ended.
                self.assertEqual(ask("FREQ:MODE SWE;:POW:MODE SWE;:FREQ:STAR 10 MHZ;STOP 30 MHZ;"
                                     ":POW:STAR -10;STOP -8;:SWE:POIN 3;DWEL 20 MS;:INIT;*OPC?"), b"1\n")
                swept = packets_after(before, 12)
                self.assertEqual(ask("FREQ?;POW?;:STAT:OPER:COND?;:SWE:LOCK:FAIL?"), b"30000000;-8.0;0;NONE\n")
                # The same changes by hand, from the same start.
                self.assertEqual(ask("FREQ:MODE CW;:POW:MODE FIX;:FREQ 2 MHZ;:POW 0;*OPC?"), b"1\n")
                before = settled()
                self.assertEqual(ask(";".join(f":FREQ {hz};:POW {dbm}" for hz, dbm in points) + ";*OPC?"), b"1\n")
                by_hand = packets_after(before, 12)
                self.assertEqual(swept, by_hand)
                # Each point's level packet is the level model's for its frequency.
                levels = [p for p in swept if p[1] == 0x4C]
                self.assertEqual(levels[1::2], [level_packet(dbm, hz) for hz, dbm in points])

                # Closing during a repeating sweep stores the point on the instrument.
                self.assertEqual(ask("FREQ:MODE SWE;:SWE:DWEL 50 MS;:INIT:CONT ON;*OPC?"), b"1\n")
                time.sleep(0.4)
            self.assertEqual(run.stop(), 0)
            outputs = [line.rsplit("| output ", 1)[1].split(" Hz")[0] for line in sim_text(live_log).splitlines()
                       if "| output " in line]
            last = round(float(outputs[-1]))
            self.assertIn(last, [hz for hz, _ in points])
            self.assertIn(f"LAST_FREQUENCY={last}\r\n".encode(), run.ini_bytes())
            with open(os.path.join(run.config, "kestrane.json")) as f:
                stored = f.read()
            self.assertIn('"start_hz": 10000000', stored)
            self.assertIn('"continuous": true', stored)
        finally:
            run.close()

    def test_a_malformed_remote_section_leaves_it_off_and_says_why(self):
        port = free_port()
        ini = ("[LAST]\r\nLAST_FREQUENCY=2000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS +
               f"[REMOTE]\r\nENABLED=1\r\nPORT={port}\r\nBIND=nowhere\r\n"
               "[PORTS]\r\nCOM1={root}/live\r\nCOM2=\r\nCOM3=\r\nCOM4=\r\n")
        run = Run(ini)
        try:
            run.start_sim("live")
            err_path = os.path.join(run.root, "stderr")
            with open(err_path, "wb") as err:
                run.start(stderr=err)
                self.assertTrue(wait_for(lambda: b"Device Address:  0" in run.log_lines(), 20))
                said = b"Kestrane: remote control is off: [REMOTE] BIND=nowhere is not an IP address\n"
                self.assertTrue(wait_for(lambda: said in read_bytes(err_path), 5))
                with socket.socket() as s:
                    self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0)
                self.assertEqual(run.stop(), 0)
        finally:
            run.close()

    def test_a_second_copy_leaves_the_first_copys_log_complete(self):
        ini = "[LAST]\r\nLAST_FREQUENCY=5000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS + "[PORTS]\r\n" + NO_PORTS.replace(
            "COM1=\r\n", "COM1={root}/live\r\n")
        run = Run(ini)
        second = None
        try:
            run.start_sim("live")
            run.start()
            self.assertTrue(wait_for(lambda: b"Device Address:  0" in run.log_lines(), 20), run.log_lines())
            first_lines = run.log_lines()
            # The second copy finds the port busy and waits in its Retry/Cancel box; a
            # signal there ends it as Cancel does.
            second = run.spawn()
            time.sleep(2.0)
            self.assertIsNone(second.poll(), "the second copy is waiting in its box")
            second.send_signal(signal.SIGTERM)
            self.assertEqual(second.wait(timeout=10), 0)
            self.assertEqual(run.log_lines(), first_lines)
            self.assertEqual(run.stop(), 0)
            self.assertEqual(run.log_lines()[1:],
                             [b"Connected to Com:  1", b"Device Address:  0", b"Normal Termination"])
        finally:
            if second and second.poll() is None:
                second.kill()
                second.wait()
            run.close()

    def test_a_kill_during_the_shutdown_store_leaves_old_or_new_values(self):
        # The values as a user may have typed them; the program stores them in its own
        # formats, so every shutdown store changes all three. Comment lines make the file
        # large enough that kills land inside the store.
        old = tuple(regional(v).encode() for v in ("123456789.4", "0.05", "-5"))
        new = tuple(regional(v).encode() for v in ("123456789", "0.05000", "-5.0"))
        padding = "".join(f"; calibration note {n:06d} ..........................................\r\n"
                          for n in range(20000))
        ini = (regional("[LAST]\r\nLAST_FREQUENCY=123456789.4\r\nFREQUENCY_ERROR=0.05\r\nLAST_LEVEL=-5\r\n\r\n") +
               CAL_FACTORS + padding + "[PORTS]\r\n" + NO_PORTS.replace("COM1=\r\n", "COM1={root}/live\r\n"))
        runs_in_parallel, kills_each = 4, 6

        def values(text):
            found = []
            for key in (b"LAST_FREQUENCY=", b"FREQUENCY_ERROR=", b"LAST_LEVEL="):
                start = text.index(key) + len(key)
                found.append(text[start:text.index(b"\r\n", start)])
            return tuple(found)

        def kill_loop(seed):
            chance = random.Random(seed)
            run = Run(ini)
            outcomes = []
            try:
                run.start_sim("live")
                open(os.path.join(run.app, "Tavrel.log"), "wb").close()
                for _ in range(kills_each):
                    with open(run.ini_path, "wb") as f:
                        f.write(ini.format(root=run.root).encode())
                    # So that the lines waited for below are this start's.
                    os.remove(os.path.join(run.app, "Tavrel.log"))
                    run.start()
                    assert wait_for(lambda: b"Device Address:  0" in run.log_lines(), 20), run.log_lines()
                    # The start has removed what the previous kill left behind.
                    leftovers = run.temporary_files()
                    time.sleep(0.2)
                    run.process.send_signal(signal.SIGTERM)
                    time.sleep(chance.uniform(0.0, 0.03))
                    run.process.kill()
                    run.process.wait()
                    text = run.ini_bytes()
                    found = values(text)
                    outcomes.append((found, leftovers, bool(run.temporary_files()),
                                     (CAL_FACTORS + padding).encode() in text))
                return outcomes
            finally:
                run.close()

        with concurrent.futures.ThreadPoolExecutor(runs_in_parallel) as pool:
            results = [o for outcomes in pool.map(kill_loop, range(runs_in_parallel)) for o in outcomes]
        for found, leftovers, _, factory_kept in results:
            self.assertIn(found, (old, new))
            self.assertEqual(leftovers, [])
            self.assertTrue(factory_kept)
        print(f"\n  {len(results)} kills: {sum(f == old for f, *_ in results)} left the old values, "
              f"{sum(f == new for f, *_ in results)} the new ones, "
              f"{sum(t for _, _, t, _ in results)} a temporary file", file=sys.stderr)

    def test_unplug_and_replug(self):
        # The instrument on COM1 vanishes after the start-up packets and two polls; a new
        # one appears under the same name and is found, programmed in full and polled.
        ini = ("[LAST]\r\nLAST_FREQUENCY=123456789\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS +
               "[PORTS]\r\nCOM1={root}/instrument\r\n" + NO_PORTS.split("\r\n", 1)[1])
        run = Run(ini)
        try:
            first_log = run.start_sim("instrument", "--hangup-after", "8")
            run.start()
            self.assertTrue(wait_for(lambda: "hung up" in sim_text(first_log), 20), sim_text(first_log))

            # Disconnected: the process idles while each tick finds no device.
            time.sleep(1.5)
            wall, cpu = time.monotonic(), cpu_seconds(run.process.pid)
            time.sleep(4)
            share = (cpu_seconds(run.process.pid) - cpu) / (time.monotonic() - wall)
            self.assertLess(share, 0.02, f"{share:.1%} of a core while disconnected")

            second_log = run.start_sim("instrument")
            self.assertTrue(wait_for(lambda: programmed_and_polled(sim_packets(second_log)), 3),
                            sim_packets(second_log))
            assert_replugged(self, sim_packets(first_log), sim_packets(second_log), run.stop, run.log_lines)
        finally:
            run.close()


if __name__ == "__main__":
    KESTRANE, SIM = sys.argv[1], sys.argv[2]
    # Further arguments name the tests to run (all when none).
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])
