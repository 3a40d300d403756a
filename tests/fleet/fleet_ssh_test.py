#!/usr/bin/env python3
"""End-to-end: the Ansible role against devices that speak SSH, served by a
real OpenSSH sshd (tools/sshd/sshd-ctl) running the simulated device.

    VOLMARK=path/to/volmark VOLMARK_SCRIPT=path/to/volmark-script fleet_ssh_test.py

The runner's HOME holds the key sshd admits and a known_hosts with the
server's key for 127.0.0.1 only. Two devices on the same server:
  edge1  volmark_host 127.0.0.1: logs in with the key, runs, its log comes
         back with the device's answers and "Connected (SSH)";
  edge2  volmark_host localhost: that name's key is not known, so the run
         fails and the message gives the fingerprint and the ssh-keyscan line.
The stored scripts say SSH and the user; nothing writes known_hosts.
"""

import getpass
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PLAYBOOK = os.path.join(SOURCE, "contrib", "ansible", "site.yml")
SSHD_CTL = os.path.join(SOURCE, "tools", "sshd", "sshd-ctl")
LINES = ["login:<?>admin", "Router#<?>show version", "Router#<?>&&&"]


class FleetSshTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("ansible-playbook", "ssh-keygen", "ssh-keyscan"):
            if not shutil.which(tool):
                raise RuntimeError(tool + " is missing (tools/setup.sh installs it)")
        cls.tmp = tempfile.mkdtemp(prefix="volmark-fleet-ssh.")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.home = os.path.join(cls.tmp, "home")
        ssh_dir = os.path.join(cls.home, ".ssh")
        os.makedirs(ssh_dir, mode=0o700)
        key = os.path.join(ssh_dir, "id_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        state = os.path.join(cls.tmp, "sshd")
        cls.port = int(subprocess.run([SSHD_CTL, "start", state, key + ".pub"], check=True,
                                      stdout=subprocess.PIPE).stdout)
        cls.addClassCleanup(subprocess.run, [SSHD_CTL, "stop", state])
        cls.known_hosts = os.path.join(ssh_dir, "known_hosts")
        scan = subprocess.run(["ssh-keyscan", "-p", str(cls.port), "-t", "ed25519", "127.0.0.1"],
                              check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        with open(cls.known_hosts, "wb") as f:
            f.write(scan.stdout)
        with open(cls.known_hosts, "rb") as f:
            cls.known_before = f.read()

        devices = {"edge1": {"volmark_host": "127.0.0.1"},
                   "edge2": {"volmark_host": "localhost"}}
        for d in devices.values():
            d.update(volmark_port=cls.port, volmark_protocol="ssh",
                     volmark_user=getpass.getuser())
        inventory = {"all": {"children": {"devices": {"hosts": devices,
                                                      "vars": {"volmark_lines": LINES}}}}}
        with open(os.path.join(cls.tmp, "inventory.yml"), "w", encoding="utf-8") as f:
            json.dump(inventory, f, indent=1)

        cls.work = os.path.join(cls.tmp, "work")
        cls.logs = os.path.join(cls.tmp, "logs")
        env = dict(os.environ, HOME=cls.home, ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0",
                   ANSIBLE_LOCAL_TEMP=os.path.join(cls.tmp, "ansible-local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(cls.tmp, "ansible-remote"),
                   ANSIBLE_HOME=os.path.join(cls.tmp, "ansible-home"))
        env.pop("SSH_AUTH_SOCK", None)
        settings = {"volmark_binary": os.environ["VOLMARK"],
                    "volmark_script_binary": os.environ["VOLMARK_SCRIPT"],
                    "volmark_workdir": cls.work, "volmark_log_dir": cls.logs,
                    "volmark_keep_script": True, "volmark_timeout": 120}
        run = subprocess.run(
            ["ansible-playbook", "-i", os.path.join(cls.tmp, "inventory.yml"), PLAYBOOK,
             "-e", json.dumps(settings)],
            cwd=cls.tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        cls.output = run.stdout.decode("utf-8", "replace")
        cls.status = run.returncode
        print(cls.output[-4000:])

    def test_known_key_runs_and_unknown_key_fails_with_the_keyscan_line(self):
        recap = dict(re.findall(r"^(edge\d)\s+:\s+ok=\d+.*?failed=(\d+)", self.output, re.M))
        self.assertEqual(recap, {"edge1": "0", "edge2": "1"})
        self.assertNotEqual(self.status, 0)
        fatal = re.search(r"^fatal: \[edge2[^\]]*\]: FAILED! => (\{.*\})$", self.output, re.M)
        self.assertIsNotNone(fatal, self.output)
        message = json.loads(fatal.group(1))["msg"]
        self.assertIn("is not known", message)
        self.assertIn("SHA256:", message)
        self.assertIn("ssh-keyscan -p %d -t ed25519 localhost" % self.port, message)
        with open(self.known_hosts, "rb") as f:
            self.assertEqual(f.read(), self.known_before, "an unattended run wrote known_hosts")

    def test_the_log_and_the_stored_script_say_ssh(self):
        with open(os.path.join(self.logs, "edge1.log"), "rb") as f:
            log = f.read().decode("utf-8", "replace")
        self.assertIn("  Connected (SSH)\r\n", log)
        self.assertIn("Volmark Test Router Software", log)
        self.assertIn("  DoCommand_WM_QUIT1\r\n", log)
        info = subprocess.run([os.environ["VOLMARK_SCRIPT"], "info", "fleet"],
                              cwd=os.path.join(self.work, "edge1"), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).stdout.decode()
        self.assertIn("SSH", info)
        self.assertIn(getpass.getuser(), info)


if __name__ == "__main__":
    unittest.main(verbosity=2)
