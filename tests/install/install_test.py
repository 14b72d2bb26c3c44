#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The installed program: `cmake --install` into a temporary DESTDIR, the desktop entry and
the AppStream metainfo checked by their validators, the installed executable run against
kestrane-sim from a folder it cannot write (its log then goes to $XDG_STATE_HOME), and the
Debian package that CPack builds.

Usage: install_test.py <cmake> <cpack> <build folder>
"""
import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
from waiting import wait_for  # noqa: E402

CMAKE = CPACK = BUILD = None
APP_ID = "com.morvane.kestrane"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
NOBODY = 65534


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def needed_qt_packages(binary):
    """The Debian runtime packages of the Qt libraries an executable links: libQt6Gui.so.6 is
    in libqt6gui6."""
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    return {f"libqt6{name.lower()}6" for name in re.findall(r"\[libQt6(\w+)\.so\.6\]", dynamic)}


def depends_text(fields):
    return re.search(r"^Depends: (.*)$", fields, re.M).group(1)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kestrane-install-")
        os.chmod(cls.root, 0o755)
        cls.destdir = os.path.join(cls.root, "stage")
        cls.prefix = os.path.join(cls.destdir, "usr")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=cls.destdir),
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        for folder, _, _ in os.walk(cls.root):
            os.chmod(folder, 0o755)
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_files_in_their_places(self):
        for program in ("bin/kestrane", "bin/kestrane-sim"):
            self.assertTrue(os.access(self.path(program), os.X_OK), program)
        for size in ICON_SIZES:
            icon = self.path(f"share/icons/hicolor/{size}x{size}/apps/kestrane.png")
            self.assertEqual(png_size(icon), (size, size), icon)
        self.assertTrue(os.path.isfile(self.path("share/icons/hicolor/scalable/apps/kestrane.svg")))
        self.assertTrue(os.path.isfile(self.path("share/doc/kestrane/README.md")))
        self.assertTrue(os.path.isfile(self.path("share/doc/kestrane/docs/main-window.png")))
        self.assertTrue(os.path.isfile(self.path("share/doc/kestrane/examples/Kestrane.ini.example")))

    def test_manual_pages_changelog_and_copyright(self):
        for page, name in (("kestrane.1.gz", "kestrane"), ("kestrane-sim.1.gz", "kestrane-sim")):
            path = self.path("share/man/man1/" + page)
            # man reads the page without a warning, and it is about the program of its name.
            result = subprocess.run(["man", "--warnings", "-l", path], capture_output=True, text=True,
                                    env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
            self.assertEqual((result.returncode, result.stderr), (0, ""), page)
            self.assertRegex(result.stdout, rf"NAME\n\s+{name} - ", page)
        with gzip.open(self.path("share/doc/kestrane/changelog.gz"), "rt") as f:
            self.assertRegex(f.readline(), r"^kestrane \(1\.0\.1\) ")
        with open(self.path("share/doc/kestrane/copyright")) as f:
            copyright_file = f.read()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: GPL-3+\n", copyright_file)
        self.assertIn("/usr/share/common-licenses/GPL-3", copyright_file)

    def test_desktop_entry_and_metainfo_validate_and_agree(self):
        desktop = self.path(f"share/applications/{APP_ID}.desktop")
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        for command in (["desktop-file-validate", desktop], ["appstreamcli", "validate", "--no-net", metainfo]):
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        with open(desktop) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["Name"], "Kestrane")
        self.assertTrue(os.access(self.path("bin/" + entry["Exec"]), os.X_OK), entry["Exec"])
        self.assertTrue(os.path.isfile(self.path(f"share/icons/hicolor/48x48/apps/{entry['Icon']}.png")))
        self.assertIn("Science", entry["Categories"].split(";"))
        self.assertIn("Electronics", entry["Categories"].split(";"))

        component = ET.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), os.path.basename(desktop))
        self.assertEqual(component.findtext("icon"), entry["Icon"])
        self.assertEqual(component.find("releases/release").get("version"), "1.0.1")
        self.assertRegex(component.findtext("screenshots/screenshot/image"), r"^https://\S+/main-window\.png$")

    def test_runs_from_a_folder_it_cannot_write(self):
        # Root writes anywhere, so the program runs as "nobody" when the suite runs as root.
        as_root = os.geteuid() == 0
        bindir = self.path("bin")
        work = os.path.join(self.root, "work")
        config, state, home = (os.path.join(work, name) for name in ("config", "state", "home"))
        for folder in (work, config, state, home):
            os.makedirs(folder)
            if as_root:
                os.chown(folder, NOBODY, NOBODY)
        link = os.path.join(work, "instrument")
        with open(os.path.join(config, "Kestrane.ini"), "w") as f:
            # Whole numbers only: they read the same under every decimal separator.
            f.write("[LAST]\nLAST_FREQUENCY=123456789\nFREQUENCY_ERROR=0\nLAST_LEVEL=-5\n\n[CAL_FACTORS]\n"
                    f"FCL_A=0\nFCL_B=0\nACL_A=43\nACL_B=2807\n\n[PORTS]\nCOM1={link}\n")
        if as_root:
            os.chown(os.path.join(config, "Kestrane.ini"), NOBODY, NOBODY)
        os.chmod(bindir, 0o555)
        before = sorted(os.listdir(bindir))

        sim_log = os.path.join(work, "sim.log")
        with open(sim_log, "w") as out:
            sim = subprocess.Popen([self.path("bin/kestrane-sim"), "--link", link], stdout=out,
                                   stderr=subprocess.STDOUT)
        program = None
        try:
            self.assertTrue(wait_for(lambda: os.path.exists(link), 5), "simulator did not start")
            if as_root:
                os.chmod(os.path.realpath(link), 0o666)
            env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_STATE_HOME=state, HOME=home,
                       QT_QPA_PLATFORM="offscreen")
            env.pop("XDG_RUNTIME_DIR", None)
            ids = dict(user=NOBODY, group=NOBODY, extra_groups=[]) if as_root else {}
            program = subprocess.Popen([self.path("bin/kestrane")], env=env, cwd=work, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, **ids)

            def sim_output():
                with open(sim_log) as f:
                    return f.read()

            def polls():
                return sum(line.startswith("rx ") and line.split()[2] == "53" for line in sim_output().splitlines())
            self.assertTrue(wait_for(lambda: polls() >= 1, 20), sim_output())
            program.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait(timeout=10), 0)

            # Found, programmed with the stored frequency, and ended in order: the settings
            # file holds the start values written at the end.
            with open(os.path.join(config, "Kestrane.ini")) as f:
                self.assertIn("LAST_FREQUENCY=123456789\n", f.read())
            self.assertRegex(sim_output(), r"rx 00 4C .*\n(rx 00 53 .*\n)+$")  # levels, then only polls
            self.assertEqual(sorted(os.listdir(bindir)), before)
            # The log goes to the user's state folder, as the program's folder is not writable.
            with open(os.path.join(state, "kestrane", "Tavrel.log"), "rb") as f:
                lines = f.read().split(b"\r\n")
            self.assertRegex(lines[0].decode(), r"^Date = \S+     Time = \d\d:\d\d( \S+)?$")
            self.assertEqual(lines[1:], [b"Connected to Com:  1", b"Device Address:  0", b"Normal Termination", b""])
        finally:
            if program and program.poll() is None:
                program.kill()
                program.wait()
            sim.terminate()
            sim.wait(timeout=5)


class Package(unittest.TestCase):
    def test_deb_depends_on_the_qt_runtime_it_links(self):
        with tempfile.TemporaryDirectory(prefix="kestrane-package-") as out:
            subprocess.run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                           check=True, stdout=subprocess.DEVNULL)
            debs = [name for name in os.listdir(out) if name.endswith(".deb")]
            arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                  check=True).stdout.strip()
            self.assertEqual(debs, [f"kestrane_1.0.1_{arch}.deb"])
            deb = os.path.join(out, debs[0])
            fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends"], capture_output=True,
                                    text=True, check=True).stdout
            depends = {d.split()[0] for d in depends_text(fields).split(", ")}
            expected = needed_qt_packages(os.path.join(BUILD, "src/shell/kestrane"))
            self.assertTrue({"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6"} <= expected)
            self.assertTrue(expected <= depends, fields)
            listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
            for path in ("./usr/bin/kestrane", "./usr/bin/kestrane-sim", f"./usr/share/applications/{APP_ID}.desktop",
                         f"./usr/share/metainfo/{APP_ID}.metainfo.xml", "./usr/share/icons/hicolor/256x256/apps/kestrane.png"):
                self.assertIn(" " + path + "\n", listing)
            self.assertIn("fonts-liberation2 | fonts-liberation", depends_text(fields))

            # Debian's own checks, pedantic ones included, find no error and no warning;
            # the hardening checks (fortified functions, read-only relocations bound at
            # start, position-independent executables) find nothing either.
            lintian = subprocess.run(["lintian", "--pedantic", "--display-info", "--no-tag-display-limit", deb],
                                     capture_output=True, text=True)
            findings = [line for line in lintian.stdout.splitlines()
                        if line[:2] in ("E:", "W:") or "hardening-" in line]
            self.assertEqual(findings, [], lintian.stdout + lintian.stderr)


if __name__ == "__main__":
    CMAKE, CPACK, BUILD = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"])
