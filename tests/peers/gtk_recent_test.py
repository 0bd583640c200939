#!/usr/bin/env python3
"""GTK's recent-files manager (Gtk.RecentManager, through PyGObject) beside kvt-host on one
recently-used.xbel: GTK reads what the tool wrote, the tool lists what GTK wrote, and neither's
changes alter the other's records.

    gtk_recent_test.py --list                       the tests, one id a line
    gtk_recent_test.py --kvt-host FILE TEST_ID      runs one

Each test has a temporary home and a virtual display of its own (Xvfb, which picks a free display
itself, so that tests run side by side never share one). GTK reads the XDG folders once per
process, so every step GTK takes is a process of its own (this script run with --gtk).
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import unquote, urlparse
from xml.sax.saxutils import escape

import gi

import peer_display

gi.require_version("Gtk", "3.0")

KVT_HOST = None

# A safety net so that a hung program fails the test instead of stopping the run; not a measure.
PATIENCE = 60


def gtk_main(action, argument):
    """What GTK itself does, in this process: `read` prints every item GTK's manager has;
    `add` has it add the items described (a JSON list) and waits until it has saved them; `mime`
    prints the MIME type of each file (a JSON list of paths) by GIO's content type."""
    from gi.repository import GLib, Gtk

    if action == "mime":
        from gi.repository import Gio
        found = {}
        for path in json.loads(argument):
            info = Gio.File.new_for_path(path).query_info("standard::content-type", 0, None)
            found[path] = Gio.content_type_get_mime_type(info.get_content_type())
        print(json.dumps(found))
        return
    manager = Gtk.RecentManager.get_default()
    if action == "add":
        wanted = json.loads(argument)
        loop = GLib.MainLoop()
        failed = []

        def saved(_manager):
            try:
                with open(manager.props.filename, encoding="utf-8") as file:
                    hrefs = elements(file.read())
            except OSError:
                return
            if all(escape(item["uri"], {'"': "&quot;", "'": "&apos;"}) in hrefs
                   for item in wanted):
                loop.quit()

        def too_late():
            failed.append("GTK did not save its items")
            loop.quit()

        manager.connect_after("changed", saved)
        GLib.timeout_add_seconds(PATIENCE // 2, too_late)
        for item in wanted:
            if "app_name" not in item:
                manager.add_item(item["uri"])  # the MIME type as GTK finds it
                continue
            data = Gtk.RecentData()
            data.display_name = item["name"]
            data.mime_type = item["mime"]
            data.app_name = item["app_name"]
            data.app_exec = item["app_exec"]
            data.is_private = item.get("private", False)
            manager.add_full(item["uri"], data)
        loop.run()
        if failed:
            sys.exit(failed[0])
        return
    items = []
    for info in manager.get_items():
        apps = {}
        for app in info.get_applications():
            exec_line, count, stamp = info.get_application_info(app)
            apps[app] = [exec_line, count, stamp]
        items.append({"uri": info.get_uri(), "name": info.get_display_name(),
                      "mime": info.get_mime_type(), "private": info.get_private_hint(),
                      "apps": apps, "added": info.get_added(), "modified": info.get_modified(),
                      "visited": info.get_visited()})
    print(json.dumps(items))


def elements(text):
    """Each <bookmark> element of a file's text, by the text of its href."""
    found = {}
    start, end = '  <bookmark href="', "  </bookmark>\n"
    at = text.find(start)
    while at >= 0:
        close = text.index(end, at) + len(end)
        href = text[at + len(start):text.index('"', at + len(start))]
        found[href] = text[at:close]
        at = text.find(start, close)
    return found


class GtkRecentTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kvt-gtk-recent-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.env = dict(os.environ)
        for name, sub in [("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                          ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
                          ("XDG_CACHE_HOME", ".cache"), ("XDG_CONFIG_DIRS", "etc/xdg"),
                          ("XDG_RUNTIME_DIR", "run")]:
            self.env[name] = os.path.join(self.home, sub)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        # Nothing of the real session: no file-system daemon, no session bus, no settings daemon.
        self.env.update({"GIO_USE_VFS": "local", "GSETTINGS_BACKEND": "memory",
                         "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11",
                         "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.home, "none")})
        self.env["DISPLAY"] = self.start_display()
        self.xbel = os.path.join(self.env["XDG_DATA_HOME"], "recently-used.xbel")
        self.files = os.path.join(self.home, "files")
        os.mkdir(self.files)

    def start_display(self):
        return peer_display.start_display(self, self.env)

    def tool(self, *args):
        return peer_display.tool(self, KVT_HOST, self.home, self.env, *args)

    def listed(self):
        return self.tool("list", "recent-documents")["entries"]

    def gtk(self, action, argument="", env=None):
        done = subprocess.run([sys.executable, __file__, "--gtk", action, argument],
                              capture_output=True, text=True, env=env or self.env,
                              timeout=PATIENCE)
        self.assertEqual(done.returncode, 0, f"GTK {action}: {done.stderr}")
        return json.loads(done.stdout) if action != "add" else None

    def make(self, name, data=b""):
        path = os.path.join(self.files, name)
        if data is None:
            os.mkdir(path)
        else:
            with open(path, "wb") as file:
                file.write(data)
        return path

    def gio_mime_of(self, paths):
        """The MIME type of each file's content type as GIO gives it, which a GTK program such as
        gedit records for the document it opened (GTK's own add_item goes by the name alone)."""
        return self.gtk("mime", json.dumps(paths))

    def test_gtk_reads_what_the_tool_writes(self):
        png = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\2\0\0\0"
        paths = [self.make("notes", b"Dear reader,\nplain text.\n"),
                 self.make("x y.txt", b"words\n"), self.make("\U0001F600.txt", b"smile\n"),
                 self.make("picture", png), self.make("empty"), self.make("a folder", None),
                 self.make("blob", bytes(range(256)))]
        for path in paths:
            self.tool("add", "recent-documents", path)
        self.tool("add", "recent-documents", "https://example.com/page", "--name", "A page")
        ours = self.listed()
        gtk = self.gtk("read")
        self.assertEqual(len(gtk), len(ours))
        gio_mime = self.gio_mime_of(paths)
        by_path = {}
        for item in gtk:
            parsed = urlparse(item["uri"])
            key = unquote(parsed.path).rstrip("/") if parsed.scheme == "file" else item["uri"]
            by_path[key] = item
        for entry in ours:
            key = entry["path"].rstrip("/") if entry["path"] else entry["url"]
            with self.subTest(key):
                item = by_path[key]
                self.assertEqual(item["name"], entry["name"])
                self.assertFalse(item["private"])
                self.assertEqual(len(item["apps"]), 1, item["apps"])
                exec_line, count, _ = next(iter(item["apps"].values()))
                self.assertEqual(shlex.split(exec_line),
                                 [os.path.realpath(KVT_HOST), item["uri"]])
                self.assertEqual(count, 1)
                if entry["path"]:
                    self.assertEqual(item["mime"], gio_mime[entry["path"].rstrip("/")])
        self.assertEqual(by_path[os.path.join(self.files, "notes")]["mime"], "text/plain")

        # GTK adds one of its own and so writes the whole file: the tool still lists its entries,
        # each with its identifier, in its order, and GTK's new one.
        self.gtk("add", json.dumps([{"uri": "file:///srv/gtk.txt", "name": "GTK's",
                                     "mime": "text/plain", "app_name": "gedit",
                                     "app_exec": "gedit %u"}]))
        after = self.listed()
        self.assertEqual([(e["id"], e["url"], e["name"]) for e in after[:len(ours)]],
                         [(e["id"], e["url"], e["name"]) for e in ours])
        self.assertEqual([e["url"] for e in after[len(ours):]], ["file:///srv/gtk.txt"])

    def test_the_tool_lists_what_gtk_writes_and_keeps_it_exactly(self):
        written = [
            {"uri": "file:///tmp/x%20y.txt", "name": "x y.txt", "mime": "text/plain",
             "app_name": "gedit", "app_exec": "gedit %u"},
            {"uri": "file:///tmp/%F0%9F%98%80.txt", "name": "\U0001F600.txt",
             "mime": "text/plain", "app_name": "gedit", "app_exec": "gedit %u"},
            {"uri": "file:///srv/report%25.csv", "name": "report%.csv", "mime": "text/csv",
             "app_name": "B\u00fcro", "app_exec": "sh -c \"printf %%s %f\" %U", "private": True},
            {"uri": "sftp://user@host.example/srv?a=1&b=%2F", "name": "host.example",
             "mime": "inode/directory", "app_name": "nautilus", "app_exec": "nautilus %u"},
        ]
        self.gtk("add", json.dumps(written))
        self.gtk("add", json.dumps([{"uri": written[2]["uri"], "name": written[2]["name"],
                                     "mime": "text/csv", "app_name": "calc",
                                     "app_exec": "calc '%f'"}]))
        with open(self.xbel, encoding="utf-8") as file:
            before_text = file.read()
        before = self.gtk("read")
        listed = self.listed()
        self.assertEqual([e["url"] for e in listed], [item["uri"] for item in written])
        self.assertEqual([e["name"] for e in listed], [item["name"] for item in written])

        # Ten changes of the tool's own entries among GTK's.
        mine = [self.make(f"mine-{n}.txt", b"mine\n") for n in range(4)]
        self.tool("add", "recent-documents", mine[0], "--after", "first")
        self.tool("add", "recent-documents", mine[1])
        self.tool("add", "recent-documents", mine[2], "--after", "2")
        self.tool("move", "recent-documents", "0", "--after", "last")
        self.tool("add", "recent-documents", mine[3], "--after", "first")
        self.tool("add", "recent-documents", "https://example.com/a?b=c&d", "--name", "Page")
        self.tool("move", "recent-documents", "0", "--after", "3")
        self.tool("remove", "recent-documents", str(self._position(mine[2])))
        self.tool("add", "recent-documents", mine[1], "--after", "first")  # used again
        self.tool("remove", "recent-documents", str(self._position(mine[1])))

        with open(self.xbel, encoding="utf-8") as file:
            now = elements(file.read())
        for href, element in elements(before_text).items():
            with self.subTest(href):
                self.assertEqual(now.get(href), element)
        after = {item["uri"]: item for item in self.gtk("read")}
        for item in before:
            with self.subTest(item["uri"]):
                self.assertEqual(after[item["uri"]], item)
        gtk_order = [e["url"] for e in self.listed() if e["url"] in after and
                     e["url"] in {item["uri"] for item in written}]
        self.assertEqual(gtk_order, [item["uri"] for item in written])

    def _position(self, path):
        for entry in self.listed():
            if entry["path"] == path:
                return entry["position"]
        self.fail(f"{path} is not listed")


def main():
    args = sys.argv[1:]
    if args[:1] == ["--gtk"]:
        gtk_main(args[1], args[2] if len(args) > 2 else "")
        return 0

    def use(kvt_host):
        global KVT_HOST
        KVT_HOST = kvt_host

    return peer_display.drive(GtkRecentTest, __doc__, args, use)


if __name__ == "__main__":
    sys.exit(main())
