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

    def test_no_command_of_the_script_in_the_message(self):
        secret = 'S3c"ret\\pw'
        quoted = 'S3c\\"ret\\\\pw'  # as Volmark's report quotes it
        lines = ["login:<?>admin", "password:<?>" + secret, "Router#<?>show version",
                 "Router#<?>&&&"]
        report = ("volmark: script \"fleet\" failed (exit status 255)\n"
                  "  script:   /w/Script/fleet.xml\n"
                  "  server:   10.0.0.1 port 23\n"
                  "  ended by: no output for 15000 ms (time-out)\n"
                  "  line:     2 of 4: expected \"password:\", command \"%s\"\n"
                  "  received: \"Password: \"\n") % quoted
        timeout = run_log(("App", "Close app on timeout 15000"))
        cases = [
            # (what, run, log, must show, must not show)
            ("the report quotes the command", {"rc": 255, "stderr": report}, timeout,
             ["exit status 255", 'expected "password:", command (not shown)',
              "no output for 15000 ms", 'received: "Password: "'], [secret, quoted]),
            ("a later report without the command", {"rc": 255, "stderr": report.replace(
                ', command "%s"' % quoted, ", a command of 11 characters")}, timeout,
             ["a command of 11 characters"], [secret]),
            ("the answer to a password prompt anywhere else", {"rc": 255, "stderr": (
                "volmark: cannot send %s\n" % secret)}, timeout, ["cannot send ********"],
             [secret]),
            ("the log's error entries", {"rc": 255, "stderr": ""},
             run_log(("ERROR", "Write failed: " + secret)), ["Write failed: ********"], [secret]),
            ("the script could not be stored", {"store_failed": True, "script": (
                "not stored (volmark-script exit status 2)"), "stderr": (
                "volmark-script: bad line %s\n" % secret)}, "",
             ["could not be stored", "exit status 2", "bad line ********"], [secret]),
            # A command that answers no password prompt is no secret: the
            # message keeps every word that happens to equal one.
            ("an ordinary command", {"rc": 255, "stderr": "volmark: show version refused\n"},
             timeout, ["show version refused"], ["*****"]),
        ]
        for what, run, log, shown, hidden in cases:
            with self.subTest(what):
                message = volmark.volmark_run_failure(run, log, lines, 60, {}, "logs/sw1.log")
                for part in shown:
                    self.assertIn(part, message)
                for part in hidden:
                    self.assertNotIn(part, message)

    def test_outcome_of_the_device_command(self):
        cases = [
            # (what, stdout, stderr, expected items of the outcome)
            ("a run", "folder: /w/d1 (made)\nscript: /w/d1/Script/fleet.xml (new)\n"
             "run: exit status 255\nlog: /l/d1.log\nremoved: /w/d1/Script/fleet.xml\n",
             "volmark: ...\n", {"rc": 255, "changed": True, "log": "/l/d1.log",
                                "stderr": "volmark: ...\n", "store_failed": False}),
            ("a run with the script unchanged", "folder: /w/d1\n"
             "script: /w/d1/Script/fleet.xml (unchanged)\nrun: exit status 0\n", "",
             {"rc": 0, "changed": True}),
            ("not stored", "folder: /w/d1\nscript: not stored (volmark-script exit status 2)\n",
             "volmark-script: ...\n", {"store_failed": True, "changed": False}),
            ("check, unchanged", "folder: /w/d1\nscript: /w/d1/Script/fleet.xml would be "
             "written (unchanged)\nrun: would run volmark fleet\n", "", {"changed": True}),
            ("nothing reported", "", "sh: 1: oops\n",
             {"changed": False, "msg": "the device's command reported nothing"}),
        ]
        for what, stdout, stderr, expected in cases:
            with self.subTest(what):
                outcome = volmark.volmark_outcome({"rc": 0, "stdout": stdout, "stderr": stderr})
                for key, value in expected.items():
                    self.assertEqual(outcome.get(key), value, key)
                if "rc" not in expected:
                    self.assertNotIn("rc", outcome)
        failed = volmark.volmark_run_failure(
            volmark.volmark_outcome({"rc": 127, "stdout": "", "msg": "non-zero return code"}),
            "", ENDS)
        self.assertIn("non-zero return code (exit status 127)", failed)

    def test_settings_problems_name_the_device_and_the_setting(self):
        good = {"volmark_lines": ENDS, "volmark_script_name": "fleet", "volmark_port": 23}
        hostvars = {
            "ok": good,
            "no-lines": dict(good, volmark_lines=None),
            "a-string": dict(good, volmark_lines="login:<?>admin"),
            "empty": dict(good, volmark_lines=[]),
            "bad-name": dict(good, volmark_script_name="a/b", volmark_port="23x"),
            "ssh": dict(good, volmark_protocol="SSH", volmark_user="backup", volmark_port=""),
            "rlogin": dict(good, volmark_protocol="rlogin"),
            "telnet-user": dict(good, volmark_user="backup"),
        }
        hostvars["no-lines"].pop("volmark_lines")
        problems = volmark.volmark_settings_problems(list(hostvars), hostvars)
        self.assertEqual(problems, [
            "no-lines: volmark_lines is not set",
            "a-string: volmark_lines is not a list of lines",
            "empty: volmark_lines is empty",
            "bad-name: volmark_script_name is not a name, volmark_port is not a number",
            "rlogin: volmark_protocol is neither telnet nor ssh",
            "telnet-user: volmark_user goes with volmark_protocol ssh only",
        ])

    def test_entry_heading_after_output_without_line_end(self):
        log = SEP + "\r\n" + entry("App", "Started") + "Router#" + entry(*TERMINATED) + SEP
        self.assertEqual(volmark.last_run(log)[0][-1], TERMINATED)


if __name__ == "__main__":
    unittest.main(verbosity=2)
