#!/usr/bin/env python3
"""End-to-end: the Ansible role runs one script against a fleet of 20 simulated
devices on loopback ports, 3 of which fail in different ways.

    VOLMARK=path/to/volmark VOLMARK_SCRIPT=path/to/volmark-script fleet_test.py

Checks what an engineer sees: ansible-playbook's recap (17 ok, 3 failed, exit
status non-zero, every device changed once), the failure messages (they name
the reason), each device's log on the controller (complete, the device's
answers in it, 0600 in a 0700 folder), and each kept device's stored script
(it loads and gives back the lines, with &, <, " and Cyrillic intact, in the
stored format: Windows-1251, CR LF). The devices ask for a password, given as
the secret DEVICE_PASSWORD: it never shows in the playbook's output at -vvv
nor in any file but the inventory, and no script is left on the runner
but those kept with volmark_keep_script. Then the same playbook in check mode,
on the folders the run left and on fresh ones: it runs and writes nothing and
says what it would write. Some devices run through a "jump host" (a second
inventory host on a local connection), so the delegated path is covered too.
"""

import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PLAYBOOK = os.path.join(SOURCE, "contrib", "ansible", "site.yml")
SEPARATOR = "*" * 51

# Script lines as an inventory gives them: Jinja, and the characters XML and
# the stored code page care about.
LINES = [
    "login:<?>admin",
    "Password:<?>${DEVICE_PASSWORD}",
    "Router#<?>terminal length 0",
    "Router#<?>echo {{ inventory_hostname }} a&b <c> \"q\" привет",
    "Router#<?>show version",
    "Router#<?>&&&",
]

# Device kinds in inventory order, and what the failure message must name.
KINDS = ["ok"] * 17 + ["refused", "silent", "close-early"]
REASONS = {
    "refused": "Connection refused",
    "silent": "no output for 15000 ms",
    "close-early": "closed the connection before the script reached its end",
}
JUMP_HOSTED = {"dev02", "dev05", "dev19"}  # one of them fails (silent)
# The devices whose stored script stays on the runner (volmark_keep_script).
KEPT = {"dev01", "dev02", "dev18"}
# What the devices ask after the login; it must show nowhere but in the logs.
PASSWORD = "Fl33t-pw-7Qz"


def rendered(lines, host):
    return [l.replace("{{ inventory_hostname }}", host).replace("{{ device_password }}", PASSWORD)
            for l in lines]


def tree(top):
    """Every path under TOP with its kind, mode, size and modification time."""
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            found[os.path.relpath(path, top)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return found


class FleetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.volmark = os.environ["VOLMARK"]
        cls.volmark_script = os.environ["VOLMARK_SCRIPT"]
        if not shutil.which("ansible-playbook"):
            raise RuntimeError("ansible-playbook is missing (tools/setup.sh installs ansible-core)")
        cls.tmp = tempfile.mkdtemp(prefix="volmark-fleet.")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.start_devices()
        cls.hosts = cls.write_inventory()
        cls.run_playbook()

    @classmethod
    def start_devices(cls):
        ports_file = os.path.join(cls.tmp, "ports")
        counts = {k: KINDS.count(k) for k in set(KINDS)}
        cls.devices = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "sim_devices.py"), "--ports-file", ports_file,
             "--password", PASSWORD]
            + [a for k, n in counts.items() for a in ("--" + k, str(n))],
            stdout=subprocess.DEVNULL)

        def stop():
            cls.devices.terminate()
            cls.devices.wait(timeout=30)
        cls.addClassCleanup(stop)
        deadline = time.monotonic() + 60
        while not os.path.exists(ports_file):
            if cls.devices.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulated devices did not start")
            time.sleep(0.05)
        cls.ports = {}
        with open(ports_file) as f:
            for line in f:
                kind, port = line.split()
                cls.ports.setdefault(kind, []).append(int(port))

    @classmethod
    def write_inventory(cls):
        hosts = {}
        free = {k: list(v) for k, v in cls.ports.items()}
        for i, kind in enumerate(KINDS, 1):
            name = "dev%02d" % i
            hosts[name] = {"volmark_port": free[kind].pop(), "device_kind": kind}
            if name in JUMP_HOSTED:
                hosts[name]["volmark_runner"] = "jump1"
            if name in KEPT:
                hosts[name]["volmark_keep_script"] = True
        inventory = {"all": {"children": {
            "devices": {"hosts": hosts, "vars": {"volmark_host": "127.0.0.1",
                                                 "volmark_lines": LINES,
                                                 "volmark_secrets": {
                                                     "DEVICE_PASSWORD": "{{ device_password }}"},
                                                 "device_password": PASSWORD}},
            "jump_hosts": {"hosts": {"jump1": {
                "ansible_connection": "local",
                "ansible_python_interpreter": "{{ ansible_playbook_python }}"}}},
        }}}
        # JSON is YAML: the inventory plugin reads it as written.
        with open(os.path.join(cls.tmp, "inventory.yml"), "w", encoding="utf-8") as f:
            json.dump(inventory, f, ensure_ascii=False, indent=1)
        return {name: h["device_kind"] for name, h in hosts.items()}

    @classmethod
    def playbook(cls, *options, workdir=None):
        env = dict(os.environ, ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0",
                   ANSIBLE_LOCAL_TEMP=os.path.join(cls.tmp, "ansible-local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(cls.tmp, "ansible-remote"),
                   ANSIBLE_HOME=os.path.join(cls.tmp, "ansible-home"),
                   ANSIBLE_HOST_KEY_CHECKING="0")
        settings = {"volmark_binary": cls.volmark, "volmark_script_binary": cls.volmark_script,
                    "volmark_workdir": workdir or cls.work, "volmark_log_dir": cls.logs,
                    "volmark_timeout": 120}
        run = subprocess.run(
            ["ansible-playbook", "-i", os.path.join(cls.tmp, "inventory.yml"), PLAYBOOK,
             "-f", "20", "-e", json.dumps(settings)] + list(options),
            cwd=cls.tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=900)
        return run.stdout.decode("utf-8", "replace"), run.returncode

    @classmethod
    def run_playbook(cls):
        cls.work = os.path.join(cls.tmp, "work")
        cls.logs = os.path.join(cls.tmp, "logs")
        # At -vvv: the most Ansible ever shows of a task.
        cls.output, cls.status = cls.playbook("-vvv")
        print(cls.output[-6000:])
        # Check mode, on the folders the run left and on fresh ones.
        cls.before_check = (tree(cls.work), tree(cls.logs))
        cls.check_output, cls.check_status = cls.playbook("--check")
        cls.after_check = (tree(cls.work), tree(cls.logs))
        cls.fresh = os.path.join(cls.tmp, "fresh")
        cls.fresh_output, cls.fresh_status = cls.playbook("--check", workdir=cls.fresh)

    def test_recap_lists_the_failed_devices_and_the_status_is_not_zero(self):
        recap = dict(re.findall(r"^(dev\d\d)\s+:\s+ok=\d+.*?failed=(\d+)", self.output, re.M))
        self.assertEqual(sorted(recap), sorted(self.hosts))
        failed = sorted(h for h, n in recap.items() if n != "0")
        expected = sorted(h for h, k in self.hosts.items() if k != "ok")
        self.assertEqual(failed, expected)
        self.assertEqual(len(recap) - len(failed), 17)
        self.assertNotEqual(self.status, 0)
        # One change per device: its run (a failed run ran too).
        changed = dict(re.findall(r"^(dev\d\d)\s+:\s+ok=\d+\s+changed=(\d+)", self.output, re.M))
        self.assertEqual(changed, {h: "1" for h in self.hosts})

    def test_failure_messages_name_the_reason(self):
        fatal = {}
        # At -vvv a result spans lines, up to its closing brace at the start of one.
        for host, result in re.findall(r"^fatal: \[(dev\d\d)[^\]]*\]: FAILED! => (\{.*?^\})$",
                                       self.output, re.M | re.S):
            fatal[host] = json.loads(result)["msg"]
        for host, kind in self.hosts.items():
            with self.subTest(host=host, kind=kind):
                if kind == "ok":
                    self.assertNotIn(host, fatal)
                    continue
                message = fatal[host]
                port = self.inventory_port(host)
                self.assertIn("fleet on 127.0.0.1:%d" % port, message)
                self.assertIn(REASONS[kind], message)
                self.assertIn(os.path.join(self.logs, host + ".log"), message)

    def test_every_device_log_comes_back_complete(self):
        for host, kind in self.hosts.items():
            with self.subTest(host=host, kind=kind):
                with open(os.path.join(self.logs, host + ".log"), "rb") as f:
                    log = f.read().decode("utf-8")
                lines = log.split("\r\n")
                self.assertEqual(lines[0], SEPARATOR)
                self.assertTrue(lines[1].startswith("< App > "), lines[1])
                self.assertEqual(lines[2], "  Started")
                self.assertEqual(log.rstrip("\r\n").rsplit("\r\n", 1)[-1], SEPARATOR)
                self.assertIn("  Terminated\r\n", log)
                if kind == "ok":
                    # The device's answer to the echo line: the line went over
                    # the wire with its Jinja filled in and its characters intact.
                    self.assertIn('Router#%s a&b <c> "q" привет\r\n' % host, log)
                    self.assertIn("  DoCommand_WM_QUIT1\r\n", log)

    def test_logs_on_the_controller_are_private(self):
        self.assertEqual(stat.S_IMODE(os.stat(self.logs).st_mode), 0o700)
        for host in self.hosts:
            with self.subTest(host=host):
                mode = os.lstat(os.path.join(self.logs, host + ".log")).st_mode
                self.assertTrue(stat.S_ISREG(mode))
                self.assertEqual(stat.S_IMODE(mode), 0o600)

    def test_the_password_shows_nowhere_and_no_script_is_left(self):
        self.assertTrue("<localhost> EXEC " in self.output, "the output is not -vvv's")
        for what, text in (("run", self.output), ("check", self.check_output),
                           ("fresh check", self.fresh_output)):
            self.assertNotIn(PASSWORD, text, what)
        # The devices had it (they let the runs in), and so does the
        # inventory; nothing else on the disk does, the logs and the scripts
        # kept on purpose included: it is a secret, sent as ${DEVICE_PASSWORD}
        # stands, and an answer to a password prompt is logged masked.
        allowed = {os.path.join(self.tmp, "inventory.yml")}
        for folder, _, files in os.walk(self.tmp):
            for name in files:
                path = os.path.join(folder, name)
                if path in allowed:
                    continue
                with open(path, "rb") as f:
                    self.assertFalse(PASSWORD.encode() in f.read(), path)
        for host in self.hosts:
            with self.subTest(host=host):
                scripts = os.path.join(self.work, host, "Script")
                left = sorted(os.listdir(scripts)) if os.path.isdir(scripts) else []
                self.assertEqual(left, ["fleet.xml"] if host in KEPT else [])

    def test_check_mode_runs_nothing_and_says_what_it_would_write(self):
        self.assertEqual(self.check_status, 0, self.check_output[-3000:])
        self.assertEqual(self.fresh_status, 0, self.fresh_output[-3000:])
        self.assertEqual(self.after_check, self.before_check)
        self.assertFalse(os.path.exists(self.fresh))
        for host in self.hosts:
            with self.subTest(host=host):
                script = os.path.join(self.work, host, "Script", "fleet.xml")
                state = "unchanged" if host in KEPT else "new"
                self.assertIn("script: %s would be written (%s)" % (script, state),
                              self.check_output)
                self.assertIn("folder: %s (would be made)" % os.path.join(self.fresh, host),
                              self.fresh_output)
                self.assertIn("script: %s would be written (new)"
                              % os.path.join(self.fresh, host, "Script", "fleet.xml"),
                              self.fresh_output)
        for output in (self.check_output, self.fresh_output):
            recap = re.findall(r"^(dev\d\d)\s+:\s+ok=\d+\s+changed=(\d+).*?failed=(\d+)",
                               output, re.M)
            self.assertEqual(sorted(recap), sorted((h, "1", "0") for h in self.hosts))

    def test_stored_scripts_load_with_their_lines_intact(self):
        for host in sorted(KEPT):
            with self.subTest(host=host):
                folder = os.path.join(self.work, host)
                for sub in ("Script", "State", "Log"):
                    self.assertTrue(os.path.isdir(os.path.join(folder, sub)), sub)
                export = subprocess.run([self.volmark_script, "export", "fleet"], cwd=folder,
                                        stdout=subprocess.PIPE, check=True)
                self.assertEqual(export.stdout.decode("utf-8").split("\n")[:-1],
                                 rendered(LINES, host))
                with open(os.path.join(folder, "Script", "fleet.xml"), "rb") as f:
                    stored = f.read()
                self.assertTrue(stored.startswith(
                    b'<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n'))
                self.assertNotIn(b"\n", stored.replace(b"\r\n", b""))
                self.assertIn("привет".encode("cp1251"), stored)
                self.assertIn(b'Value="127.0.0.1"', stored)
                self.assertIn(b'Value="%d"' % self.inventory_port(host), stored)

    def inventory_port(self, host):
        with open(os.path.join(self.tmp, "inventory.yml"), encoding="utf-8") as f:
            return json.load(f)["all"]["children"]["devices"]["hosts"][host]["volmark_port"]


if __name__ == "__main__":
    unittest.main(verbosity=2)
