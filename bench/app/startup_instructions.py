#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up work of Kestrane against a minimal Qt Widgets program, in instructions.

Start-up time on a machine that others use too varies from run to run by more than the
differences looked for. The instructions a program runs from its start until its main
window is mapped and viewable do not: each program runs under callgrind, and the moment
its window is viewable (polled with xwininfo) callgrind is told to write out its counts.
Sleeping costs no instructions, so the search's specified pauses count for nothing; the
X server's work and the kernel's are not counted either (startup_memory.py measures the
time that includes them).

Usage: startup_instructions.py <build folder> [runs, default 3] [kestrane executable]
"""
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_memory  # noqa: E402


def instructions(command, env, display, title, out):
    """Instructions (Ir) from the start of `command` until its window is viewable."""
    process = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}.%p"] + command,
                               env=dict(env, DISPLAY=display), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        startup_memory.wait_viewable(display, title, timeout=180)
        subprocess.run(["callgrind_control", "--dump", str(process.pid)], capture_output=True, check=True)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=120)
    # The first part written is the one asked for; the rest is the end of the run.
    dumps = sorted(glob.glob(f"{out}.{process.pid}.*"))
    if not dumps:
        raise RuntimeError(f"{command[0]}: callgrind wrote no counts: {process.stderr.read()}")
    with open(dumps[0]) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError(f"{dumps[0]}: no summary line")


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with startup_memory.display_and_instrument(build, "kestrane-instructions-") as (root, display, link):
        if len(sys.argv) > 3:
            program = os.path.abspath(sys.argv[3])
        else:
            program = os.path.join(root, "app/kestrane")
            shutil.copy(os.path.join(build, "src/shell/kestrane"), program)
        ini = startup_memory.regional(
            "[LAST]\nLAST_FREQUENCY=2000000\nFREQUENCY_ERROR=0.00000\nLAST_LEVEL=0.0\n\n"
            "[CAL_FACTORS]\nFCL_A=0.0073\nFCL_B=0.0905\nACL_A=43.52\nACL_B=2807.57\n\n") + f"[PORTS]\nCOM1={link}\n"
        env = startup_memory.program_environment(root)
        kestrane, baseline = [], []
        for run in range(runs):
            with open(os.path.join(root, "config/Kestrane.ini"), "w") as f:
                f.write(ini)
            baseline.append(instructions([os.path.join(build, "bench/app/baseline_window")], env, display,
                                         "Kestrane baseline", os.path.join(root, f"baseline{run}")))
            kestrane.append(instructions([program], env, display, "Morvane - Kestrane - Manual Control Program",
                                         os.path.join(root, f"kestrane{run}")))
        k, b = statistics.median(kestrane), statistics.median(baseline)
        print(f"instructions to main window: kestrane {k / 1e6:.1f} M ({min(kestrane) / 1e6:.1f}..{max(kestrane) / 1e6:.1f}), "
              f"baseline {b / 1e6:.1f} M ({min(baseline) / 1e6:.1f}..{max(baseline) / 1e6:.1f}), "
              f"ratio {k / b:.2f} x, median of {runs}")


if __name__ == "__main__":
    main()
