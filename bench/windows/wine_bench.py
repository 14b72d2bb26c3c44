#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows build under Wine, measured side by side with a baseline in the same run.

    wine_bench.py startup --zip Kestrane-<v>-win64.zip --qt <cross-built Qt prefix>
                          --sim kestrane-sim --com-folder DIR [--runs 7]
    wine_bench.py sweep   --zip Kestrane-<v>-win64.zip --linux build/src/shell/kestrane
                          --sim kestrane-sim --com-folder DIR [--runs 3] [--steps 101]

startup: from the start of the Wine process until the window is mapped and viewable,
kestrane.exe (its main window, the instrument found on COM1; the 0.75 s of pauses its search
keeps on purpose taken off) against the smallest Qt Widgets program (bench/app/
baseline_window.cpp, cross-built here against that Qt, run from the same folder, so with the
same DLLs), one after
the other, several times; medians. The wineserver is kept running throughout, so neither
pays for its start.

sweep: the time per frequency step of a remote-control sweep (examples/sweep.py: FREQ f;*OPC?
from a client on this machine) of kestrane.exe under Wine against kestrane-sim behind COM1,
and of the Linux build against the same kind of pseudo-terminal; medians of the runs' medians.

$WINEPREFIX must map COM1..COM16 into DIR (scripts/windows does); DISPLAY is the X display.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))
sys.path.insert(0, os.path.join(ROOT, "bench", "app"))
import wine_e2e_test as wine_e2e  # noqa: E402
from startup_memory import PAUSES, wait_viewable  # noqa: E402

TITLE = wine_e2e.TITLE
PORT = 15841
INI = ("[LAST]\r\nLAST_FREQUENCY=100000000\r\nFREQUENCY_ERROR=0\r\nLAST_LEVEL=0\r\n" + wine_e2e.CAL_FACTORS +
       f"[REMOTE]\r\nENABLED=1\r\nPORT={PORT}\r\nBIND=127.0.0.1\r\n")


def unpack(zip_path, into):
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(into)
    (top,) = os.listdir(into)
    return os.path.join(into, top)


def wine_process(exe):
    return subprocess.Popen([os.environ.get("WINELOADER", "wine"), exe], env=wine_e2e.wine_environment(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def close(process, exe):
    wine_e2e.wine("taskkill", "/im", os.path.basename(exe), timeout=60)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def build_baseline(qt, target):
    """The minimal Qt Widgets program for Windows, as kestrane.exe is built: a program with
    windows (no console) whose WinMain comes from Qt's entry-point library."""
    includes = [f"-I{qt}/include"] + [f"-I{qt}/include/Qt{m}" for m in ("Core", "Gui", "Widgets")]
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++17", "-O2", "-w", "-DUNICODE", "-D_UNICODE", "-DQT_NO_DEBUG",
                    *includes, os.path.join(ROOT, "bench", "app", "baseline_window.cpp"), "-o", target, "-mwindows",
                    f"-L{qt}/lib", "-lQt6EntryPoint", "-lQt6Widgets", "-lQt6Gui", "-lQt6Core", "-lshell32"],
                   check=True)


def startup(options, folder, appdata):
    baseline = os.path.join(folder, "baseline_window.exe")
    build_baseline(options.qt, baseline)
    exe = os.path.join(folder, "kestrane.exe")
    run = wine_e2e.WineRun(folder, exe, appdata, INI)
    display = os.environ["DISPLAY"]
    try:
        run.start_sim(1)
        kestrane, plain = [], []
        for n in range(options.runs + 1):  # the first round warms the file cache, not counted
            for command, title, times in ((baseline, "Kestrane baseline", plain), (exe, TITLE, kestrane)):
                begin = time.monotonic()
                process = wine_process(command)
                shown = wait_viewable(display, title, timeout=60)
                close(process, command)
                if n > 0:
                    times.append(shown - begin)
        k = statistics.median(kestrane)
        b = statistics.median(plain)
        print(f"start to window under Wine: kestrane.exe {k * 1000:.0f} ms, "
              f"{(k - PAUSES) * 1000:.0f} ms without its {PAUSES} s of pauses; baseline_window.exe {b * 1000:.0f} ms; "
              f"ratio {(k - PAUSES) / b:.2f} x ({k / b:.2f} x with the pauses), median of {options.runs}")
        print("  kestrane.exe: " + " ".join(f"{t * 1000:.0f}" for t in kestrane) + " ms")
        print("  baseline:     " + " ".join(f"{t * 1000:.0f}" for t in plain) + " ms")
    finally:
        run.close()


def sweep_median(steps):
    """Runs examples/sweep.py against the program listening on PORT; its median step in ms."""
    client = wine_e2e.remote_client(PORT, 60)
    assert client is not None, "the program does not listen"
    client.close()
    stop = 100e6 + (steps - 1) * 10e3
    out = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "sweep.py"), "127.0.0.1", str(PORT),
                          "100e6", str(stop), "10e3"], capture_output=True, text=True, timeout=600, check=True).stdout
    return float(re.search(r"median ([0-9.]+) ms", out).group(1))


def sweep(options, folder, appdata):
    exe = os.path.join(folder, "kestrane.exe")
    windows, linux = [], []
    for _ in range(options.runs):
        run = wine_e2e.WineRun(folder, exe, appdata, INI)
        try:
            run.start_sim(1)
            run.start()
            windows.append(sweep_median(options.steps))
            close(run.process, exe)
        finally:
            run.close()

        root = tempfile.mkdtemp(prefix="kestrane-sweep-")
        sim = None
        try:
            link = os.path.join(root, "tty")
            sim = subprocess.Popen([options.sim, "--link", link], stdout=subprocess.DEVNULL)
            assert wine_e2e.wait_for(lambda: os.path.exists(link), 5)
            os.makedirs(os.path.join(root, "config"))
            with open(os.path.join(root, "config", "Kestrane.ini"), "w") as f:
                f.write(INI + f"[PORTS]\r\nCOM1={link}\r\n" + "".join(f"COM{n}=\r\n" for n in range(2, 17)))
            program = subprocess.Popen([options.linux], env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, "config")),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                linux.append(sweep_median(options.steps))
            finally:
                program.terminate()
                program.wait(timeout=30)
        finally:
            if sim:
                sim.terminate()
                sim.wait()
            shutil.rmtree(root, ignore_errors=True)
    w = statistics.median(windows)
    n = statistics.median(linux)
    print(f"time per frequency step (FREQ f;*OPC?, {options.steps} steps of 10 kHz): kestrane.exe under Wine "
          f"{w:.3f} ms, Linux kestrane {n:.3f} ms, ratio {w / n:.2f} x, median of {options.runs} runs' medians")
    print("  under Wine: " + " ".join(f"{t:.3f}" for t in windows) + " ms")
    print("  Linux:      " + " ".join(f"{t:.3f}" for t in linux) + " ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["startup", "sweep"])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--com-folder", required=True)
    parser.add_argument("--qt")
    parser.add_argument("--linux")
    parser.add_argument("--runs", type=int)
    parser.add_argument("--steps", type=int, default=101)
    options = parser.parse_args()
    options.com_folder = os.path.abspath(options.com_folder)
    wine_e2e.OPTIONS = options
    options.screenshots = None
    folder = tempfile.mkdtemp(prefix="kestrane-wine-bench-")
    with wine_e2e.com_ports(options.com_folder):
        app = unpack(options.zip, folder)
        appdata = wine_e2e.known_folder("APPDATA")
        subprocess.run(["wineserver", "-p"], env=wine_e2e.wine_environment(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if options.what == "startup":
                options.runs = options.runs or 7
                startup(options, app, appdata)
            else:
                options.runs = options.runs or 3
                sweep(options, app, appdata)
        finally:
            # The kept server of this prefix ends; nothing of the runs is left in it.
            subprocess.run(["wineserver", "-k"], env=wine_e2e.wine_environment())
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
