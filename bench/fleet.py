#!/usr/bin/env python3
"""Benchmark of a fleet run: 200 simulated devices on loopback ports, a 10-line
script each, through the Ansible playbook (contrib/ansible/site.yml) with 50
forks, and the same with GNU parallel (50 jobs) for comparison.

    bench/fleet.py PATH_TO_BUILD [--devices N] [--forks N] [--compare DIR]...

--compare DIR runs another copy of the playbook and role too (a contrib/ansible
folder, say an earlier version's: git archive main contrib/ansible | tar -x),
right before this one, so both meet the same load.

For each way it prints the wall time, the CPU time of the whole run (user and
system time of every process under it, waited for: ansible-playbook, its
workers, the module processes, each volmark; on the 2-core controller that is
the controller's cost), that CPU time per device, the peak memory of the whole
run (the sum of the resident sizes of every process under it, sampled every
100 ms) and the most processes seen at once, and it checks every device's log:
complete (from the "Started" entry to the closing asterisk line) and ended by
the script's terminator. The load average before each way is printed too: the
machine may be shared. Needs the Debian packages ansible-core and parallel
(tools/setup.sh).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PLAYBOOK = os.path.join(SOURCE, "contrib", "ansible", "site.yml")
SIM = os.path.join(SOURCE, "tests", "fleet", "sim_devices.py")
SEPARATOR = "*" * 51
PAGE = os.sysconf("SC_PAGE_SIZE")

LINES = (["login:<?>admin", "Router#<?>terminal length 0", "Router#<?>show version"]
         + ["Router#<?>echo bench line %d" % i for i in range(1, 6)]
         + ["Router#<?>show lines 20", "Router#<?>&&&"])
assert len(LINES) == 10


class TreeSampler(threading.Thread):
    """Samples the summed RSS of a process and all its descendants."""

    def __init__(self, pid, interval=0.1):
        super().__init__(daemon=True)
        self.pid, self.interval = pid, interval
        self.peak_bytes = 0
        self.peak_count = 0
        self.done = threading.Event()

    def tree(self):
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            # The name may hold blanks and parentheses: the fields follow the last ")".
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        found, todo = [], [self.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(children.get(pid, []))
        return found

    def run(self):
        while not self.done.is_set():
            total = count = 0
            for pid in self.tree():
                try:
                    with open("/proc/%d/statm" % pid) as f:
                        total += int(f.read().split()[1]) * PAGE
                    count += 1
                except OSError:
                    pass
            self.peak_bytes = max(self.peak_bytes, total)
            self.peak_count = max(self.peak_count, count)
            self.done.wait(self.interval)


def measured(command, **kwargs):
    """Runs COMMAND; its status, output, wall time, the sampler, and the CPU
    seconds of it and of every descendant it (or they) waited for."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               **kwargs)
    sampler = TreeSampler(process.pid)
    sampler.start()
    out = process.stdout.read()
    process.stdout.close()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    sampler.done.set()
    sampler.join()
    sampler.cpu = usage.ru_utime + usage.ru_stime
    return process.returncode, out, wall, sampler


def check_logs(paths):
    bad = []
    for name, path in paths.items():
        try:
            with open(path, "rb") as f:
                log = f.read().decode("utf-8", "replace")
        except OSError:
            bad.append("%s: no log" % name)
            continue
        lines = log.split("\r\n")
        if (len(lines) < 3 or lines[0] != SEPARATOR or lines[2] != "  Started"
                or log.rstrip("\r\n").rsplit("\r\n", 1)[-1] != SEPARATOR
                or "  DoCommand_WM_QUIT1\r\n" not in log
                or "line 000020" not in log):
            bad.append("%s: incomplete" % name)
    return bad


def load():
    return "%.1f" % os.getloadavg()[0]


def report(way, status, wall, sampler, bad, count, load_before):
    print("%-12s %5s %8.1f s %8.1f s %7.2f s %10.1f MB %6d   %s" % (
        way, load_before, wall, sampler.cpu, sampler.cpu / count,
        sampler.peak_bytes / 1e6, sampler.peak_count,
        "exit %d, %d of %d logs complete%s" % (
            status, count - len(bad), count, (": " + ", ".join(bad[:5])) if bad else "")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--devices", type=int, default=200)
    parser.add_argument("--forks", type=int, default=50)
    parser.add_argument("--compare", action="append", default=[], metavar="DIR",
                        help="another contrib/ansible folder to run the same way first")
    args = parser.parse_args()
    volmark = os.path.abspath(os.path.join(args.build, "bin", "volmark"))
    volmark_script = os.path.abspath(os.path.join(args.build, "bin", "volmark-script"))
    for tool in ("ansible-playbook", "parallel", "timeout"):
        if not shutil.which(tool):
            sys.exit("%s is missing (tools/setup.sh installs it)" % tool)

    tmp = tempfile.mkdtemp(prefix="volmark-fleet-bench.")
    ports_file = os.path.join(tmp, "ports")
    devices = subprocess.Popen([sys.executable, SIM, "--ok", str(args.devices),
                                "--ports-file", ports_file], stdout=subprocess.DEVNULL)
    status = 0
    try:
        while not os.path.exists(ports_file):
            if devices.poll() is not None:
                sys.exit("the simulated devices did not start")
            time.sleep(0.05)
        with open(ports_file) as f:
            ports = [int(line.split()[1]) for line in f]
        names = ["dev%03d" % i for i in range(1, len(ports) + 1)]

        print("%d simulated devices, a %d-line script each, %d at once"
              % (len(ports), len(LINES), args.forks))
        print("%-12s %5s %10s %10s %9s %13s %6s   %s" % (
            "way", "load", "wall", "CPU", "CPU/dev", "peak memory", "procs", "result"))

        # Ansible: the playbook and role as shipped (and the ones to compare).
        hosts = {n: {"volmark_port": p} for n, p in zip(names, ports)}
        inventory = os.path.join(tmp, "inventory.yml")
        with open(inventory, "w") as f:
            json.dump({"all": {"children": {"devices": {"hosts": hosts, "vars": {
                "volmark_host": "127.0.0.1", "volmark_lines": LINES}}}}}, f)
        env = dict(os.environ, ANSIBLE_NOCOLOR="1",
                   ANSIBLE_LOCAL_TEMP=os.path.join(tmp, "ansible-local"),
                   ANSIBLE_HOME=os.path.join(tmp, "ansible-home"))
        ways = [("ansible-%d" % i, os.path.join(os.path.abspath(d), "site.yml"))
                for i, d in enumerate(args.compare, 1)] + [("ansible", PLAYBOOK)]
        for way, playbook in ways:
            settings = {"volmark_binary": volmark, "volmark_script_binary": volmark_script,
                        "volmark_workdir": os.path.join(tmp, way + "-work"),
                        "volmark_log_dir": os.path.join(tmp, way + "-logs")}
            load_before = load()
            rc, out, wall, sampler = measured(
                ["ansible-playbook", "-i", inventory, playbook, "-f", str(args.forks),
                 "-e", json.dumps(settings)], cwd=tmp, env=env)
            bad = check_logs({n: os.path.join(settings["volmark_log_dir"], n + ".log")
                              for n in names})
            report(way, rc, wall, sampler, bad, len(names), load_before)
            if rc != 0 or bad:
                status = 1
                sys.stdout.write(out.decode("utf-8", "replace")[-3000:])
        for i, d in enumerate(args.compare, 1):
            print("ansible-%d: %s" % (i, d))

        # GNU parallel: the README's line, each device in its own folder.
        with open(os.path.join(tmp, "devices.txt"), "w") as f:
            f.writelines("%s 127.0.0.1 %d\n" % (n, p) for n, p in zip(names, ports))
        with open(os.path.join(tmp, "fleet.txt"), "w") as f:
            f.write("\n".join(LINES) + "\n")
        work = os.path.join(tmp, "parallel-work")
        os.mkdir(work)
        job = ("mkdir -p {1}/State && cd {1} && "
               "%s import fleet --host {2} --port {3} < %s/fleet.txt && "
               "timeout 300 %s fleet" % (volmark_script, tmp, volmark))
        load_before = load()
        rc, out, wall, sampler = measured(
            ["parallel", "--will-cite", "-j", str(args.forks), "--colsep", " ",
             "--joblog", os.path.join(tmp, "joblog"), job, "::::",
             os.path.join(tmp, "devices.txt")], cwd=work)
        bad = check_logs({n: os.path.join(work, n, "Log", "Telnet.log") for n in names})
        report("parallel", rc, wall, sampler, bad, len(names), load_before)
        if rc != 0 or bad:
            status = 1
            sys.stdout.write(out.decode("utf-8", "replace")[-3000:])
    finally:
        devices.terminate()
        devices.wait(timeout=30)
        shutil.rmtree(tmp, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
