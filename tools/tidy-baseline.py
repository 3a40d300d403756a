#!/usr/bin/env python3
"""Compares clang-tidy's findings with the checked-in baseline (used by tools/tidy-check.sh).

  tidy-baseline.py ROOT OUTPUT BASELINE UPDATE STATUS FOLDERS

OUTPUT is run-clang-tidy's output, STATUS its exit status, FOLDERS the top folders it
checked ("src|bench|fuzz"): baseline entries of other folders are left as they are.
A finding is the tuple (file relative to ROOT, check, text of the flagged line with its indentation stripped);
the baseline holds one per line, tab-separated, below '#' lines that say why they stay.
Exits 1 when a finding is not in the baseline (or clang-tidy failed without a finding);
with UPDATE=1 it rewrites the baseline instead: entries still found keep their place and
reason, the others go, new findings are appended for a reason to be written.
"""
import collections
import os
import re
import sys

COLOUR = re.compile(r"\x1b\[[0-9;]*m")
DIAGNOSTIC = re.compile(r"^\S+:\d+:\d+: (?:warning|error): ", re.M)
FINDING = re.compile(r"^(/[^:\n]+):(\d+):\d+: (?:warning|error): (.*) \[([\w.,-]+)\]$", re.M)


def findings(root, output):
    found = collections.Counter()
    where = {}
    messages = {}
    lines = {}
    for m in FINDING.finditer(output):
        path, number, message, check = m.group(1), int(m.group(2)), m.group(3), m.group(4)
        path = os.path.normpath(path)
        if not path.startswith(root + os.sep):
            continue
        rel = os.path.relpath(path, root)
        if rel not in lines:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines[rel] = f.read().split("\n")
        text = lines[rel][number - 1].strip() if number <= len(lines[rel]) else ""
        for one in check.split(","):
            key = (rel, one, text)
            place = (rel, number, one)
            # A header's finding is reported once for every file that includes it.
            if place in where.get(key, set()):
                continue
            where.setdefault(key, set()).add(place)
            found[key] += 1
            messages[key] = message
    return found, where, messages


def read_baseline(path):
    entries = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f.read().split("\n"):
                if line.startswith("#") or not line.strip():
                    entries.append(("comment", line))
                else:
                    parts = line.split("\t", 2)
                    if len(parts) != 3:
                        sys.exit(f"tidy: malformed baseline line (FILE<TAB>CHECK<TAB>TEXT): {line}")
                    entries.append(("entry", tuple(parts)))
    return entries


def update(path, entries, found, checked):
    # Blocks are separated by blank lines: reason comments, then their entries. A block
    # stays with the entries still found.
    left = collections.Counter(found)
    blocks, block = [], []
    for kind, value in entries + [("comment", "")]:
        if kind == "comment" and not value.strip():
            blocks.append(block)
            block = []
        else:
            block.append((kind, value))
    out = []
    for block in blocks:
        kept, had_entries, kept_entries = [], False, False
        for kind, value in block:
            if kind == "comment":
                kept.append(value)
                continue
            if not checked(value):
                kept.append("\t".join(value))
                kept_entries = True
                continue
            had_entries = True
            if left[value] > 0:
                left[value] -= 1
                kept.append("\t".join(value))
                kept_entries = True
        if had_entries and not kept_entries:
            continue
        if kept:
            out += kept + [""]
    new = sorted(k for k, n in left.items() for _ in range(n))
    if new:
        out += ["# New findings: fix them, or say here why the code is right as it stands."]
        out += ["\t".join(k) for k in new]
    while out and out[-1] == "":
        out.pop()
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print(f"tidy: baseline rewritten, {sum(found.values())} findings, {len(new)} new")


def main():
    root, output_path, baseline_path, do_update, status, folders = sys.argv[1:7]
    checked = lambda key: key[0].split("/")[0] in folders.split("|")
    root = os.path.normpath(root)
    with open(output_path, encoding="utf-8", errors="replace") as f:
        output = COLOUR.sub("", f.read())
    # Every diagnostic must be understood: one this script cannot read is not a pass.
    unread = [line for line in output.split("\n")
              if DIAGNOSTIC.match(line) and not FINDING.match(line)]
    if unread:
        print("tidy: diagnostics this check cannot read:")
        print("\n".join("  " + line for line in unread))
        return 1
    found, where, messages = findings(root, output)
    entries = read_baseline(baseline_path)
    if do_update == "1":
        update(baseline_path, entries, found, checked)
        return 0
    allowed = collections.Counter(v for k, v in entries if k == "entry" and checked(v))
    new = []
    for key, n in found.items():
        if n > allowed[key]:
            for rel, number, check in sorted(where[key])[allowed[key]:]:
                new.append((rel, number, f"{rel}:{number}: {messages[key]} [{check}]"))
    new = [text for _, _, text in sorted(new)]
    stale = sum((allowed - found).values())
    if new:
        print("tidy: findings not in tools/tidy-baseline.txt (fix them, or baseline them with a reason):")
        for line in new:
            print("  " + line)
    elif status != "0":
        print(output)
        print(f"tidy: clang-tidy failed (exit status {status})")
        return 1
    if stale:
        print(f"tidy: {stale} baseline entries are no longer found; "
              "tools/tidy-check.sh --update removes them")
    if new:
        return 1
    print(f"tidy: {sum(found.values())} findings, all in the baseline")
    return 0


if __name__ == "__main__":
    sys.exit(main())
