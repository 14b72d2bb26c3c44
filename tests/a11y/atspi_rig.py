# SPDX-License-Identifier: GPL-3.0-or-later
"""The program as a screen reader meets it: the built kestrane binary on an X server of its
own (Xvfb), with the accessibility bus of a private session bus switched on as Orca
switches it on, against the simulated instrument on a pseudo-terminal; read and driven
through AT-SPI with pyatspi, the library screen readers use.

Run inside a private session bus: dbus-run-session -- /usr/bin/python3 <script>. The
session bus starts the accessibility bus (at-spi-bus-launcher) on first use.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import dbus
import pyatspi
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import waiting  # noqa: E402

CAL_FACTORS = ("[CAL_FACTORS]\r\nFCL_A=0.0073\r\nFCL_B=0.0905\r\nACL_A=43.52\r\nACL_B=2807.57\r\n")


def regional(text):
    """The text with its decimal points written as the user's regional settings write them."""
    import locale
    locale.setlocale(locale.LC_NUMERIC, "")
    separator = locale.localeconv()["decimal_point"]
    locale.setlocale(locale.LC_NUMERIC, "C")
    return text.replace(".", separator)


def pump(seconds=0.0):
    """Runs the events that have come in (AT-SPI events among them), for at least `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.005)


def wait_for(predicate, seconds):
    """The shared wait_for, with the AT-SPI events that have come in run before each question."""
    return waiting.wait_for(predicate, seconds, step=0.02, between=pump)


def _accepts(number):
    """Whether the X server of display :number takes a connection on a local socket, the
    abstract one or the file, as Xlib tries them."""
    for address in (f"\0/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{number}"):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(address)
                return True
            except OSError:
                pass
    return False


class Session:
    """Xvfb and accessibility switched on, for the whole run of a script."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestrane-atspi-")
        os.chmod(self.root, 0o700)
        # The accessibility bus puts its socket under the runtime folder.
        os.environ["XDG_RUNTIME_DIR"] = self.root
        # Xvfb says its display number once it listens; a server that cannot be reached there
        # is replaced by a new one.
        for _ in range(3):
            number = self._start_xvfb()
            if waiting.wait_for(lambda: _accepts(number), 5, step=0.05):
                break
            self.xvfb.kill()
            self.xvfb.wait(timeout=10)
        else:
            raise RuntimeError("Xvfb could not be reached on the display it chose")
        os.environ["DISPLAY"] = ":" + number
        bus = dbus.SessionBus()
        # The accessibility bus is started by the session bus: it must see this display
        # and runtime folder, or sessions running side by side share one socket.
        dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                       "org.freedesktop.DBus").UpdateActivationEnvironment(
            {"DISPLAY": os.environ["DISPLAY"], "XDG_RUNTIME_DIR": self.root})
        # As a screen reader does when it starts.
        status = dbus.Interface(bus.get_object("org.a11y.Bus", "/org/a11y/bus"), "org.freedesktop.DBus.Properties")
        status.Set("org.a11y.Status", "ScreenReaderEnabled", dbus.Boolean(True))
        self.a11y_address = str(dbus.Interface(bus.get_object("org.a11y.Bus", "/org/a11y/bus"),
                                               "org.a11y.Bus").GetAddress())

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        # -noreset: an X server resets each time its last client leaves, and a connection made
        # meanwhile is refused ("could not connect to display"); the programs of a run come
        # and go one after the other.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        return number.decode().strip()

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """One run of kestrane against kestrane-sim on COM1, with its own folders."""

    def __init__(self, session, kestrane, sim, frequency=123456789, level="-7.5"):
        self.session, self.sim = session, sim
        self.root = tempfile.mkdtemp(prefix="run-", dir=session.root)
        self.link = os.path.join(self.root, "instrument")
        config = os.path.join(self.root, "config")
        app = os.path.join(self.root, "app")
        os.makedirs(config)
        os.makedirs(app)
        shutil.copy(kestrane, os.path.join(app, "kestrane"))
        others = "".join(f"COM{n}=\r\n" for n in range(2, 17))
        with open(os.path.join(config, "Kestrane.ini"), "w", newline="") as f:
            f.write(regional(f"[LAST]\r\nLAST_FREQUENCY={frequency}\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL={level}\r\n" +
                             CAL_FACTORS) + f"[PORTS]\r\nCOM1={self.link}\r\n" + others)
        self.sims = []
        self.plug()
        env = dict(os.environ, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb")
        self.errors = os.path.join(self.root, "stderr.txt")
        with open(self.errors, "w") as errors:
            self.process = subprocess.Popen([os.path.join(app, "kestrane")], env=env,
                                            stdout=subprocess.DEVNULL, stderr=errors)
        self.app = None
        if not wait_for(self._found, 60):
            with open(self.errors) as errors:
                said = errors.read()[-2000:]
            # The caller never gets this run to close: its program and simulator end here.
            self.close()
            raise RuntimeError(f"the program did not appear on the accessibility bus (exit {self.process.poll()}, "
                               f"stderr: {said!r}, log: {self._log()!r})")
        self.bus_name = self.app.get_bus_name() if hasattr(self.app, "get_bus_name") else self.app.app.bus_name

    def _log(self):
        try:
            with open(os.path.join(self.root, "app", "Tavrel.log"), "rb") as f:
                return f.read()[-500:]
        except OSError:
            return None

    def _found(self):
        # The desktop may still list a program of an earlier run for a moment: this run's
        # is the one with this process.
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != self.process.pid or app.childCount == 0:
                    continue
            except Exception:
                continue
            self.app = app
            return self.find("PLL 0", prefix=True) is not None
        return False

    # ---- the instrument ----

    def plug(self, *options):
        log = os.path.join(self.root, f"sim{len(self.sims)}.log")
        out = open(log, "w")
        sim = subprocess.Popen([self.sim, "--link", self.link, *options], stdout=out, stderr=subprocess.STDOUT)
        self.sims.append((sim, out, log))
        if not wait_for(lambda: os.path.exists(self.link), 5):
            raise RuntimeError("simulator did not start")

    def unplug(self):
        """The instrument's line goes away, as when its USB adapter is pulled."""
        sim, out, _ = self.sims[-1]
        sim.terminate()
        sim.wait(timeout=5)
        out.close()
        wait_for(lambda: not os.path.exists(self.link), 5)

    def sim_lines(self):
        with open(self.sims[-1][2]) as f:
            return [line for line in f if line.startswith("rx ")]

    # ---- the accessible tree ----

    def windows(self):
        return [w for w in self.app if w is not None]

    def all(self):
        found = []

        def walk(node):
            found.append(node)
            for child in node:
                if child is not None:
                    walk(child)
        for window in self.windows():
            walk(window)
        return found

    def find(self, name, prefix=False, role=None):
        for node in self.all():
            if (node.name.startswith(name) if prefix else node.name == name) and (role is None or
                                                                                  node.getRole() == role):
                return node
        return None

    def window(self, title):
        """The shown window of that title. A dialog once shown stays in the tree while hidden."""
        return next((w for w in self.windows() if w.name == title and
                     w.getState().contains(pyatspi.STATE_SHOWING)), None)

    def dbus_object(self, node):
        return dbus.bus.BusConnection(self.session.a11y_address).get_object(self.bus_name, node.path)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for sim, out, _ in self.sims:
            if sim.poll() is None:
                sim.terminate()
                sim.wait(timeout=5)
            out.close()
        # The program's serial-port lock file, named after the device path.
        for name in os.listdir("/run/lock") if os.path.isdir("/run/lock") else []:
            if name.startswith("LCK.." + self.root.replace("/", "_")):
                try:
                    os.remove(os.path.join("/run/lock", name))
                except OSError:
                    pass


class Events:
    """AT-SPI events of the kinds given, with the time each arrived (monotonic seconds)."""

    def __init__(self, *kinds):
        self.kinds = kinds
        self.seen = []
        pyatspi.Registry.registerEventListener(self._record, *kinds)
        pump(0.2)

    def _record(self, event):
        try:
            name = event.source.name
        except Exception:
            name = None
        self.seen.append((time.monotonic(), event.type, name, event.detail1))

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._record, *self.kinds)

    def first(self, kind, name_prefix, after=0.0, seconds=5):
        """The first event of `kind` whose object's name begins with `name_prefix`, at or after `after`."""
        def match():
            return next((e for e in self.seen if e[1].startswith(kind) and e[2] is not None and
                         e[2].startswith(name_prefix) and e[0] >= after), None)
        wait_for(lambda: match() is not None, seconds)
        return match()
