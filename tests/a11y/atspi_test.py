#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The built program read and driven as a screen reader does, through AT-SPI (see atspi_rig).

Usage: dbus-run-session -- /usr/bin/python3 atspi_test.py <kestrane binary> <kestrane-sim binary> [test names]
Each test is best run alone in its session (as the suite does): the accessibility
registry of one session stops listing new programs after a few have come and gone.
"""
import os
import sys
import time
import unittest

import dbus
import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_rig import Events, Program, Session, pump, regional, wait_for  # noqa: E402

KESTRANE = SIM = None
SESSION = None

MAIN_TITLE = "Morvane - Kestrane - Manual Control Program"


def value_of(node):
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def states(node):
    return set(node.getState().getStates())


def output_hz(line):
    return float(line.split("| output ")[1].split(" Hz")[0])


class ScreenReader(unittest.TestCase):
    def setUp(self):
        self.program = Program(SESSION, KESTRANE, SIM)
        # The first poll has filled the status panels.
        self.assertTrue(wait_for(lambda: self.program.find("PLL 0: Locked") is not None, 5))

    def tearDown(self):
        self.program.close()

    def test_each_control_reads_its_name_role_and_value(self):
        p = self.program
        rows = [
            # name, role, value (None: no value), states it must have
            ("Frequency, 100 MHz digit", pyatspi.ROLE_SPIN_BUTTON, 1, {pyatspi.STATE_FOCUSABLE}),
            ("Frequency, 1 Hz digit", pyatspi.ROLE_SPIN_BUTTON, 9, {pyatspi.STATE_FOCUSABLE}),
            ("Level, 1 dB digit, minus", pyatspi.ROLE_SPIN_BUTTON, 7, {pyatspi.STATE_FOCUSABLE}),
            ("Frequency, 100 MHz digit, up", pyatspi.ROLE_PUSH_BUTTON, None, set()),
            ("Connection: Connected: Com 1:0", pyatspi.ROLE_LABEL, None, {pyatspi.STATE_SHOWING}),
            ("PLL 0: Locked", pyatspi.ROLE_LABEL, None, {pyatspi.STATE_SHOWING}),
            ("PLL 1: Locked", pyatspi.ROLE_LABEL, None, {pyatspi.STATE_SHOWING}),
            ("Leveling: Leveled", pyatspi.ROLE_LABEL, None, {pyatspi.STATE_SHOWING}),
            ("Spur Avoidance", pyatspi.ROLE_CHECK_MENU_ITEM, None, {pyatspi.STATE_CHECKABLE, pyatspi.STATE_CHECKED}),
            ("Quiet Mode", pyatspi.ROLE_CHECK_MENU_ITEM, None, {pyatspi.STATE_CHECKABLE}),
            ("Remote Control", pyatspi.ROLE_CHECK_MENU_ITEM, None, {pyatspi.STATE_CHECKABLE}),
            ("Go to calibration screen...", pyatspi.ROLE_MENU_ITEM, None, set()),
            ("Sweep...", pyatspi.ROLE_MENU_ITEM, None, set()),
            ("Offsets and Limit...", pyatspi.ROLE_MENU_ITEM, None, set()),
            ("Snap Typed Frequencies to Step", pyatspi.ROLE_CHECK_MENU_ITEM, None, {pyatspi.STATE_CHECKABLE}),
            ("Save Current Settings As...", pyatspi.ROLE_MENU_ITEM, None, set()),
            ("About", pyatspi.ROLE_MENU_ITEM, None, set()),
        ]
        for name, role, value, must in rows:
            with self.subTest(name=name):
                node = p.find(name, role=role)
                self.assertIsNotNone(node, [(n.name, n.getRoleName()) for n in p.all()])
                if value is not None:
                    self.assertEqual(value_of(node), value)
                self.assertLessEqual(must, states(node))
        self.assertNotIn(pyatspi.STATE_CHECKED, states(p.find("Quiet Mode")))
        frequency = p.find("Frequency", role=pyatspi.ROLE_PANEL)
        self.assertEqual(value_of(frequency), 123456789)
        self.assertEqual(frequency.description, "123,456,789 Hz")
        level = p.find("Level", role=pyatspi.ROLE_LABEL)
        self.assertEqual(value_of(level), -7.5)
        # The level in the other units as well, as its tooltip gives them, on the level
        # and on each of its digits.
        self.assertEqual(level.description, regional("minus 7.5 dBm, 99.5 dBuV, 94.3 mV"))
        for digit in level:
            with self.subTest(digit=digit.name):
                self.assertTrue(digit.description.endswith(regional("\n-7.5 dBm = 99.5 dBuV, 94.3 mV")),
                                digit.description)
        # Digits as they are read, most significant first; no commas, units or labels
        # hidden under the digits.
        self.assertEqual([d.name for d in frequency], [f"Frequency, {w} digit" for w in (
            "100 MHz", "10 MHz", "1 MHz", "100 kHz", "10 kHz", "1 kHz", "100 Hz", "10 Hz", "1 Hz")])
        self.assertEqual([d.name for d in level], [regional(f"Level, {w} dB digit, minus") for w in ("10", "1", "0.1")])
        frame = p.find("Manual Control", role=pyatspi.ROLE_PANEL)
        self.assertEqual([c.name for c in frame][:3], ["Frequency", "Frequency", "Frequency, 100 MHz digit, spin button"])
        names = [n.name for n in p.all()]
        for noise in (",", "Hz", "dBm", "1", "9", ""):
            self.assertNotIn(noise, [n.name for n in frame], noise)
        self.assertNotIn(",", names)

    def test_status_reads_disconnected_after_an_unplug_and_connected_after_the_replug(self):
        p = self.program
        events = Events("object:property-change:accessible-name")
        try:
            unplugged = time.monotonic()
            p.unplug()
            lost = events.first("object:property-change:accessible-name", "Connection: Disconnected", unplugged)
            self.assertIsNotNone(lost, events.seen)
            self.assertIsNotNone(p.find("Connection: Disconnected: Com 1:0", role=pyatspi.ROLE_LABEL))
            # The status query fails while the instrument is gone: nothing is locked.
            self.assertTrue(wait_for(lambda: p.find("PLL 0: unLocked") is not None, 3))
            # Back, with its first PLL unlocked.
            plugged = time.monotonic()
            p.plug("--lock-flags", "2")
            back = events.first("object:property-change:accessible-name", "Connection: Connected", plugged)
            self.assertIsNotNone(back, events.seen)
            # Only what changed is told: PLL 0 stays unlocked.
            self.assertIsNotNone(events.first("object:property-change:accessible-name", "PLL 1: Locked", plugged))
            self.assertIsNotNone(events.first("object:property-change:accessible-name", "Leveling: Leveled", plugged))
            self.assertIsNone(events.first("object:property-change:accessible-name", "PLL 0", plugged, seconds=0))
            self.assertIsNotNone(p.find("PLL 0: unLocked", role=pyatspi.ROLE_LABEL))
            self.assertIsNotNone(p.find("Connection: Connected: Com 1:0", role=pyatspi.ROLE_LABEL))
        finally:
            events.close()

    def test_setting_values_through_the_value_interface_programs_the_instrument(self):
        p = self.program
        frequency = p.find("Frequency", role=pyatspi.ROLE_PANEL)
        before = len(p.sim_lines())
        events = Events("object:property-change:accessible-value", "object:property-change:accessible-description")
        try:
            frequency.queryValue().currentValue = 145500000
            self.assertTrue(wait_for(lambda: any(" level count=" in line for line in p.sim_lines()[before:]), 5))
            sent = [line for line in p.sim_lines()[before:] if " 53 " not in line[:9]]
            # PLL 0, the NCO word, then the level for the new frequency.
            self.assertEqual([line.split()[2] for line in sent], ["50", "4E", "4C"], sent)
            self.assertAlmostEqual(output_hz(sent[-1]), 145500000, delta=0.5)
            self.assertIsNotNone(events.first("object:property-change:accessible-value", "Frequency"), events.seen)
            self.assertIsNotNone(events.first("object:property-change:accessible-description", "Frequency"))
            self.assertEqual(value_of(frequency), 145500000)
            self.assertEqual(frequency.description, "145,500,000 Hz")
            self.assertEqual(value_of(p.find("Frequency, 10 MHz digit")), 4)

            # The level: its new value is heard in words and in the other units.
            level = p.find("Level", role=pyatspi.ROLE_LABEL)
            changed = time.monotonic()
            level.queryValue().currentValue = -3.0
            self.assertIsNotNone(events.first("object:property-change:accessible-description", "Level", changed),
                                 events.seen)
            self.assertEqual(value_of(level), -3.0)
            self.assertEqual(level.description, regional("minus 3.0 dBm, 104.0 dBuV, 158 mV"))
        finally:
            events.close()

    def test_a_menu_toggle_is_checkable_and_told(self):
        p = self.program
        quiet = p.find("Quiet Mode")
        events = Events("object:state-changed:checked", "object:property-change:accessible-name")
        try:
            self.assertTrue(quiet.queryAction().doAction(0))
            self.assertIsNotNone(events.first("object:state-changed:checked", "Quiet Mode"), events.seen)
            self.assertIn(pyatspi.STATE_CHECKED, states(quiet))
            self.assertIsNotNone(events.first("object:property-change:accessible-name", "PLL 0: Quiet Mode ON"))
            self.assertIsNotNone(p.find("PLL 1", role=pyatspi.ROLE_LABEL))
        finally:
            events.close()

    def test_the_calibration_dialog_holds_the_window_it_came_from(self):
        p = self.program
        # The call comes back at once, though the dialog it opens is modal.
        self.assertTrue(p.find("Go to calibration screen...").queryAction().doAction(0))
        self.assertTrue(wait_for(lambda: p.window("Calibration Setup") is not None, 5))
        dialog = p.window("Calibration Setup")
        self.assertEqual(dialog.description, "Enter or OK stores the values and closes. Escape does not close it.")
        rows = [
            ("Frequency correction, percent", pyatspi.ROLE_TEXT, regional("From -0.1 to +0.1 percent")),
            ("Amplitude offset, dBm", pyatspi.ROLE_TEXT, "From -5 to +5 dBm"),
        ]
        for name, role, description in rows:
            with self.subTest(name=name):
                node = p.find(name, role=role)
                self.assertIsNotNone(node)
                self.assertEqual(node.description, description)
        # Its controls as they are read; no lines, no unit beside a box that names its unit.
        self.assertEqual([(c.getRole(), c.name[:14]) for c in dialog],
                         [(pyatspi.ROLE_LABEL, "Set the freque"), (pyatspi.ROLE_TEXT, "Frequency corr"),
                          (pyatspi.ROLE_LABEL, "Set the amplit"), (pyatspi.ROLE_TEXT, "Amplitude offs"),
                          (pyatspi.ROLE_PANEL, "Calibration St"), (pyatspi.ROLE_PUSH_BUTTON, "OK")])
        ok = p.find("OK", role=pyatspi.ROLE_PUSH_BUTTON)
        self.assertIn(pyatspi.STATE_IS_DEFAULT, states(ok))

        # Nothing of the main window can be used meanwhile, as by hand.
        before = len(p.sim_lines())
        self.assertFalse(p.find("About").queryAction().doAction(0))
        p.find("Frequency", role=pyatspi.ROLE_PANEL).queryValue().currentValue = 2000000
        pump(1.5)
        self.assertIsNone(p.window("About - Kestrane"))
        self.assertEqual(value_of(p.find("Frequency", role=pyatspi.ROLE_PANEL)), 123456789)
        self.assertEqual([line for line in p.sim_lines()[before:] if " 53 " not in line[:9]], [])

        # OK closes the dialog; the main window reprograms the level, then the frequency.
        self.assertTrue(ok.queryAction().doAction(0))
        self.assertTrue(wait_for(lambda: p.window("Calibration Setup") is None, 5))
        self.assertTrue(wait_for(lambda: any(" 4E " in line for line in p.sim_lines()[before:]), 5))
        self.assertTrue(p.find("About").queryAction().doAction(0))
        self.assertTrue(wait_for(lambda: p.window("About - Kestrane") is not None, 5))

    def test_the_sweep_window_and_the_offsets_dialog_name_their_controls(self):
        p = self.program
        self.assertTrue(p.find("Sweep...").queryAction().doAction(0))
        self.assertTrue(wait_for(lambda: p.window("Sweep") is not None, 5))
        rows = [
            ("Start frequency", pyatspi.ROLE_TEXT),
            ("Stop frequency", pyatspi.ROLE_TEXT),
            ("Number of points", pyatspi.ROLE_SPIN_BUTTON),
            ("Dwell per point, milliseconds", pyatspi.ROLE_SPIN_BUTTON),
            ("Check the PLL lock and levelling after each point", pyatspi.ROLE_CHECK_BOX),
            ("Sweep progress", pyatspi.ROLE_PROGRESS_BAR),
            ("Points unlocked or unlevelled", pyatspi.ROLE_LIST),
            ("Run", pyatspi.ROLE_PUSH_BUTTON),
            ("Stop", pyatspi.ROLE_PUSH_BUTTON),
        ]
        for name, role in rows:
            with self.subTest(name=name):
                self.assertIsNotNone(p.find(name, role=role), [(n.name, n.getRoleName()) for n in p.all()])
        estimate = p.find("Estimated time:", prefix=True, role=pyatspi.ROLE_LABEL)
        self.assertIsNotNone(estimate)
        self.assertIn("101 points", estimate.name)

        # The dialog is modal; the call that opens it comes back at once.
        self.assertTrue(p.find("Offsets and Limit...").queryAction().doAction(0))
        self.assertTrue(wait_for(lambda: p.window("Offsets and Limit") is not None, 5))
        for name in ("Level offset, dB", "Frequency offset, Hz", "Frequency multiplier", "Maximum level, dBm"):
            with self.subTest(name=name):
                self.assertIsNotNone(p.find(name, role=pyatspi.ROLE_TEXT))
        self.assertTrue(p.find("Cancel", role=pyatspi.ROLE_PUSH_BUTTON).queryAction().doAction(0))
        self.assertTrue(wait_for(lambda: p.window("Offsets and Limit") is None, 5))

    def test_all_properties_at_once_are_answered(self):
        p = self.program
        for node in [p.app, p.find("PLL 0: Locked"), p.find("Frequency", role=pyatspi.ROLE_PANEL)]:
            with self.subTest(name=node.name):
                properties = dbus.Interface(p.dbus_object(node), "org.freedesktop.DBus.Properties")
                every = properties.GetAll("org.a11y.atspi.Accessible")
                self.assertEqual(str(every["Name"]), node.name)
                self.assertEqual(int(every["ChildCount"]), node.childCount)
        value = dbus.Interface(p.dbus_object(p.find("Frequency", role=pyatspi.ROLE_PANEL)),
                               "org.freedesktop.DBus.Properties").GetAll("org.a11y.atspi.Value")
        self.assertEqual(float(value["CurrentValue"]), 123456789)
        self.assertEqual(float(value["MaximumValue"]), 250000000)
        pump(0.3)
        self.assertIsNone(p.process.poll())
        self.assertIsNotNone(p.find("Leveling: Leveled"))


if __name__ == "__main__":
    KESTRANE, SIM = sys.argv[1], sys.argv[2]
    SESSION = Session()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]], exit=False).result
    finally:
        SESSION.close()
    sys.exit(0 if result.wasSuccessful() else 1)
