#!/usr/bin/env python3
"""Nautilus 43 (GNOME's file manager) and Thunar 4.18 (Xfce's) saving the GTK bookmarks file beside
kvt-host: each writes every line again as GIO with GVfs spells its location (`smb://host/share`
becomes `smb://host/share/`), and the entries kvt-host added keep their identifiers and hidden
flags through that save.

    file_manager_test.py --list                     the tests, one id a line
    file_manager_test.py --kvt-host FILE TEST_ID    runs one (exit 77: the program is not there)

Each test has a temporary home, a virtual display (Xvfb) and a D-Bus session of its own, in which
GVfs's daemon starts as the desktop starts it. A file manager saves the file when a location is
bookmarked: the test opens a window on a folder and presses Ctrl+D in it (xdotool), as a person
would.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import peer_display

KVT_HOST = None

# A safety net so that a hung program fails the test instead of stopping the run; not a measure.
PATIENCE = 60

NEEDED = ["xdotool", "dbus-run-session", "Xvfb"]


class FileManagerTest(unittest.TestCase):
    def setUp(self):
        missing = [program for program in NEEDED if shutil.which(program) is None]
        if missing or not os.path.exists("/usr/lib/x86_64-linux-gnu/gio/modules/libgvfsdbus.so"):
            self.skipTest("not installed: " + ", ".join(missing or ["gvfs"]))
        self.home = tempfile.mkdtemp(prefix="kvt-nautilus-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.env = dict(os.environ)
        for name, sub in [("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                          ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
                          ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "run")]:
            self.env[name] = os.path.join(self.home, sub)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        for name in ["DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_DIRS", "GIO_USE_VFS"]:
            self.env.pop(name, None)
        self.env.update({"GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1",
                         "GDK_BACKEND": "x11"})
        self.env["DISPLAY"] = self.start_display()
        self.bookmarks = os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0", "bookmarks")

    def start_display(self):
        return peer_display.start_display(self, self.env, "1024x768x24")

    def tool(self, *args):
        return peer_display.tool(self, KVT_HOST, self.home, self.env, *args)

    def listed(self):
        return self.tool("list", "favorite-items")["entries"]

    def bookmark_in(self, command, window_class, folder):
        """The file manager, in a D-Bus session of its own, bookmarks the folder (Ctrl+D in a
        window showing it) and so saves the bookmarks file; the file's lines once it has."""
        if shutil.which(command[0]) is None:
            self.skipTest("not installed: " + command[0])
        with open(self.bookmarks, encoding="utf-8") as file:
            before = file.read()
        manager = subprocess.Popen(["dbus-run-session", "--"] + command + [folder],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=self.env, start_new_session=True)

        def stop():
            # The session's own group: the program, its bus and the GVfs daemons it started.
            try:
                os.killpg(manager.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            manager.wait(timeout=PATIENCE)

        self.addCleanup(stop)
        deadline = time.monotonic() + PATIENCE
        window = ""
        while not window and time.monotonic() < deadline:
            time.sleep(0.5)
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", window_class],
                                   capture_output=True, text=True, env=self.env)
            window = found.stdout.split()[0] if found.stdout.split() else ""
        self.assertTrue(window, f"{command[0]} showed no window")
        after = before
        while after == before and time.monotonic() < deadline:
            # Pressed again until it is heard: a window just mapped may not take keys yet.
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                           capture_output=True, timeout=PATIENCE)
            subprocess.run(["xdotool", "key", "ctrl+d"], env=self.env, capture_output=True,
                           timeout=PATIENCE)
            time.sleep(1)
            with open(self.bookmarks, encoding="utf-8") as file:
                after = file.read()
        self.assertNotEqual(after, before, f"{command[0]} did not save the bookmarks file")
        return after.splitlines()

    def test_a_save_by_nautilus_keeps_the_identifiers_and_flags_of_network_locations(self):
        self.check_a_save_by(["nautilus", "--new-window"], "nautilus")

    def test_a_save_by_thunar_keeps_the_identifiers_and_flags_of_network_locations(self):
        self.check_a_save_by(["thunar"], "thunar")

    def check_a_save_by(self, command, window_class):
        added = [("smb://host/share", "Share"), ("sftp://host.example/srv/", "Server"),
                 ("dav://host.example:80/dav", "Dav")]
        for url, name in added:
            self.tool("add", "favorite-items", url, "--name", name)
        self.tool("hide", "favorite-items", "0", "on")
        self.tool("hide", "favorite-items", "2", "on")
        before = self.listed()
        folder = os.path.join(self.home, "Other")
        os.mkdir(folder)
        lines = self.bookmark_in(command, window_class, folder)
        # The program's own spelling of each location (GVfs's), then its new bookmark.
        self.assertEqual(lines[:3], ["smb://host/share/ Share", "sftp://host.example/srv Server",
                                     "dav://host.example/dav Dav"])
        self.assertEqual(len(lines), 4, lines)
        after = self.listed()
        self.assertEqual(len(after), 4, after)
        for was, now in zip(before, after):
            self.assertEqual((now["id"], now["name"], now["hidden"]),
                             (was["id"], was["name"], was["hidden"]), now["url"])
        self.assertNotIn(after[3]["id"], [entry["id"] for entry in before])


def main():
    args = sys.argv[1:]
    def use(kvt_host):
        global KVT_HOST
        KVT_HOST = kvt_host

    return peer_display.drive(FileManagerTest, __doc__, args, use)


if __name__ == "__main__":
    sys.exit(main())
