#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end runs of the Windows packages under Wine, on an X display.

    wine_e2e_test.py --com-folder DIR --sim kestrane-sim --zip Kestrane-<v>-win64.zip
                     --installer Kestrane-<v>-setup.exe [--screenshots DIR]

The program is the kestrane.exe of the zip, unpacked into a fresh folder with nothing else
on Wine's search path, so a DLL missing from the zip fails the run. It is driven only from
outside: the settings file in %APPDATA%\\Kestrane, the Linux simulated instrument behind
COM ports, clicks on the X display, a remote-control client on this machine, and WM_CLOSE,
which is what the window's close button sends.

$WINEPREFIX must map every COM1..COM16 to DIR/com1..com16 (scripts/windows does): a
simulator publishes its pseudo-terminal at DIR/comN, a port without one leads to no file.
Runs take the lock in DIR that tests/windows/run-under-wine takes, as they share the ports.
"""
import argparse
import contextlib
import fcntl
import importlib.machinery
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_test import (CAL_FACTORS, assert_replugged, assert_start_up_packets, log_lines,  # noqa: E402
                      programmed_and_polled, regional, remote_client, sim_packets, sim_text, wait_for)

TITLE = "Morvane - Kestrane - Manual Control Program"
OPTIONS = None


def load_runner():
    """tests/windows/run-under-wine, for its reading of the prefix's port map."""
    loader = importlib.machinery.SourceFileLoader("run_under_wine", os.path.join(HERE, "run-under-wine"))
    module = types.ModuleType("run_under_wine")
    loader.exec_module(module)
    return module


def wine_environment():
    env = dict(os.environ)
    # The program finds its DLLs beside itself or not at all.
    env.pop("WINEPATH", None)
    env.setdefault("WINEDEBUG", "-all")
    # No menu entries on the Linux desktop for the Start-menu entry the installer makes.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    return env


def wine(*args, **kwargs):
    return subprocess.run([os.environ.get("WINELOADER", "wine"), *args], env=wine_environment(),
                          capture_output=True, **kwargs)


def unix_path(windows_path):
    """The Linux path of a C: path of the prefix."""
    drive, rest = windows_path.split(":", 1)
    assert drive.upper() == "C", windows_path
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *rest.strip("\\").split("\\"))


def known_folder(variable):
    out = wine("cmd", "/c", f"echo %{variable}%", timeout=60).stdout.decode().strip()
    return unix_path(out)


def packets_without_polls(log_path):
    return [p for p in sim_packets(log_path) if p[1] != 0x53]


def x_window(title, seconds):
    """The X window id of the program's window with that title, once it is viewable."""
    found = []

    def viewable():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True).stdout.split()
        found[:] = out
        return bool(out)

    if not wait_for(viewable, seconds):
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
        raise AssertionError(f"no window {title!r} among:\n{tree}")
    return found[0]


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(name):
    if OPTIONS.screenshots:
        os.makedirs(OPTIONS.screenshots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(OPTIONS.screenshots, name)], check=False)


class WineRun:
    """One start of kestrane.exe from a folder with the settings file written first."""

    def __init__(self, folder, exe, appdata, ini_text):
        self.root = tempfile.mkdtemp(prefix="kestrane-wine-")
        self.folder = folder
        self.exe = exe
        self.settings = os.path.join(appdata, "Kestrane")
        self.ini_path = os.path.join(self.settings, "Kestrane.ini")
        self.log_path = os.path.join(folder, "Tavrel.log")
        shutil.rmtree(self.settings, ignore_errors=True)
        os.makedirs(self.settings)
        with open(self.ini_path, "wb") as f:
            f.write(ini_text.encode())
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        self.sims = []
        self.process = None

    def start_sim(self, port, *options):
        link = os.path.join(OPTIONS.com_folder, f"com{port}")
        log_path = os.path.join(self.root, f"com{port}-{len(self.sims)}.log")
        out = open(log_path, "w")
        sim = subprocess.Popen([OPTIONS.sim, "--link", link, *options], stdout=out, stderr=subprocess.STDOUT)
        self.sims.append((sim, out, link))
        assert wait_for(lambda: os.path.islink(link), 5), "simulator did not start"
        return log_path

    def start(self):
        self.process = subprocess.Popen([os.environ.get("WINELOADER", "wine"), self.exe], env=wine_environment(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log_lines(self):
        return log_lines(self.log_path)

    def ini_bytes(self):
        with open(self.ini_path, "rb") as f:
            return f.read()

    def close_window(self):
        """WM_CLOSE to the program's windows, as the close button sends; its exit code.
        Sent before the main window is up, it would meet only the splash."""
        wine("taskkill", "/im", os.path.basename(self.exe), timeout=60)
        return self.process.wait(timeout=30)

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for sim, out, link in self.sims:
            sim.terminate()
            sim.wait(timeout=5)
            out.close()
            if os.path.islink(link):
                os.remove(link)
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.settings, ignore_errors=True)


class UnpackedZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kestrane-zip-")
        with zipfile.ZipFile(OPTIONS.zip) as z:
            z.extractall(cls.folder)
        (top,) = os.listdir(cls.folder)
        cls.app = os.path.join(cls.folder, top)
        cls.exe = os.path.join(cls.app, "kestrane.exe")
        cls.appdata = known_folder("APPDATA")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_zip_holds_the_program_its_dlls_and_the_platform_plugin(self):
        with zipfile.ZipFile(OPTIONS.zip) as z:
            names = {n.split("/", 1)[1] for n in z.namelist()}
        for name in ("kestrane.exe", "platforms/qwindows.dll", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
                     "Qt6Network.dll"):
            self.assertIn(name, names)
        # Stripped: no debugging sections left in any executable file.
        for name in names:
            if name.endswith((".exe", ".dll")):
                headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", os.path.join(self.app, name)],
                                         capture_output=True, text=True).stdout
                self.assertNotIn(".debug_", headers, name)

    def test_no_instrument_shows_retry_cancel_and_closing_it_cancels(self):
        run = WineRun(self.app, self.exe, self.appdata, "[LAST]\r\nLAST_FREQUENCY=5000000\r\n" + CAL_FACTORS)
        try:
            before = run.ini_bytes()
            run.start()
            x_window("Startup: Cound not find hardware", 60)
            time.sleep(1)
            screenshot("retry-cancel.png")
            self.assertEqual(run.close_window(), 0)
            lines = run.log_lines()
            self.assertEqual(lines[1:], [b"Main():Did not find hardware on any port or address"], lines)
            self.assertEqual(run.ini_bytes(), before)
        finally:
            run.close()

    def test_start_click_remote_and_close(self):
        # COM1 holds a silent device, COM2 the instrument at address 1: the start-up packets
        # of the Linux runs, then a spin-button click up and down, the same change from a
        # remote client, and the window closed.
        port = 15811
        ini = ("; bench setup\r\n[LAST]\r\nLAST_FREQUENCY=123456789\r\n" + regional("FREQUENCY_ERROR=0.05\r\n") +
               "LAST_LEVEL=-5\r\n\r\n" + CAL_FACTORS +
               f"\r\n[REMOTE]\r\nENABLED=1\r\nPORT={port}\r\nBIND=127.0.0.1\r\n")
        run = WineRun(self.app, self.exe, self.appdata, ini)
        try:
            run.start_sim(1, "--silent")
            live = run.start_sim(2, "--address", "1")
            kept = run.ini_bytes()[run.ini_bytes().index(b"[CAL_FACTORS]"):]
            run.start()
            self.assertTrue(wait_for(lambda: b"Device Address:  1" in run.log_lines(), 60), run.log_lines())
            self.assertTrue(wait_for(lambda: any(p[1] == 0x53 for p in sim_packets(live)), 5))
            start_up = sim_packets(live)
            assert_start_up_packets(self, start_up)
            window = x_window(TITLE, 30)
            time.sleep(0.5)
            screenshot("main-window.png")

            # The upper and then the lower arrow of the 1 kHz digit's spin button.
            up, down = self.spin_arrows(window, 3)
            sent = len(packets_without_polls(live))
            subprocess.run(["xdotool", "mousemove", *up, "click", "1"], check=True)
            self.assertTrue(wait_for(lambda: len(packets_without_polls(live)) >= sent + 3, 5),
                            packets_without_polls(live)[sent:])
            step_up = packets_without_polls(live)[sent:]
            # PLL 0 and the tuning word for 123,457,789 Hz, PLL 1 unchanged and not sent,
            # the level for the new frequency.
            self.assertEqual([p[:3] for p in step_up], [[1, 0x50, 0], [1, 0x4E, 0x43], [1, 0x4C, 0]], step_up)
            self.assertNotEqual(step_up[:2], start_up[3:5])
            sent += 3
            subprocess.run(["xdotool", "mousemove", *down, "click", "1"], check=True)
            self.assertTrue(wait_for(lambda: len(packets_without_polls(live)) >= sent + 3, 5))
            # Back at the start's frequency: its packets exactly.
            self.assertEqual(packets_without_polls(live)[sent:], [start_up[3], start_up[4], start_up[7]])
            sent += 3

            # The change of the click from a client on this machine: the same bytes.
            client = remote_client(port, 20)
            self.assertIsNotNone(client, "the program does not listen")
            with client, client.makefile("rwb") as f:
                f.write(b"FREQ 123457789;*OPC?\n")
                f.flush()
                self.assertEqual(f.readline(), b"1\n")
                # Out on the line; the simulator logs them as it reads them.
                wait_for(lambda: len(packets_without_polls(live)) >= sent + 3, 5)
                self.assertEqual(packets_without_polls(live)[sent:], step_up)
                f.write(b"POW -7.45;*OPC?\nFREQ?;POW?\n")
                f.flush()
                self.assertEqual(f.readline(), b"1\n")
                self.assertEqual(f.readline(), b"123457789;-7.4\n")

            self.assertEqual(run.close_window(), 0)
            self.assertEqual(run.log_lines()[1:], [b"Connected to Com:  2", b"Device Address:  1",
                                                   b"Normal Termination"])
            self.assertEqual(run.ini_bytes(), regional("; bench setup\r\n[LAST]\r\nLAST_FREQUENCY=123457789\r\n"
                                                       "FREQUENCY_ERROR=0.05000\r\nLAST_LEVEL=-7.4\r\n\r\n").encode()
                             + kept)
        finally:
            run.close()

    def test_unplug_and_replug(self):
        # The instrument on COM1 hangs up after the start-up packets and two polls; a new
        # one appears on the same path, behind the same COM mapping, and is found again.
        ini = "[LAST]\r\nLAST_FREQUENCY=123456789\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + CAL_FACTORS
        run = WineRun(self.app, self.exe, self.appdata, ini)
        try:
            first = run.start_sim(1, "--hangup-after", "8")
            run.start()
            self.assertTrue(wait_for(lambda: "hung up" in sim_text(first), 60), sim_text(first))
            time.sleep(1.5)
            second = run.start_sim(1)
            self.assertTrue(wait_for(lambda: programmed_and_polled(sim_packets(second)), 5), sim_packets(second))
            assert_replugged(self, sim_packets(first), sim_packets(second), run.close_window, run.log_lines)
        finally:
            run.close()

    def spin_arrows(self, window, index):
        """Screen points of the middle of the upper and the lower arrow of a frequency spin
        button, from the window's client area (the X window, as no window manager adds a
        frame) and the layout in twips at Wine's 96 dots per inch, below the menu bar. Each
        arrow is 20 pixels high, so a menu bar a few pixels higher or lower still hits it."""
        x, y, width, height = geometry(window)
        twips = 1440 / 96
        digit_lefts = [5580, 5220, 4860, 4380, 4020, 3660, 3180, 2820, 2460]
        left = (120 + digit_lefts[index] + 375 / 2) / twips
        top = self.menu_bar_height + (120 + 1170) / twips
        arrow = 615 / twips / 2
        return ([str(round(x + left)), str(round(y + top + arrow / 2))],
                [str(round(x + left)), str(round(y + top + arrow * 1.5))])

    menu_bar_height = 20  # pixels, with the prefix's dialog face


class Installer(unittest.TestCase):
    def test_installs_runs_and_leaves_only_the_settings(self):
        local = known_folder("LOCALAPPDATA")
        appdata = known_folder("APPDATA")
        profile = os.path.dirname(os.path.dirname(appdata))
        temporary = os.path.relpath(known_folder("TEMP"), profile)
        before = files_under(profile, temporary)
        self.assertEqual(wine(OPTIONS.installer, "/S", timeout=120).returncode, 0)
        wine_idle()
        folder = os.path.join(local, "Programs", "Kestrane")
        exe = os.path.join(folder, "kestrane.exe")
        shortcut = os.path.join(appdata, "Microsoft", "Windows", "Start Menu", "Programs", "Kestrane.lnk")
        self.assertTrue(os.path.isfile(exe))
        self.assertTrue(os.path.isfile(os.path.join(folder, "platforms", "qwindows.dll")))
        self.assertTrue(os.path.isfile(shortcut))
        self.assertIn("Kestrane", uninstall_entries())

        run = WineRun(folder, exe, appdata, "[LAST]\r\nLAST_FREQUENCY=2000000\r\nFREQUENCY_ERROR=0\r\n"
                      "LAST_LEVEL=0\r\n" + CAL_FACTORS)
        try:
            run.start_sim(1)
            run.start()
            self.assertTrue(wait_for(lambda: b"Device Address:  0" in run.log_lines(), 60), run.log_lines())
            x_window(TITLE, 30)
            self.assertEqual(run.close_window(), 0)
            self.assertEqual(run.log_lines()[1:], [b"Connected to Com:  1", b"Device Address:  0",
                                                   b"Normal Termination"])
            self.assertIn(b"LAST_FREQUENCY=2000000\r\n", run.ini_bytes())

            self.assertEqual(wine(os.path.join(folder, "uninstall.exe"), "/S", timeout=120).returncode, 0)
            wine_idle()
            # The uninstaller runs on as a copy of itself and removes the folder last.
            if not wait_for(lambda: not os.path.exists(folder), 30):
                self.fail(f"left in {folder}: {os.listdir(folder)}")
            # What is left in the temporary folder is the uninstaller's copy of itself,
            # which Windows deletes at the next start.
            # The settings: Kestrane.ini and the program's own kestrane.json beside it.
            added = files_under(profile, temporary) - before
            settings = {os.path.relpath(os.path.join(run.settings, name), profile)
                        for name in ("Kestrane.ini", "kestrane.json")}
            self.assertLessEqual(added, settings)
            self.assertIn(os.path.relpath(run.ini_path, profile), added)
            self.assertNotIn("Kestrane", uninstall_entries())
            self.assertNotEqual(wine("reg", "query", r"HKCU\Software\Morvane", timeout=60).returncode, 0)
        finally:
            run.close()
            # A failed run leaves the prefix as it found it too.
            if os.path.exists(os.path.join(folder, "uninstall.exe")):
                wine(os.path.join(folder, "uninstall.exe"), "/S", timeout=120)
                wine_idle()


def files_under(folder, temporary):
    """Every file below folder, relative to it, but those in its temporary folder."""
    found = set()
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.relpath(os.path.join(root, name), folder)
            if not path.startswith(temporary + os.sep):
                found.add(path)
    return found


def uninstall_entries():
    out = wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall", timeout=60)
    return {line.rsplit("\\", 1)[-1].strip() for line in out.stdout.decode(errors="replace").splitlines()
            if "\\Uninstall\\" in line}


def wine_idle():
    """Waits until every process of the prefix has ended."""
    subprocess.run(["wineserver", "-w"], env=wine_environment(), timeout=120)


@contextlib.contextmanager
def com_ports(folder):
    """Makes sure that the prefix maps every COM1..COM16 into folder, else ends the program
    before any Windows program looks for a port; then holds the ports' lock, with no
    simulator left behind them, for the time of the block."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        sys.exit("WINEPREFIX is not set")
    mapped = load_runner().mapped_ports(prefix)
    for n in range(1, 17):
        if mapped.get(n) != os.path.join(folder, f"com{n}"):
            sys.exit(f"COM{n} is not mapped to {folder}/com{n} in {prefix}; "
                     "an unmapped port leads to this machine's serial ports (scripts/windows maps them)")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for n in range(1, 17):
            link = os.path.join(folder, f"com{n}")
            if os.path.islink(link):
                os.remove(link)
        yield


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--com-folder", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--screenshots")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.com_folder = os.path.abspath(OPTIONS.com_folder)
    with com_ports(OPTIONS.com_folder):
        result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
