#!/usr/bin/env python3
"""kvt-host as a person or a script uses it: the built binary run as a subprocess, one verb per
run, against a temporary home folder.

    kvt_host_test.py --list                       the tests, one id a line
    kvt_host_test.py --kvt-host FILE TEST_ID      runs one; exit 77 when it was skipped
    kvt_host_test.py --kvt-host FILE --plugin SO TEST_ID
                                                  runs one with every run of the tool given
                                                  that plug-in file (the one a Linux app loads)

Every run of the tool also checks itself that every host object, string and array it was handed
was given back (it exits 1 otherwise), so each successful run here is one without a leak.
"""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import unicodedata
import unittest

KVT_HOST = None
PLUGIN = None


def tool():
    """The tool's command, with the plug-in file the tests were asked to drive."""
    return [KVT_HOST] + (["--plugin", PLUGIN] if PLUGIN else [])

# A safety net so that a hung tool fails the test instead of stopping the run; not a measure.
PATIENCE = 60

LISTS = ["favorite-volumes", "favorite-items", "recent-applications", "recent-documents",
         "recent-servers", "session-login-items", "global-login-items"]


class ToolTest(unittest.TestCase):
    """Each test has a home folder of its own, gone when it ends. The environment points every
    XDG folder there too, so not even a tool that ignored --home could touch the real home."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kvt-host-test-")
        self.env = dict(os.environ)
        for name, sub in [("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                          ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
                          ("XDG_CACHE_HOME", ".cache"), ("XDG_CONFIG_DIRS", "etc/xdg")]:
            self.env[name] = os.path.join(self.home, sub)
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)

    def run_tool(self, *args, home=True, cwd=None):
        command = tool() + (["--home", self.home] if home else []) + list(args)
        return subprocess.run(command, capture_output=True, text=True, env=self.env,
                              cwd=cwd or self.home, timeout=PATIENCE)

    def ok(self, *args, **kwargs):
        """Runs the tool, which must succeed; its standard output."""
        done = self.run_tool(*args, **kwargs)
        self.assertEqual(done.returncode, 0, f"kvt-host {' '.join(args)}: {done.stderr}")
        return done.stdout

    def document(self, *args, **kwargs):
        """Runs the tool with --json; its one document."""
        return json.loads(self.ok("--json", *args, **kwargs))

    def entries(self, list_name):
        return self.document("list", list_name)["entries"]

    def urls(self, list_name):
        return [entry["url"] for entry in self.entries(list_name)]

    def assertOneLine(self, text, context):
        self.assertEqual(text.count("\n"), 1, f"{context}: not one line: {text!r}")


class SingleRuns(ToolTest):
    """What one run does and says, whatever other runs did."""

    def test_list_of_an_empty_home_is_empty(self):
        for list_name in LISTS:
            with self.subTest(list_name):
                document = self.document("list", list_name)
                self.assertEqual(document["list"], list_name)
                self.assertIsInstance(document["seed"], int)
                if list_name != "favorite-volumes":  # the mounted volumes are never empty
                    self.assertEqual(document["entries"], [])

    def test_add_reports_the_entry_it_made(self):
        text = self.ok("add", "recent-documents", "file:///tmp/report.txt", "--name", "Report")
        self.assertRegex(text, r"^added to recent-documents at position \d+ \(InsertURL\): "
                               r"ID \d+, Report, file:///tmp/report.txt\n$")
        added = self.document("add", "recent-servers", "smb://server/share", "--name", "Share",
                              "--after", "first")
        self.assertEqual(added["list"], "recent-servers")
        entry = added["added"]
        self.assertEqual(entry["name"], "Share")
        self.assertEqual(entry["url"], "smb://server/share")
        self.assertEqual(entry["position"], 0)
        self.assertIsNone(entry["path"])  # a server resolves to no file
        self.assertGreater(entry["id"], 0)
        self.assertEqual((entry["hidden"], entry["loginHidden"]), (False, False))

    def test_an_existing_path_goes_in_as_a_file(self):
        folder = os.path.join(self.home, "papers")
        os.mkdir(folder)
        with open(os.path.join(folder, "notes é.txt"), "w") as file:
            file.write("notes")
        for given in ["papers/notes é.txt", "./papers/../papers/notes é.txt",
                      os.path.join(folder, "notes é.txt")]:
            with self.subTest(given):
                text = self.ok("add", "favorite-items", given)
                self.assertIn("(InsertFile)", text)
                entry = self.document("add", "favorite-items", given)["added"]
                self.assertEqual(entry["name"], "notes é.txt")
                self.assertTrue(entry["url"].startswith("file://" + folder + "/notes"),
                                entry["url"])
                self.assertEqual(entry["path"], os.path.join(folder, "notes é.txt"))

    def test_a_property_set_reads_back(self):
        cases = [("VolumesNetworkVisible", "on", True), ("VolumesIDiskVisible", "off", False),
                 ("volumescomputervisible", "true", True), ("RecentItemsMaxAmount", "20", 20),
                 ("RecentItemsMaxAmount", "-1", -1)]
        for name, value, expected in cases:
            with self.subTest(name=name, value=value):
                document = self.document("set", "recent-documents", name, value)
                self.assertEqual(list(document["properties"].values()), [expected])

    def test_get_names_every_property(self):
        document = self.document("get", "recent-documents")
        self.assertEqual(sorted(document["properties"]),
                         sorted(["VolumesNetworkVisible", "VolumesIDiskVisible",
                                 "VolumesComputerVisible", "RecentItemsMaxAmount"]))
        one = self.document("get", "recent-documents", "recentitemsmaxamount")
        self.assertEqual(list(one["properties"]), ["RecentItemsMaxAmount"])
        # A property no program has written reads as what the list holds: nothing.
        self.assertEqual(self.ok("get", "recent-documents", "VolumesNetworkVisible"),
                         "VolumesNetworkVisible not set\n")

    def test_classes_show_both_classes_and_the_log(self):
        text = self.ok("classes")
        for line in ["class LSSharedFileListKVT", "class LSSharedFileListItemKVT", "  Properties",
                     "  Methods", "  Events", "  Constants", "  Shared methods",
                     "    Changed", "    kRecentDocumentItems = 4", "    Constructor(type as integer)",
                     "log, as the registration wrote it:"]:
            self.assertIn(line + "\n", text)
        document = self.document("classes")
        classes = {c["name"]: c for c in document["classes"]}
        self.assertEqual(sorted(classes), ["LSSharedFileListItemKVT", "LSSharedFileListKVT"])
        the_list = classes["LSSharedFileListKVT"]
        self.assertEqual(the_list["events"], ["Changed"])
        self.assertEqual(len(the_list["constants"]), 7)
        self.assertEqual(len(the_list["sharedMethods"]), 2)
        self.assertEqual(len(the_list["methods"]) + len(the_list["properties"]), 16)
        item = classes["LSSharedFileListItemKVT"]
        self.assertEqual(item["constants"], ["kNoUserInteraction = 1", "kDoNotMountVolumes = 2"])
        self.assertEqual(len(item["methods"]) + len(item["properties"]), 9)
        self.assertIsInstance(document["log"], list)

    def test_host_version_decides_the_class_record_version(self):
        for version, record in [("2009.0", 9), ("2012.0", 10), ("2020.02", 13)]:
            with self.subTest(version):
                document = self.document("--host-version", version, "classes")
                self.assertEqual(document["recordVersion"], record)
                self.assertEqual({c["recordVersion"] for c in document["classes"]}, {record})
        self.assertEqual(self.document("--no-host-version", "classes")["recordVersion"], 9)

    def test_an_old_host_adds_a_file(self):
        # Below 2019.02 the host hands a folder item over as an FSRef rather than by its path.
        with open(os.path.join(self.home, "report.txt"), "w") as file:
            file.write("report")
        for version in ["2012.0", "2019.01"]:
            with self.subTest(version):
                entry = self.document("--host-version", version, "add", "recent-documents",
                                      "report.txt")["added"]
                self.assertEqual(entry["url"], "file://" + self.home + "/report.txt")

    def test_help_and_version(self):
        text = self.ok("--help")
        for verb in ["list", "add", "remove", "move", "clear", "get", "set", "hide", "watch",
                     "classes"]:
            with self.subTest(verb):
                self.assertIn("\n  " + verb, text)
                for args in [(verb, "--help"), ("help", verb)]:
                    verb_help = self.ok(*args)
                    self.assertTrue(verb_help.startswith("usage: kvt-host " + verb), verb_help)
                    self.assertIn("\nexample: kvt-host " + verb, verb_help)
        self.assertRegex(self.ok("--version"), r"^kvt-host \d+\.\d+\n$")

    def test_the_plugin_file_missing_is_a_failure(self):
        done = self.run_tool("--plugin", os.path.join(self.home, "none.so"), "list",
                             "recent-documents")
        self.assertEqual(done.returncode, 1)
        self.assertOneLine(done.stderr, "missing plug-in")
        self.assertIn("none.so", done.stderr)

    def test_watch_ends_quietly_when_interrupted(self):
        watch = Watch(self, "recent-documents")
        watch.process.send_signal(signal.SIGINT)
        out, err, status = watch.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")


# Each case: the arguments after --home and what the one line on standard error must say.
BAD_INPUT = [
    (["lst", "recent-documents"], 'unknown verb "lst"'),
    ([], "no verb given"),
    (["list", "recent-docs"], 'unknown list "recent-docs"; LIST is one of favorite-volumes'),
    (["list"], "list needs LIST; write: kvt-host list LIST"),
    (["list", "recent-documents", "extra"], 'list does not take "extra"'),
    (["add", "recent-documents"], "add needs URL-OR-PATH"),
    (["add", "recent-documents", "file:///tmp/a b"], "a blank must be escaped, as %20"),
    (["add", "recent-documents", "file:///tmp/100%"], "a % must start an escape"),
    (["add", "recent-documents", "file:///tmp/%zz"], "a % must start an escape"),
    (["add", "recent-documents", "file:///tmp/é"], "a byte beyond ASCII must be escaped"),
    (["add", "recent-documents", "no-such-file.txt"], "is no existing file or folder, and no URL"),
    (["add", "recent-documents", "file:///tmp/x", "--after", "5"], "no entry at position 5"),
    (["add", "recent-documents", "file:///tmp/x", "--after", "top"],
     '--after takes a position, first or last, not "top"'),
    (["add", "recent-documents", "file:///tmp/x", "--name"], "--name needs a value"),
    (["add", "recent-documents", "file:///tmp/x", "--count", "2"], "add takes no --count option"),
    (["remove", "recent-documents"], "remove needs POSITION"),
    (["remove", "recent-documents", "0"], "no entry at position 0: the list is empty"),
    (["remove", "recent-documents", "-1"], 'a position is a number counted from 0, not "-1"'),
    (["remove", "recent-documents", "one"], 'a position is a number counted from 0, not "one"'),
    (["move", "recent-documents", "0"], "move needs --after POSITION|first|last"),
    (["move", "recent-documents", "0", "--after", "first"], "no entry at position 0"),
    (["clear"], "clear needs LIST"),
    (["get", "recent-documents", "Colour"], 'unknown property "Colour"'),
    (["set", "recent-documents", "VolumesNetworkVisible"], "set needs VALUE"),
    (["set", "recent-documents", "VolumesNetworkVisible", "maybe"],
     'VolumesNetworkVisible is on or off, not "maybe"'),
    (["set", "recent-documents", "RecentItemsMaxAmount", "ten"],
     'RecentItemsMaxAmount is an integer, not "ten"'),
    (["set", "recent-documents", "RecentItemsMaxAmount", "99999999999999999999"],
     "RecentItemsMaxAmount is an integer"),
    (["set", "recent-documents", "RecentItemsMaxAmount", "1.5"], "is an integer, not \"1.5\""),
    (["hide", "recent-documents", "0"], "hide needs on|off"),
    (["hide", "recent-documents", "0", "sometimes"], 'the flag is on or off, not "sometimes"'),
    (["hide", "recent-documents", "0", "on"], "no entry at position 0"),
    (["watch", "recent-documents", "--count", "0"], "--count is how many events"),
    (["watch", "recent-documents", "--count", "many"], '--count is an integer, not "many"'),
    (["--frob", "list", "recent-documents"], 'unknown option "--frob"'),
    (["--host-version", "new", "list", "recent-documents"], "--host-version takes a Xojo version"),
    (["--json=yes", "list", "recent-documents"], "--json takes no value"),
    (["help", "add", "remove"], "help takes one verb at most"),
]


class BadInput(ToolTest):
    def test_bad_input_is_one_line_and_exit_status_2(self):
        for args, message in BAD_INPUT:
            with self.subTest(args=args):
                done = self.run_tool(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertOneLine(done.stderr, args)
                self.assertTrue(done.stderr.startswith("kvt-host: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_bad_input_changes_nothing(self):
        self.ok("add", "recent-documents", "file:///tmp/a.txt")
        self.ok("add", "recent-documents", "file:///tmp/b.txt")
        self.ok("set", "recent-documents", "RecentItemsMaxAmount", "7")
        before = (self.document("list", "recent-documents"),
                  self.document("get", "recent-documents"))
        self.assertEqual(len(before[0]["entries"]), 2)
        edge = [(["remove", "recent-documents", "2"], "at positions 0 to 1"),
                (["move", "recent-documents", "0", "--after", "2"], "no entry at position 2"),
                (["hide", "recent-documents", "2", "on"], "no entry at position 2"),
                (["add", "recent-documents", "file:///tmp/c.txt", "--after", "2"],
                 "no entry at position 2")]
        # Position 0 is wrong only in an empty list; here the edge cases stand for it.
        cases = [case for case in BAD_INPUT if "position 0" not in case[1]] + edge
        for args, message in cases:
            with self.subTest(args=args):
                done = self.run_tool(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
        after = (self.document("list", "recent-documents"),
                 self.document("get", "recent-documents"))
        self.assertEqual(after, before)


class Sessions(ToolTest):
    """Several runs on one home, as a person types them one after the other."""

    def test_add_two_list_remove_one(self):
        self.ok("add", "recent-documents", "file:///tmp/report.txt", "--name", "Report")
        self.ok("add", "recent-documents", "file:///tmp/notes.txt", "--name", "Notes")
        text = self.ok("list", "recent-documents")
        self.assertRegex(text, r"^recent-documents: 2 entries, seed \d+\n")
        self.assertRegex(text, r"\n  0 +\d+ +Report +file:///tmp/report.txt +no +no\n")
        self.assertRegex(text, r"\n  1 +\d+ +Notes +file:///tmp/notes.txt +no +no\n")
        removed = self.document("remove", "recent-documents", "0")["removed"]
        self.assertEqual(removed["name"], "Report")
        self.assertEqual(self.urls("recent-documents"), ["file:///tmp/notes.txt"])

    def test_columns_line_up_by_display_width(self):
        # Letters of two bytes, wide letters, a combining mark: each column starts where it does
        # in the plain row, as a terminal shows them.
        names = ["Report", "\u00c4rger \u00fcber \u00d6l", "\u65e5\u672c\u8a9e\u306e\u30e1\u30e2",
                 "e\u0301cole"]
        for number, name in enumerate(names):
            self.ok("add", "recent-documents", "file:///tmp/%d.txt" % number, "--name", name)
        rows = [line for line in self.ok("list", "recent-documents").splitlines()
                if "file:///tmp/" in line]
        self.assertEqual(len(rows), len(names), rows)

        def width(text):
            return sum(0 if unicodedata.combining(c) else
                       2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
        starts = {width(row[:row.index("file:///")]) for row in rows}
        self.assertEqual(len(starts), 1, "\n".join(rows))

    def test_remove_names_an_entry_by_its_url_or_its_file(self):
        document = os.path.join(self.home, "report.txt")
        with open(document, "w", encoding="utf-8") as out:
            out.write("report\n")
        self.ok("add", "recent-documents", "file:///tmp/first.txt")
        self.ok("add", "recent-documents", document)
        self.ok("add", "recent-documents", "file:///tmp/last.txt")
        # The file by another spelling of its path still names the entry.
        spelt = os.path.join(self.home, ".", "report.txt")
        self.assertEqual(self.document("remove", "recent-documents", spelt)["removed"]["path"],
                         os.path.realpath(document))
        self.ok("remove", "recent-documents", "file:///tmp/last.txt")
        self.assertEqual(self.urls("recent-documents"), ["file:///tmp/first.txt"])
        missing = self.run_tool("remove", "recent-documents", "file:///tmp/none.txt")
        self.assertEqual(missing.returncode, 2, missing.stderr)
        self.assertIn("no entry of recent-documents has the URL or file", missing.stderr)
        self.assertEqual(self.urls("recent-documents"), ["file:///tmp/first.txt"])

    def test_add_after_a_position_first_and_last(self):
        for url, after in [("file:///tmp/b", "last"), ("file:///tmp/d", "last"),
                           ("file:///tmp/a", "first"), ("file:///tmp/c", "1")]:
            self.ok("add", "recent-documents", url, "--after", after)
        self.assertEqual(self.urls("recent-documents"),
                         ["file:///tmp/a", "file:///tmp/b", "file:///tmp/c", "file:///tmp/d"])

    def test_move(self):
        for name in "abc":
            self.ok("add", "favorite-items", "file:///tmp/" + name)
        cases = [(["2", "--after", "first"], "cab"), (["0", "--after", "2"], "abc"),
                 (["0", "--after", "last"], "bca"), (["1", "--after", "1"], "bca")]
        for args, order in cases:
            with self.subTest(args=args):
                moved = self.document("move", "favorite-items", *args)
                self.assertEqual(moved["from"], int(args[0]))
                self.assertEqual(self.urls("favorite-items"),
                                 ["file:///tmp/" + name for name in order])

    def test_clear(self):
        self.ok("add", "recent-servers", "smb://one/share")
        self.ok("add", "recent-servers", "afp://two/share")
        self.assertEqual(self.document("clear", "recent-servers")["removed"], 2)
        self.assertEqual(self.entries("recent-servers"), [])
        self.assertEqual(self.document("clear", "recent-servers")["removed"], 0)

    def test_hidden_flags(self):
        self.ok("add", "session-login-items", "/bin/true")
        for args, flags in [(["on"], (True, False)), (["--login", "on"], (True, True)),
                            (["off"], (False, True)), (["--login", "off"], (False, False))]:
            with self.subTest(args=args):
                entry = self.document("hide", "session-login-items", "0", *args)["entry"]
                self.assertEqual((entry["hidden"], entry["loginHidden"]), flags)
                listed = self.entries("session-login-items")[0]
                self.assertEqual((listed["hidden"], listed["loginHidden"]), flags)

    def test_properties_last_across_runs(self):
        self.ok("set", "recent-documents", "RecentItemsMaxAmount", "15")
        self.ok("set", "favorite-volumes", "VolumesNetworkVisible", "off")
        self.assertEqual(self.document("get", "recent-documents", "RecentItemsMaxAmount"),
                         {"list": "recent-documents", "properties": {"RecentItemsMaxAmount": 15}})
        self.assertEqual(self.document("get", "favorite-volumes", "VolumesNetworkVisible")
                         ["properties"]["VolumesNetworkVisible"], False)

    def test_home_keeps_the_lists_under_it(self):
        decoy = tempfile.mkdtemp(prefix="kvt-host-decoy-")
        self.addCleanup(shutil.rmtree, decoy, ignore_errors=True)
        for name in ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                     "XDG_CACHE_HOME", "XDG_CONFIG_DIRS"]:
            self.env[name] = decoy
        self.ok("add", "recent-documents", "file:///tmp/report.txt")
        self.ok("add", "favorite-items", "file:///tmp")
        self.assertEqual(os.listdir(decoy), [])
        self.assertNotEqual(os.listdir(self.home), [])
        self.assertEqual(len(self.entries("recent-documents")), 1)

    def test_two_adders_at_once_lose_nothing(self):
        adders = []
        for adder in range(2):
            script = "".join(
                f'"$0" ${{2:+--plugin "$2"}} --home "$1" add recent-documents '
                f'file:///tmp/{adder}-{n} || exit 1\n'
                for n in range(15))
            adders.append(subprocess.Popen(["sh", "-c", script, KVT_HOST, self.home, PLUGIN or ""],
                                           env=self.env, stderr=subprocess.PIPE, text=True))
        for process in adders:
            _, err = process.communicate(timeout=PATIENCE)
            self.assertEqual(process.returncode, 0, err)
        self.assertEqual(sorted(self.urls("recent-documents")),
                         sorted(f"file:///tmp/{a}-{n}" for a in range(2) for n in range(15)))

    def test_watch_sees_another_process_add(self):
        watch = Watch(self, "recent-documents", "--json")
        watch.prime(lambda n: self.ok("set", "recent-documents", "RecentItemsMaxAmount", str(n)))
        seeds = []
        for count, url in enumerate(["file:///tmp/report.txt", "file:///tmp/notes.txt"], 1):
            self.ok("add", "recent-documents", url)
            # One change may reach the watcher as more than one event; each is a document.
            while True:
                event = json.loads(watch.line())
                self.assertEqual((event["event"], event["list"]), ("Changed", "recent-documents"))
                if event["entries"] == count:
                    break
            seeds.append(event["seed"])
        self.assertLess(seeds[0], seeds[1])
        watch.process.send_signal(signal.SIGINT)
        _, err, status = watch.finish()
        self.assertEqual(status, 0, err)

    def test_watch_sees_a_file_manager_change(self):
        # A file manager keeps the sidebar in GTK's bookmarks file and replaces it whole.
        folder = os.path.join(self.home, ".config", "gtk-3.0")
        os.makedirs(folder)
        watch = Watch(self, "favorite-items", "--json")
        watch.prime(lambda n: self.ok("set", "favorite-items", "RecentItemsMaxAmount", str(n)))
        written = os.path.join(folder, "bookmarks.new")
        with open(written, "w") as file:
            file.write("file:///tmp Temporary\n")
        os.rename(written, os.path.join(folder, "bookmarks"))
        while json.loads(watch.line())["entries"] != 1:
            pass
        # The program is given a folder's URL as macOS gives it, ending in "/".
        self.assertEqual([(e["url"], e["name"]) for e in self.entries("favorite-items")],
                         [("file:///tmp/", "Temporary")])

    def test_watch_ends_after_count_events(self):
        watch = Watch(self, "favorite-items", "--count", "1")
        # Until the stores' folders are watched a change may pass unseen (see Watch.prime), so
        # changes go on until the watch has seen one and ended.
        for n in range(PATIENCE):
            self.ok("add", "favorite-items", f"file:///tmp/{n}")
            try:
                watch.process.wait(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass
        out, err, status = watch.finish()
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"^Changed: favorite-items, seed \d+, \d+ entr(y|ies)\n$")

    def test_a_store_that_cannot_be_read_is_named_and_left_alone(self):
        garbage = b"<?xml version='1.0'?>\n<xbel><bookmark href=\n\x00["
        # Each list's own file. (A damaged ledger of the library's own is set aside and rebuilt
        # instead: the list goes on working.) The list answers an empty list and refuses every
        # change; the log names the file.
        cases = [("recent-documents", ".local/share/recently-used.xbel"),
                 ("recent-servers", ".config/gtk-3.0/servers")]
        for list_name, relative in cases:
            store = os.path.join(self.home, relative)
            os.makedirs(os.path.dirname(store), exist_ok=True)
            with open(store, "wb") as file:
                file.write(garbage)
            for args, status, failure in [
                    (("list", list_name), 0, None),
                    (("get", list_name), 0, None),
                    (("add", list_name, "file:///tmp/report.txt"), 1,
                     "kvt-host: InsertURL gave no entry: Lasterror 0"),
                    (("clear", list_name), 1,
                     "kvt-host: RemoveAllItems failed: Lasterror -36: the list's store cannot be "
                     "read or written, and was left as it is")]:
                with self.subTest(args=args):
                    done = self.run_tool(*args)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertIn(store, done.stderr)
                    # The tool's own line, among those the log and GLib write to the same place.
                    said = [line for line in done.stderr.splitlines()
                            if line.startswith("kvt-host: ")]
                    self.assertEqual(said, [failure] if failure else [], done.stderr)
                    if args[0] == "list":
                        self.assertRegex(done.stdout, rf"^{list_name}: 0 entries")
                    if args[0] == "add":
                        self.assertIn("(status -36)", done.stderr)
                    with open(store, "rb") as file:
                        self.assertEqual(file.read(), garbage)
            with self.subTest(args=("watch", list_name)):
                watch = Watch(self, list_name)
                watch.process.send_signal(signal.SIGINT)
                out, err, status = watch.finish()
                self.assertEqual(status, 0, err)
                with open(store, "rb") as file:
                    self.assertEqual(file.read(), garbage)
            os.remove(store)

    def test_what_the_log_says_of_a_list_that_reads_changes_nothing(self):
        # The ledger's own files damaged: set aside, logged, rebuilt from the store; the list
        # reads and changes as ever.
        ids = os.path.join(self.home, ".local/state/kvt-lssharedfilelist/FavoriteItems.ids")
        for name, damage in [("garbage", b"\x01\x02 not a ledger\n"), ("emptied", b"")]:
            with self.subTest(damage=name):
                self.ok("clear", "favorite-items")
                self.ok("add", "favorite-items", "file:///tmp/first")
                with open(ids, "wb") as file:
                    file.write(damage)
                done = self.run_tool("add", "favorite-items", "file:///tmp/second")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("FavoriteItems.ids", done.stderr)  # the log's line
                self.assertNotIn("kvt-host: ", done.stderr)
                self.assertEqual(self.urls("favorite-items"),
                                 ["file:///tmp/first", "file:///tmp/second"])

    def test_a_login_item_that_cannot_be_read_is_left_out_and_left_alone(self):
        folder = os.path.join(self.home, ".config", "autostart")
        os.makedirs(folder)
        with open(os.path.join(folder, "good.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Good\nExec=/bin/true\n")
        bad = os.path.join(folder, "bad.desktop")
        garbage = b"[Desktop Entry]\n\xff\xfe \x1b[31mred\x1b]0;title\x07\nExec=/bin/false\n"
        with open(bad, "wb") as file:
            file.write(garbage)
        self.assertEqual([e["name"] for e in self.entries("session-login-items")], ["Good"])
        self.ok("add", "session-login-items", "/usr/bin/env", "--name", "Env")
        done = self.run_tool("list", "session-login-items")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^session-login-items: 2 entries")
        # The log names the file and quotes none of its bytes.
        self.assertIn(bad + ": left out of the list", done.stderr)
        # (The temporary home's name, chosen at random, may hold any word.)
        logged = done.stderr.replace(self.home, "HOME")
        for raw in ["\x1b", "\x07", "\ufffd", "red", "title"]:
            self.assertNotIn(raw, logged)
        with open(bad, "rb") as file:
            self.assertEqual(file.read(), garbage)

    def test_control_characters_are_shown_escaped_and_never_stored(self):
        bookmarks = os.path.join(self.home, ".config", "gtk-3.0", "bookmarks")
        os.makedirs(os.path.dirname(bookmarks))
        # Another program's label, which a terminal would take as colour and a window title.
        with open(bookmarks, "wb") as file:
            file.write(b"file:///tmp a\x1b[31mb\x1b]0;t\x07\xc2\x9bc\n")
        text = self.ok("list", "favorite-items")
        self.assertIn("a\\x1B[31mb\\x1B]0;t\\x07\\u{9B}c", text)
        self.assertNotIn("\x1b", text)
        # JSON carries the name as it is, escaped as JSON escapes it.
        self.assertEqual(self.entries("favorite-items")[0]["name"], "a\x1b[31mb\x1b]0;t\x07\x9bc")
        done = self.run_tool("add", "recent-documents", "file:///tmp/x", "--name", "bad\x01\x1b[31m")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("its name holds a control character (status -50)", done.stderr)
        self.assertNotIn("\x1b", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local/share/recently-used.xbel")))

    def test_a_failure_the_plugin_reports_names_the_operation_and_lasterror(self):
        # The mounted volumes are the system's: a program can read them but not change them.
        cases = [(["add", "favorite-volumes", "file:///tmp"],
                  r"^kvt-host: InsertURL gave no entry: Lasterror 0$"),
                 (["remove", "favorite-volumes", "0"], r"^kvt-host: Remove failed: Lasterror -\d+$"),
                 (["move", "favorite-volumes", "0", "--after", "last"],
                  r"^kvt-host: Move failed: Lasterror -\d+$"),
                 (["clear", "favorite-volumes"], r"^kvt-host: RemoveAllItems failed: Lasterror -\d+$")]
        before = self.document("list", "favorite-volumes")
        self.assertNotEqual(before["entries"], [])  # the root file system at least
        for args, line in cases:
            with self.subTest(args=args):
                done = self.run_tool(*args)
                self.assertEqual(done.returncode, 1, done.stderr)
                said = done.stderr.splitlines()
                if args[0] == "add":
                    # An insertion answers no status: the log says which the change gave.
                    self.assertEqual(len(said), 2, done.stderr)
                    self.assertIn("file:///tmp was not inserted: ", said[0])
                    self.assertIn("(status -61)", said[0])
                    said = said[1:]
                self.assertEqual(len(said), 1, done.stderr)
                self.assertRegex(said[0], line)
                self.assertEqual(done.stdout, "")
        self.assertEqual(self.document("list", "favorite-volumes")["entries"], before["entries"])


class Watch:
    """kvt-host watch running beside a test, ready once it says it is watching. Its output is
    read line by line straight from the pipes, so no line waits in a buffer while the test
    waits for the pipe."""

    def __init__(self, test, list_name, *args):
        command = tool() + ["--home", test.home, "watch", list_name] + list(args)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=test.env, bufsize=0)
        self.pending = {self.process.stdout: b"", self.process.stderr: b""}
        test.addCleanup(self.stop)
        # What the log says of the list comes first, on the same stream.
        said = self._read(self.process.stderr)
        while not said.startswith("kvt-host: "):
            said = self._read(self.process.stderr)
        test.assertIn("watching " + list_name, said)

    def _read(self, stream):
        while b"\n" not in self.pending[stream]:
            ready, _, _ = select.select([stream], [], [], PATIENCE)
            if not ready:
                raise AssertionError("kvt-host watch said nothing")
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                raise AssertionError("kvt-host watch ended: " + self.pending[stream].decode())
            self.pending[stream] += chunk
        line, self.pending[stream] = self.pending[stream].split(b"\n", 1)
        return line.decode() + "\n"

    def line(self):
        return self._read(self.process.stdout)

    def prime(self, change):
        """Makes changes, change(0), change(1), ..., until the watch tells of one, and takes
        that event. The stores' folders are watched from a thread that starts beside the first
        observer, so a change made the moment the tool says it is watching may pass unseen;
        once one event arrived, the folders are watched."""
        for attempt in range(PATIENCE):
            change(attempt)
            ready, _, _ = select.select([self.process.stdout], [], [], 1)
            if ready or b"\n" in self.pending[self.process.stdout]:
                self.line()
                return
        raise AssertionError("kvt-host watch saw none of the changes")

    def finish(self):
        """Waits for the end; the output not yet read, the error output, the exit status."""
        out, err = self.process.communicate(timeout=PATIENCE)
        return ((self.pending[self.process.stdout] + out).decode(),
                (self.pending[self.process.stderr] + err).decode(), self.process.returncode)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()


def all_ids(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from all_ids(test)
        else:
            yield test.id().split(".", 1)[1]


def main(argv):
    global KVT_HOST, PLUGIN
    module = sys.modules[__name__]
    if argv[1:] == ["--list"]:
        for test_id in all_ids(unittest.defaultTestLoader.loadTestsFromModule(module)):
            print(test_id)
        return 0
    if len(argv) == 6 and argv[3] == "--plugin":
        PLUGIN = os.path.abspath(argv[4])
        argv = argv[:3] + argv[5:]
    if len(argv) != 4 or argv[1] != "--kvt-host":
        print(__doc__, file=sys.stderr)
        return 2
    KVT_HOST = os.path.abspath(argv[2])
    suite = unittest.defaultTestLoader.loadTestsFromName(argv[3], module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped and len(result.skipped) == result.testsRun:
        for _, reason in result.skipped:
            print("skipped: " + reason)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
