# SPDX-License-Identifier: GPL-3.0-or-later
"""Waiting for something outside the script (a program, a simulator, a file) to happen.

Scripts import it after putting this folder on their path:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
"""
import time


def wait_for(predicate, seconds, step=0.05, between=None):
    """The first true value of predicate(), asked every `step` seconds for at most
    `seconds` and once more at the end; else its last (false) value. `between`, when
    given, runs before each question (an event loop that must run for the answer to
    change)."""
    deadline = time.monotonic() + seconds
    while True:
        if between:
            between()
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(min(step, max(0.0, deadline - time.monotonic())))
