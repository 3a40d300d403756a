#!/usr/bin/env python3
"""The role's verdict on one run (filter volmark_run_failure), from the exit
status, standard error and the device's log as the run leaves it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "contrib", "ansible", "roles", "volmark", "filter_plugins"))
import volmark  # noqa: E402

SEP = "*" * 51


def entry(tag, text):
    return "< %s > 15 Dec 2026 02:30:00\r\n  %s\r\n" % (tag, text)


def run_log(*entries, output="", closed=True):
    body = entry("App", "Started") + output + "".join(entry(t, x) for t, x in entries)
    return SEP + "\r\n" + body + entry("APP", "Terminated") + (SEP + "\r\n" if closed else "")


TERMINATED = ("App", "DoCommand_WM_QUIT1")
DISCONNECTED = ("App", "WM_QUIT on IdTelnetDisconnected")
ENDS = ["login:<?>admin", "Router#<?>show version", "Router#<?> &&& "]
EXIT = ["login:<?>admin", "Router#<?>exit"]


class RunFailureTest(unittest.TestCase):
    def test_verdicts(self):
        refused = run_log(("ERROR", "Cannot connect to 10.0.0.1 port 23: Connection refused"),
                          DISCONNECTED)
        cases = [
            # (what, rc, stderr, log, lines, expected parts of the message; [] = success)
            ("terminator reached", 0, "", run_log(TERMINATED, DISCONNECTED), ENDS, []),
            ("closed after the last command of a script without an end", 0, "",
             run_log(DISCONNECTED, output="Router#Bye.\r\n"), EXIT, []),
            ("closed before the terminator", 0, "", run_log(DISCONNECTED), ENDS,
             ["closed the connection before the script reached its end"]),
            ("closed before a stop line", 0, "", run_log(DISCONNECTED),
             ["login:<?>admin", "Router#"], ["before the script reached its end"]),
            ("refused, nothing on stderr: the log's error", 255, "", refused, ENDS,
             ["exit status 255", "Connection refused"]),
            ("stderr wins over the log", 255, "volmark: refused by 10.0.0.1\n", refused, ENDS,
             ["exit status 255", "volmark: refused by 10.0.0.1"]),
            ("inactivity", 255, "", run_log(("App", "Close app on timeout 15000")), ENDS,
             ["exit status 255", "Close app on timeout 15000"]),
            ("time limit", 124, "", run_log(("App", "Close app on signal 15"), closed=False),
             ENDS, ["time limit of 60 s", "Close app on signal 15", "before the run closed it"]),
            ("no log came back", 0, "", "", ENDS, ["could not be copied back", "no such file"]),
        ]
        for what, rc, stderr, log, lines, parts in cases:
            with self.subTest(what):
                message = volmark.volmark_run_failure(
                    {"rc": rc, "stderr": stderr}, log, lines, 60, {"msg": "no such file"},
                    "logs/sw1.log")
                if not parts:
                    self.assertEqual(message, "")
                for part in parts:
                    self.assertIn(part, message)

    def test_only_the_last_run_of_a_kept_log_counts(self):
        earlier = run_log(("ERROR", "Cannot connect: Connection refused"), DISCONNECTED)
        self.assertEqual(volmark.volmark_run_failure(
            {"rc": 0, "stderr": ""}, earlier + run_log(TERMINATED), ENDS), "")
        message = volmark.volmark_run_failure(
            {"rc": 0, "stderr": ""}, run_log(TERMINATED) + run_log(DISCONNECTED), ENDS)
        self.assertIn("before the script reached its end", message)

    def test_a_skipped_run_gives_no_verdict(self):
        self.assertEqual(volmark.volmark_run_failure({"skipped": True}, "", ENDS), "")

    def test_entry_heading_after_output_without_line_end(self):
        log = SEP + "\r\n" + entry("App", "Started") + "Router#" + entry(*TERMINATED) + SEP
        self.assertEqual(volmark.last_run(log)[0][-1], TERMINATED)


if __name__ == "__main__":
    unittest.main(verbosity=2)
