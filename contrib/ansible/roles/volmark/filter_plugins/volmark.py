"""Filters of the volmark role: what one unattended run of Volmark came to.

volmark_run_failure(run, log_text, lines, ...) returns an empty string when the
run succeeded, otherwise one message that says why it failed, for the task that
marks the device failed. It reads the run's exit status and standard error (the
registered result of the run task), and the device's log as copied back, of
which only the last run counts (a device folder's log keeps earlier runs).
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


def volmark_run_failure(run, log_text, lines, timeout=None, fetch=None, log_copy="",
                        divider=DIVIDER):
    run = run or {}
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


class FilterModule:
    def filters(self):
        return {"volmark_run_failure": volmark_run_failure}
