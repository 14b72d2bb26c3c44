#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time and peak memory of Kestrane against a minimal Qt Widgets program.

Both run under the same Xvfb server, one after the other, several times. Start-up time
is from the process start until its main window is mapped and viewable (polled with
xwininfo every few milliseconds); for Kestrane the 0.75 s of pauses that the search
keeps on purpose are taken off. Peak memory is the resident high-water mark (VmHWM) of
the running program with its main window up.

Usage: startup_memory.py <build folder> [runs, default 5] [kestrane executable]
The build folder gives the baseline and the simulator; Kestrane is a copy of the built
executable in a fresh folder, or the given executable run where it is (an installed one).
"""
import contextlib
import locale
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fakes"))
from waiting import wait_for  # noqa: E402

PAUSES = 0.75


def wait_viewable(display, title, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xwininfo", "-display", display, "-name", title],
                             capture_output=True, text=True).stdout
        if "IsViewable" in out:
            return time.monotonic()
        time.sleep(0.003)
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True).stdout
    raise RuntimeError(f"window {title!r} did not appear; windows:\n{tree}")


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def measure(command, env, display, title):
    start = time.monotonic()
    process = subprocess.Popen(command, env=dict(env, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        shown = wait_viewable(display, title)
    except RuntimeError:
        process.kill()
        raise RuntimeError(f"{command[0]} exited with {process.wait()}: {process.stderr.read()}")
    time.sleep(0.5)  # let it settle before reading its memory
    peak = peak_kib(process.pid)
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=10)
    return shown - start, peak


@contextlib.contextmanager
def display_and_instrument(build, prefix):
    """A fresh folder holding config/ and app/, an Xvfb display, and the simulated instrument
    published at <folder>/tty; yields (folder, display, tty) and removes all three after."""
    root = tempfile.mkdtemp(prefix=prefix)
    number = next(n for n in range(150, 250) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    display = f":{number}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sim = None
    try:
        wait_for(lambda: subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0,
                 10, step=0.1)
        link = os.path.join(root, "tty")
        sim = subprocess.Popen([os.path.join(build, "tools/instrument-sim/kestrane-sim"), "--link", link],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(link), 10):
            raise RuntimeError("the simulated instrument did not start")
        os.makedirs(os.path.join(root, "config"))
        os.makedirs(os.path.join(root, "app"))
        yield root, display, link
    finally:
        if sim:
            sim.terminate()
        xvfb.terminate()
        shutil.rmtree(root, ignore_errors=True)


def regional(numbers_text):
    """The text with its decimal points written as the user's decimal separator, as the
    program reads the settings file."""
    locale.setlocale(locale.LC_NUMERIC, "")
    return numbers_text.replace(".", locale.localeconv()["decimal_point"])


def program_environment(root):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, "config"))
    env.pop("QT_QPA_PLATFORM", None)
    return env


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with display_and_instrument(build, "kestrane-startup-") as (root, display, link):
        if len(sys.argv) > 3:
            program = os.path.abspath(sys.argv[3])
        else:
            program = os.path.join(root, "app/kestrane")
            shutil.copy(os.path.join(build, "src/shell/kestrane"), program)
        ini = regional("[LAST]\nLAST_FREQUENCY=2000000\nFREQUENCY_ERROR=0.00000\nLAST_LEVEL=0.0\n\n"
                       "[CAL_FACTORS]\nFCL_A=0.0073\nFCL_B=0.0905\nACL_A=43.52\nACL_B=2807.57\n\n")
        ini += f"[PORTS]\nCOM1={link}\n"
        env = program_environment(root)
        kestrane, baseline = [], []
        for _ in range(runs):
            with open(os.path.join(root, "config/Kestrane.ini"), "w") as f:
                f.write(ini)
            baseline.append(measure([os.path.join(build, "bench/app/baseline_window")], env, display,
                                    "Kestrane baseline"))
            kestrane.append(measure([program], env, display,
                                    "Morvane - Kestrane - Manual Control Program"))
        k_time = statistics.median(t for t, _ in kestrane) - PAUSES
        b_time = statistics.median(t for t, _ in baseline)
        k_mem = statistics.median(m for _, m in kestrane)
        b_mem = statistics.median(m for _, m in baseline)
        print(f"start to main window: kestrane {k_time * 1000:.0f} ms (after taking off {PAUSES} s of pauses), "
              f"baseline {b_time * 1000:.0f} ms, ratio {k_time / b_time:.2f} x (goal <= 1.5 x), median of {runs}")
        print(f"peak memory (VmHWM): kestrane {k_mem / 1024:.1f} MiB, baseline {b_mem / 1024:.1f} MiB, "
              f"ratio {k_mem / b_mem:.2f} x (goal <= 1.3 x)")


if __name__ == "__main__":
    main()
