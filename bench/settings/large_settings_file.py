#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Start-up time and peak memory of Kestrane with a large settings file.

Three settings files: a normal one, the same with 10 MB of blank lines inside [LAST], and
the same with 10 MB of comment lines there. Each is measured as bench/app/startup_memory.py
measures a start (under Xvfb, against the simulated instrument, from the start until the main
window is viewable, less the 0.75 s of pauses that the search keeps on purpose; peak memory
= VmHWM), runs interleaved. Reported: each large file against the normal one, as extra time
and extra memory, and the extra memory as a multiple of the file's size. Then build/bench/settings/settings_bench:
one plain read of each file, one load by the INI component (read and index), and the 23
look-ups of a start-up through a fresh component.

Usage: large_settings_file.py <build folder> [runs, default 5]
"""
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("startup_memory", os.path.join(HERE, "../app/startup_memory.py"))
startup_memory = importlib.util.module_from_spec(found)
found.loader.exec_module(startup_memory)
# An older build may take far longer than usual to show its window with these files.
startup_memory.wait_viewable.__defaults__ = (120,)

PADDING = 10 * 1024 * 1024
TITLE = "Morvane - Kestrane - Manual Control Program"


def settings_text(link, padding):
    return (startup_memory.regional("[LAST]\nLAST_FREQUENCY=2000000\nFREQUENCY_ERROR=0.00000\nLAST_LEVEL=0.0\n") +
            padding +
            startup_memory.regional("\n[CAL_FACTORS]\nFCL_A=0.0073\nFCL_B=0.0905\nACL_A=43.52\nACL_B=2807.57\n\n") +
            f"[PORTS]\nCOM1={link}\n")


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with startup_memory.display_and_instrument(build, "kestrane-large-ini-") as (root, display, link):
        shutil.copy(os.path.join(build, "src/shell/kestrane"), os.path.join(root, "app/kestrane"))
        comment = "; a comment line of sixty-four bytes ............................\n"
        files = {
            "normal": settings_text(link, ""),
            "10 MB of blank lines": settings_text(link, "\n" * PADDING),
            "10 MB of comment lines": settings_text(link, comment * (PADDING // len(comment))),
        }
        env = startup_memory.program_environment(root)
        results = {name: [] for name in files}
        for _ in range(runs):
            for name, text in files.items():
                with open(os.path.join(root, "config/Kestrane.ini"), "w") as f:
                    f.write(text)
                results[name].append(startup_memory.measure([os.path.join(root, "app/kestrane")], env, display,
                                                            TITLE))
        base_time = statistics.median(t for t, _ in results["normal"]) - startup_memory.PAUSES
        base_mem = statistics.median(m for _, m in results["normal"])
        print(f"normal file: start to main window {base_time * 1000:.0f} ms (0.75 s of pauses taken off), "
              f"peak memory {base_mem / 1024:.1f} MiB; median of {runs}")
        for name in list(files)[1:]:
            size_mib = len(files[name]) / 2**20
            t = statistics.median(t for t, _ in results[name]) - startup_memory.PAUSES
            m = statistics.median(m for _, m in results[name])
            print(f"{name} ({size_mib:.1f} MiB): {t * 1000:.0f} ms = {t / base_time:.2f} x the normal start "
                  f"(+{(t - base_time) * 1000:.0f} ms), peak {m / 1024:.1f} MiB = +{(m - base_mem) / 1024:.1f} MiB "
                  f"= {(m - base_mem) / 1024 / size_mib:.2f} x the file's size")
        settings_bench = os.path.join(build, "bench/settings/settings_bench")
        if not os.path.exists(settings_bench):  # a build of an older version, measured for comparison
            return
        bench = subprocess.run([settings_bench, "--benchmark_format=json"],
                               capture_output=True, text=True, check=True)
        times = {(b["name"].split("/")[0], b["label"]): b["real_time"] for b in json.loads(bench.stdout)["benchmarks"]}
        for label in ("normal", "10MB_blank_lines", "10MB_comment_lines"):
            once = times[("BM_ReadFileOnce", label)]
            load, lookups = times[("BM_LoadOnce", label)], times[("BM_StartupLookups", label)]
            print(f"{label}: one plain read {once:.2f} ms; the component's one load (read and index) "
                  f"{load:.2f} ms = {load / once:.2f} x; start-up's 23 look-ups {lookups:.2f} ms = {lookups / once:.2f} x")


if __name__ == "__main__":
    main()
