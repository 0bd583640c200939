"""What the peer tests that run the desktop's programs share: a virtual display of a test's own
(Xvfb, which picks a free display itself, so that tests run side by side never share one), and
kvt-host run in the test's home."""

import json
import os
import subprocess
import sys
import unittest

# A safety net so that a hung program fails the test instead of stopping the run; not a measure.
PATIENCE = 60


def start_display(test, env, screen="640x480x24"):
    """Starts Xvfb for the test (stopped when it ends); its DISPLAY."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                               "-screen", "0", screen], pass_fds=[write],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    os.close(write)

    def stop():
        server.terminate()
        server.wait(timeout=PATIENCE)

    test.addCleanup(stop)
    number = b""
    with os.fdopen(read, "rb") as told:
        while not number.endswith(b"\n"):
            chunk = told.read(1)
            if not chunk:
                test.fail("Xvfb did not start")
            number += chunk
    return ":" + number.decode().strip()


def tool(test, kvt_host, home, env, *args):
    """kvt-host --json with the arguments, which must succeed; its document."""
    done = subprocess.run([kvt_host, "--home", home, "--json"] + list(args),
                          capture_output=True, text=True, env=env, timeout=PATIENCE)
    test.assertEqual(done.returncode, 0, f"kvt-host {' '.join(args)}: {done.stderr}")
    return json.loads(done.stdout)


def drive(case, doc, args, use_kvt_host):
    """A driver's command line: `--list` prints the tests of the case, one id a line; `--kvt-host
    FILE TEST_ID` runs one with that kvt-host (handed to `use_kvt_host` first). The exit status:
    0 passed, 1 failed, 2 a wrong command line, 77 skipped."""
    if args == ["--list"]:
        for name in unittest.TestLoader().getTestCaseNames(case):
            print(name)
        return 0
    if len(args) != 3 or args[0] != "--kvt-host":
        print(doc, file=sys.stderr)
        return 2
    use_kvt_host(args[1])
    result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite([case(args[2])]))
    if not result.wasSuccessful():
        return 1
    return 77 if result.skipped else 0
