#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The built program as a LAN instrument, driven by real clients that nobody here wrote:
lxi-tools' `lxi scpi` over VXI-11 and over the raw socket, and pyvisa-py with
TCPIP::127.0.0.1::INSTR and ::SOCKET. Loopback only.

VXI-11 needs the system's rpcbind. When it is not running, the suite starts it (as root)
and stops it at the end; one that was already running is left alone.
Usage: lan_test.py <kestrane binary> <kestrane-sim binary>
"""
import fcntl
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
from e2e_test import CAL_FACTORS, Run, free_port, remote_client, wait_for  # noqa: E402

import pyvisa  # noqa: E402
from pyvisa_py.protocols import rpc, vxi11  # noqa: E402

RPCBIND_SOCKET = "/run/rpcbind.sock"
# The program number is one per machine: runs of this suite from several work trees take
# turns.
TURN_LOCK = "/tmp/kestrane-vxi11-tests.lock"
VXI11_CORE = 0x0607AF
IDN = r"^Morvane,Kestrane,1:0,\d+\.\d+\.\d+/1\.2$"
started_rpcbind = None
turn = None


def rpcbind_answers():
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(RPCBIND_SOCKET)
        return True
    except OSError:
        return False


def setUpModule():
    global started_rpcbind, turn
    turn = open(TURN_LOCK, "w")
    fcntl.flock(turn, fcntl.LOCK_EX)
    if rpcbind_answers():
        return
    # Foreground, so that it is ours to stop; it serves loopback clients here only.
    started_rpcbind = subprocess.Popen(["/usr/sbin/rpcbind", "-f"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
    assert wait_for(rpcbind_answers, 10), "rpcbind did not start (it needs root)"


def tearDownModule():
    if started_rpcbind:
        started_rpcbind.terminate()
        started_rpcbind.wait(timeout=10)
    turn.close()


def registered_port():
    """The TCP port rpcbind tells VXI-11 clients, 0 when the program is not registered."""
    out = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=10).stdout
    for line in out.splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 4 and fields[0] == str(VXI11_CORE) and fields[2] == "tcp":
            return int(fields[3])
    return 0


def lxi(*arguments):
    return subprocess.run(["lxi", *arguments], capture_output=True, text=True, timeout=30)


def remote_ini(port, extra=""):
    return ("[LAST]\r\nLAST_FREQUENCY=2000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS +
            f"[REMOTE]\r\nENABLED=1\r\nPORT={port}\r\nBIND=127.0.0.1\r\n{extra}"
            "[PORTS]\r\nCOM1={root}/live\r\nCOM2=\r\nCOM3=\r\nCOM4=\r\n")


class LanInstrument(unittest.TestCase):
    def start(self, run, port):
        if not run.sims:
            run.start_sim("live")
        self.stderr_path = os.path.join(run.root, "stderr")
        self.stderr = open(self.stderr_path, "wb")
        self.addCleanup(self.stderr.close)
        run.start(stderr=self.stderr)
        client = remote_client(port, 20)
        self.assertIsNotNone(client, "the program does not listen")
        client.close()

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def test_real_clients_over_vxi11_and_the_socket(self):
        port = free_port()
        run = Run(remote_ini(port))
        try:
            self.start(run, port)
            self.assertTrue(wait_for(lambda: registered_port() != 0, 10), self.stderr_text())

            out = lxi("scpi", "-a", "127.0.0.1", "*IDN?")
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            self.assertRegex(out.stdout.strip(), IDN)
            out = lxi("scpi", "-r", "-a", "127.0.0.1", "-p", str(port), "*IDN?")
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            self.assertRegex(out.stdout.strip(), IDN)

            rm = pyvisa.ResourceManager("@py")
            for resource, options in [("TCPIP::127.0.0.1::INSTR", {}),
                                      (f"TCPIP::127.0.0.1::{port}::SOCKET",
                                       {"read_termination": "\n", "write_termination": "\n"})]:
                with self.subTest(resource=resource):
                    inst = rm.open_resource(resource, timeout=2000, **options)
                    try:
                        vxi11 = resource.endswith("INSTR")
                        self.assertRegex(inst.query("*IDN?").strip(), IDN)
                        inst.write("FREQ 100 MHZ")
                        self.assertEqual(inst.query("*OPC?").strip(), "1")
                        self.assertEqual(inst.query("FREQ?").strip(), "100000000")
                        self.assertEqual(inst.query("*STB?").strip(), "0")
                        self.assertEqual(inst.query("STAT:QUES:COND?").strip(), "0")
                        self.assertEqual(inst.query("SYST:ERR?").strip(), '0,"No error"')
                        # An unknown query is an error. Over VXI-11 the read fails at once;
                        # a raw socket cannot tell the client, which waits for its timeout.
                        inst.timeout = 5000 if vxi11 else 300
                        began = time.monotonic()
                        with self.assertRaises(pyvisa.errors.VisaIOError):
                            inst.query("FOO?")
                        if vxi11:
                            self.assertLess(time.monotonic() - began, 1.0, "the read waited")
                        inst.timeout = 2000
                        self.assertEqual(inst.query("SYST:ERR?").strip(), '-113,"Undefined header"')
                        if vxi11:
                            self.assertEqual(inst.query("SYST:ERR?").strip(), '-420,"Query UNTERMINATED"')
                            # A serial poll, and a device clear that drops an unread reply.
                            inst.write("*ESE 32;*SRE 32;FOO")
                            self.assertEqual(inst.read_stb(), 32 | 64 | 4)
                            inst.write("*CLS;FREQ?")
                            self.assertEqual(inst.read_stb(), 16)
                            inst.clear()
                            self.assertEqual(inst.read_stb(), 0)
                        self.assertEqual(inst.query("SYST:ERR?").strip(), '0,"No error"')
                    finally:
                        inst.close()
            rm.close()

            # Ended by SIGTERM, the program takes its registration back.
            self.assertEqual(run.stop(signal.SIGTERM), 0)
            self.assertEqual(registered_port(), 0)
            self.assertNotIn("VXI-11", self.stderr_text())
        finally:
            run.close()

    def test_a_lock_makes_other_links_wait_until_release_timeout_or_abort(self):
        # pyvisa-py's own VXI-11 and RPC clients, below its VISA layer, which never waits.
        port = free_port()
        run = Run(remote_ini(port))
        try:
            self.start(run, port)
            self.assertTrue(wait_for(lambda: registered_port() != 0, 10), self.stderr_text())
            holder, waiter = vxi11.CoreClient("127.0.0.1"), vxi11.CoreClient("127.0.0.1")
            error, held, abort_port, _ = holder.create_link(1, False, 0, "inst0")
            self.assertEqual(error, 0)
            error, other, _, _ = waiter.create_link(2, False, 0, "inst0")
            self.assertEqual(error, 0)
            self.assertEqual(holder.device_lock(held, 0, 0), 0)
            wait_lock = 1

            # Refused at once without waitlock; after the lock timeout with it.
            self.assertEqual(waiter.device_lock(other, 0, 0), 11)
            began = time.monotonic()
            self.assertEqual(waiter.device_lock(other, wait_lock, 300), 11)
            self.assertGreaterEqual(time.monotonic() - began, 0.29)

            def wait_in_thread(result):
                began = time.monotonic()
                result.append(waiter.device_lock(other, wait_lock, 3000))
                result.append(time.monotonic() - began)

            # Given up by the holder: the waiting call goes through.
            result = []
            thread = threading.Thread(target=wait_in_thread, args=(result,))
            thread.start()
            time.sleep(0.3)
            self.assertEqual(holder.device_unlock(held), 0)
            thread.join(5)
            self.assertEqual(result[0], 0)
            self.assertLess(result[1], 2.5)
            self.assertEqual(waiter.device_unlock(other), 0)

            # Ended by device_abort on the abort channel.
            self.assertEqual(holder.device_lock(held, 0, 0), 0)
            result = []
            thread = threading.Thread(target=wait_in_thread, args=(result,))
            thread.start()
            time.sleep(0.3)
            abort = rpc.RawTCPClient("127.0.0.1", 0x0607B0, 1, abort_port)
            packer, unpacker = vxi11.Vxi11Packer(), vxi11.Vxi11Unpacker("")
            abort.packer, abort.unpacker = packer, unpacker
            self.assertEqual(abort.make_call(1, other, packer.pack_device_link, unpacker.unpack_device_error), 0)
            thread.join(5)
            self.assertEqual(result[0], 23)
            self.assertLess(result[1], 2.5)
            abort.close()
            holder.close()
            waiter.close()
            self.assertEqual(run.stop(), 0)
            self.assertEqual(registered_port(), 0, self.stderr_text())
        finally:
            run.close()

    def test_a_registration_left_by_a_killed_program_is_replaced(self):
        port = free_port()
        run = Run(remote_ini(port))
        try:
            self.start(run, port)
            self.assertTrue(wait_for(lambda: registered_port() != 0, 10), self.stderr_text())
            run.stop(signal.SIGKILL)
            self.assertNotEqual(registered_port(), 0, "a killed program cannot take it back")

            self.start(run, port)
            self.assertTrue(wait_for(lambda: registered_port() != 0, 10), self.stderr_text())
            out = lxi("scpi", "-a", "127.0.0.1", "*IDN?")
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr + self.stderr_text())
            self.assertRegex(out.stdout.strip(), IDN)
            self.assertEqual(run.stop(), 0)
            self.assertEqual(registered_port(), 0)
        finally:
            run.close()

    def test_vxi11_zero_leaves_only_the_socket(self):
        port = free_port()
        run = Run(remote_ini(port, "VXI11=0\r\n"))
        try:
            self.start(run, port)
            time.sleep(0.5)
            self.assertEqual(registered_port(), 0)
            out = lxi("scpi", "-r", "-a", "127.0.0.1", "-p", str(port), "*IDN?")
            self.assertRegex(out.stdout.strip(), IDN)
            self.assertEqual(run.stop(), 0)
        finally:
            run.close()


if __name__ == "__main__":
    e2e_test.KESTRANE, e2e_test.SIM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
