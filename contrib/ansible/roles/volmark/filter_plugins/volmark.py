"""Filters of the volmark role: what one unattended run of Volmark came to.

volmark_outcome(result) reads what the device's one command (files/volmark-run.sh)
reported: the stored script's state, the run's exit status and standard error,
the copy of the log.

volmark_run_failure(run, log_text, lines, ...) returns an empty string when the
run succeeded, otherwise one message that says why it failed, for the task that
marks the device failed. It reads the run's exit status and standard error (the
outcome above), and the device's log as copied back, of which only the last run
counts (a device folder's log keeps earlier runs). The message never carries a
command of the script: a quoted command in Volmark's report is left out, and
the answers to password prompts are masked wherever they appear.

volmark_settings_problems(hosts, hostvars) lists what is wrong with the
settings of the play's devices, for the one check at the start of the play.
"""

import re

DIVIDER = "<?>"
TERMINATOR = "&&&"
SEPARATOR = "*" * 51

# A log entry: a heading "< TAG > date and time", then the text indented by two
# blanks. Received output need not end with a line end, so a heading may follow
# it on the same line.
ENTRY = re.compile(r"< ([A-Za-z]+) > [^\r\n]*\r?\n  ([^\r\n]*)")

# The App entries that end a run: a terminator or a stop line matched, the
# server closed the connection, a time-out (or a signal) closed the program.
ENDINGS = ("DoCommand_WM_QUIT1", "DoCommand_WM_QUIT2", "WM_QUIT on IdTelnetDisconnected",
           "Close app on")


def last_run(log_text):
    """The entries (tag, text) of the last run in a log, and whether that run
    closed its log (the separator line after its last entry)."""
    entries = [(m.group(1), m.group(2), m.start()) for m in ENTRY.finditer(log_text or "")]
    starts = [i for i, (tag, text, _) in enumerate(entries) if tag == "App" and text == "Started"]
    run = entries[starts[-1]:] if starts else []
    closed = bool(run) and (log_text or "").rstrip("\r\n").endswith(SEPARATOR)
    return [(tag, text) for tag, text, _ in run], closed


def script_names_its_end(lines, divider=DIVIDER):
    """Whether a script has a line that ends the run when it matches: a
    terminator line ("prompt<?>&&&") or a stop line (expected text, no
    command). Such a script has not reached its end when the server closes the
    connection first."""
    blanks = "".join(chr(c) for c in range(33))
    for line in lines or []:
        expected, _, command = str(line).partition(divider)
        if command.strip(blanks) == TERMINATOR if command else expected:
            return True
    return False


def run_ending(entries):
    """The App entry that ended the run, or ''."""
    for tag, text in entries:
        if tag == "App" and text.startswith(ENDINGS):
            return text
    return ""


# A prompt whose answer is a secret, as Volmark itself recognises one.
SECRET_PROMPT = re.compile(r"password|passcode|passphrase|secret|пароль", re.I)
# A command quoted in Volmark's report of a failed run ('command "..."').
QUOTED_COMMAND = re.compile(r'\bcommand "(?:[^"\\]|\\.)*"')
MASK = "********"


def secrets_of(lines, divider=DIVIDER):
    """The commands that answer a password prompt, longest first."""
    found = set()
    for line in lines or []:
        expected, sep, command = str(line).partition(divider)
        if sep and command and SECRET_PROMPT.search(expected):
            found.add(command)
            found.add(command.replace("\\", "\\\\").replace('"', '\\"'))
    return sorted(found, key=len, reverse=True)


def without_secrets(text, lines, divider=DIVIDER):
    """TEXT with every quoted command of a report left out and every answer to
    a password prompt masked."""
    text = QUOTED_COMMAND.sub("command (not shown)", text or "")
    for secret in secrets_of(lines, divider):
        text = text.replace(secret, MASK)
    return text


OUTCOME_KEYS = ("folder", "script", "run", "log", "removed")


def volmark_outcome(result):
    """The device command's outcome as a dict: what its standard output said
    ("folder", "script", "run", "log", "removed": the texts after the key),
    "rc" (the run's exit status, only when the run ran), "stderr" (Volmark's
    report, or volmark-script's reason), "changed" (the stored script changed
    or the run ran, or in check mode would), "store_failed", and "msg" (why the
    command itself failed, when it did: no outcome at all)."""
    result = result or {}
    outcome = {"stderr": result.get("stderr") or "", "changed": False, "store_failed": False}
    if result.get("skipped"):
        outcome["skipped"] = True
        return outcome
    for line in (result.get("stdout") or "").splitlines():
        key, sep, value = line.partition(": ")
        if sep and key in OUTCOME_KEYS and key not in outcome:
            outcome[key] = value
    run = outcome.get("run", "")
    match = re.match(r"exit status (\d+)$", run)
    if match:
        outcome["rc"] = int(match.group(1))
    script = outcome.get("script", "")
    outcome["store_failed"] = script.startswith("not stored")
    outcome["changed"] = bool(match) or run.startswith("would run") or script.endswith(
        ("(new)", "(changed)"))
    if "script" not in outcome and "rc" not in outcome:
        outcome["msg"] = result.get("msg") or "the device's command reported nothing"
        if result.get("rc") not in (None, 0):
            outcome["msg"] += " (exit status %s)" % result.get("rc")
    return outcome


def volmark_run_failure(run, log_text, lines, timeout=None, fetch=None, log_copy="",
                        divider=DIVIDER):
    return without_secrets(
        _run_failure(run, log_text, lines, timeout, fetch, log_copy, divider), lines, divider)


def _run_failure(run, log_text, lines, timeout, fetch, log_copy, divider):
    run = run or {}
    if run.get("store_failed"):
        stderr = " | ".join(l.strip() for l in run.get("stderr", "").splitlines() if l.strip())
        return "the script could not be stored: %s%s" % (
            run.get("script", "not stored"), (" | " + stderr) if stderr else "")
    if run.get("msg") and "rc" not in run:
        return "the device's command failed: %s" % run["msg"]
    if "rc" not in run:
        return ""
    rc = run["rc"]
    entries, closed = last_run(log_text)
    ending = run_ending(entries)
    errors = [text for tag, text in entries if tag == "ERROR"]

    reasons = []
    if rc == 124:
        reasons.append("no result within the time limit of %s s" % timeout)
    elif rc != 0:
        reasons.append("exit status %s" % rc)
    elif ending == "WM_QUIT on IdTelnetDisconnected" and script_names_its_end(lines, divider):
        reasons.append("the server closed the connection before the script reached its end")

    # A run always writes its log: none back means the copy failed.
    copy_failed = not log_text
    if not reasons and not copy_failed:
        return ""

    # Volmark's own report on standard error says best why a run failed; the
    # log's error entries and the run's ending stand in when it says nothing.
    stderr = [l.strip() for l in (run.get("stderr") or "").splitlines() if l.strip()]
    if stderr:
        details = stderr
    else:
        details = errors + ([ending] if ending.startswith("Close app on") else [])
        if rc != 0 and entries and not closed:
            details.append("the log ends before the run closed it")
    if copy_failed:
        reasons.append("its log could not be copied back: %s" % (fetch or {}).get("msg", "no log"))
    elif log_copy:
        details.append("log: %s" % log_copy)
    message = "; ".join(reasons)
    if details:
        message += " | " + " | ".join(details)
    return message


def volmark_settings_problems(hosts, hostvars, defaults=None):
    """One text per device whose settings cannot work ("dev1: ..."), naming
    the setting, never its value (the lines may hold passwords). A setting a
    device's variables lack is taken from DEFAULTS (the role's defaults, which
    another host's variables do not carry)."""
    problems = []
    defaults = defaults or {}
    for host in hosts or []:
        host_values = hostvars[host]

        class Values:
            @staticmethod
            def get(key, fallback=None):
                if key in host_values:
                    return host_values[key]
                return defaults.get(key, fallback)

        values = Values
        wrong = []
        lines = values.get("volmark_lines")
        if lines is None:
            wrong.append("volmark_lines is not set")
        elif isinstance(lines, (str, bytes, dict)) or not hasattr(lines, "__iter__"):
            wrong.append("volmark_lines is not a list of lines")
        elif len(list(lines)) == 0:
            wrong.append("volmark_lines is empty")
        name = str(values.get("volmark_script_name", ""))
        if not name or "/" in name:
            wrong.append("volmark_script_name is not a name")
        port = values.get("volmark_port", "")
        if port not in ("", None) and not re.fullmatch(r"[0-9]+", str(port)):
            wrong.append("volmark_port is not a number")
        protocol = str(values.get("volmark_protocol", "telnet") or "telnet").lower()
        if protocol not in ("telnet", "ssh"):
            wrong.append("volmark_protocol is neither telnet nor ssh")
        elif protocol == "telnet" and values.get("volmark_user"):
            wrong.append("volmark_user goes with volmark_protocol ssh only")
        secrets = values.get("volmark_secrets", {})
        if not isinstance(secrets, dict):
            wrong.append("volmark_secrets is not a mapping of names to values")
        else:
            for secret, value in secrets.items():
                if not re.fullmatch(r"[A-Za-z0-9_]+", str(secret)):
                    wrong.append("volmark_secrets has a name that is not letters, digits "
                                 "and _")
                elif re.search(r"[\r\n]", str(value)):
                    wrong.append("volmark_secrets %s holds a line end" % secret)
        if wrong:
            problems.append("%s: %s" % (host, ", ".join(wrong)))
    return problems


class FilterModule:
    def filters(self):
        return {"volmark_run_failure": volmark_run_failure,
                "volmark_outcome": volmark_outcome,
                "volmark_settings_problems": volmark_settings_problems}
