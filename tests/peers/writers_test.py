#!/usr/bin/env python3
"""kvt-host adding entries while a GLib program writes the same store, with no lock of ours: a
GBookmarkFile user that loads, adds and saves recently-used.xbel once per entry, and a GTK-style
bookmarks writer that reads the file, adds a line and saves it with g_file_set_contents.

    writers_test.py --list
    writers_test.py --kvt-host FILE --glib-writer FILE --xbel-peer FILE TEST_ID

Each run prints how many entries of each side the file still holds at the end. None of the other
program's may be lost, and every insertion must give its entry; ours may still be lost to the
other program saving a version it read before our change (the limit the README states), so that
figure is printed, not asserted.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

KVT_HOST = None
GLIB_WRITER = None
XBEL_PEER = None

# A safety net so that a hung program fails the test instead of stopping the run; not a measure.
PATIENCE = 120

# Entries each side adds: the other program spreads its own over about as long as kvt-host takes
# for ours, and stops when kvt-host is done.
OURS = 100


class InATemporaryHome(unittest.TestCase):
    """The environment points every XDG folder into a home folder of the test's own."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kvt-writers-test-")
        self.env = dict(os.environ)
        for name, sub in [("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                          ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
                          ("XDG_CACHE_HOME", ".cache"), ("XDG_CONFIG_DIRS", "etc/xdg")]:
            self.env[name] = os.path.join(self.home, sub)
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)


class BesideAGLibWriter(InATemporaryHome):
    def uris_in(self, kind, path):
        if kind == "bookmarks":
            with open(path, encoding="utf-8") as file:
                return [line.split(" ")[0] for line in file.read().splitlines() if line]
        listed = subprocess.run([XBEL_PEER, "list", path], capture_output=True, text=True,
                                timeout=PATIENCE)
        self.assertEqual(listed.returncode, 0, listed.stderr)  # GLib still reads the file
        return [line.split("\t")[0] for line in listed.stdout.splitlines()]

    def side_by_side(self, kind, list_name, path, label):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        go = os.path.join(self.home, "go")
        stop = os.path.join(self.home, "stop")
        writer = subprocess.Popen(
            [GLIB_WRITER, kind, path, "file:///tmp/theirs", str(OURS)],
            env=dict(self.env, GO=go, STOP=stop, PAUSE="12000"), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: writer.poll() is None and writer.kill())
        open(go, "w").close()
        failed = []
        for n in range(OURS):
            url = f"file:///tmp/ours-{n}"
            added = subprocess.run([KVT_HOST, "--home", self.home, "add", list_name, url],
                                   capture_output=True, text=True, env=self.env,
                                   timeout=PATIENCE)
            if added.returncode != 0 or url not in added.stdout:
                failed.append(f"{url}: {added.returncode} {added.stdout}{added.stderr}")
        open(stop, "w").close()
        out, err = writer.communicate(timeout=PATIENCE)
        self.assertEqual(writer.returncode, 0, err)
        written = int(out)
        uris = set(self.uris_in(kind, path))
        theirs = sum(f"file:///tmp/theirs-{n}" in uris for n in range(written))
        ours = sum(f"file:///tmp/ours-{n}" in uris for n in range(OURS))
        print(f"{label}: {os.path.basename(path)}, {theirs} of {written} of its entries kept, "
              f"{ours} of {OURS} of ours")
        self.assertEqual(failed, [], "insertions that gave no entry")
        self.assertGreater(written, 0)
        self.assertEqual(theirs, written, "entries of the other program lost")

    def test_recent_documents_beside_a_gbookmarkfile_writer(self):
        self.side_by_side("xbel", "recent-documents",
                          os.path.join(self.env["XDG_DATA_HOME"], "recently-used.xbel"),
                          "beside a GLib writer")

    def test_favorite_items_beside_a_gtk_bookmarks_writer(self):
        self.side_by_side("bookmarks", "favorite-items",
                          os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0", "bookmarks"),
                          "beside a GTK bookmarks writer")


class ALinkedStore(InATemporaryHome):
    """GTK's bookmarks file kept as a link into a dotfile repository, as dotfile managers keep it."""

    def test_a_change_made_in_the_repository_reaches_a_watch(self):
        repo = os.path.join(self.home, "dotfiles")
        os.makedirs(repo)
        os.makedirs(os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0"))
        target = os.path.join(repo, "bookmarks")
        with open(target, "w") as file:
            file.write("file:///tmp/0\n")
        os.symlink("../../dotfiles/bookmarks",
                   os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0", "bookmarks"))
        watch = subprocess.Popen([KVT_HOST, "--home", self.home, "watch", "favorite-items",
                                  "--count", "1"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=self.env)
        self.addCleanup(lambda: watch.poll() is None and watch.kill())
        self.assertIn(b"watching favorite-items", watch.stderr.readline())
        # The folders are watched from a thread that starts beside the tool's observer, so a
        # change made the moment it says it is watching may pass unseen: the repository is
        # updated, as a checkout replaces a file, until the watch tells of one.
        for n in range(1, PATIENCE):
            with open(target + ".new", "w") as file:
                file.write(f"file:///tmp/{n}\n")
            os.rename(target + ".new", target)
            ready, _, _ = select.select([watch.stdout], [], [], 1)
            if ready:
                break
        out, err = watch.communicate(timeout=PATIENCE)
        self.assertEqual(watch.returncode, 0, err)
        self.assertIn(b"favorite-items", out)


def all_ids(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from all_ids(test)
        else:
            yield test.id().split(".", 1)[1]


def main(argv):
    global KVT_HOST, GLIB_WRITER, XBEL_PEER
    module = sys.modules[__name__]
    if argv[1:] == ["--list"]:
        for test_id in all_ids(unittest.defaultTestLoader.loadTestsFromModule(module)):
            print(test_id)
        return 0
    if len(argv) != 8 or argv[1:6:2] != ["--kvt-host", "--glib-writer", "--xbel-peer"]:
        print(__doc__, file=sys.stderr)
        return 2
    KVT_HOST, GLIB_WRITER, XBEL_PEER = (os.path.abspath(a) for a in argv[2:7:2])
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[7], module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
