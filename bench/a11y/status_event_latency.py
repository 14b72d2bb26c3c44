#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Time from a change on the instrument's line to the screen reader's event for it.

The instrument is pulled (its simulator ends, the line hangs up) and plugged back, again
and again; each time the script waits, as a screen reader listening on the accessibility
bus, for the status panel's name to change to "Connection: Disconnected..." and back to
"Connection: Connected...", and takes the time from the line's change to the event. The
program polls once a second, so a change waits up to one poll before the program can see
it.

Usage: dbus-run-session -- /usr/bin/python3 bench/a11y/status_event_latency.py BUILD [cycles]
"""
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "a11y"))
from atspi_rig import Events, Program, Session, wait_for  # noqa: E402

NAME_CHANGED = "object:property-change:accessible-name"


def main():
    build = sys.argv[1]
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    session = Session()
    program = None
    try:
        program = Program(session, os.path.join(build, "src/shell/kestrane"),
                          os.path.join(build, "tools/instrument-sim/kestrane-sim"))
        wait_for(lambda: program.find("PLL 0: Locked") is not None, 5)
        events = Events(NAME_CHANGED)
        lost, back = [], []
        for _ in range(cycles):
            start = time.monotonic()
            program.unplug()
            event = events.first(NAME_CHANGED, "Connection: Disconnected", start, seconds=10)
            if event is None:
                raise RuntimeError("no event for the unplug")
            lost.append(event[0] - start)
            start = time.monotonic()
            program.plug()
            event = events.first(NAME_CHANGED, "Connection: Connected", start, seconds=10)
            if event is None:
                raise RuntimeError("no event for the replug")
            back.append(event[0] - start)
            # The next cycle starts at another point of the poll.
            time.sleep(random.uniform(0.1, 1.1))
        events.close()
        for what, times in (("unplug to \"Disconnected\" event", lost), ("replug to \"Connected\" event", back)):
            print(f"{what}: median {statistics.median(times) * 1000:.0f} ms, "
                  f"max {max(times) * 1000:.0f} ms, min {min(times) * 1000:.0f} ms over {len(times)} cycles "
                  f"(poll interval 1000 ms)")
    finally:
        if program:
            program.close()
        session.close()


if __name__ == "__main__":
    main()
