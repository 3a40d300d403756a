#!/usr/bin/env python3
"""Small edits of Qt .ts files that lupdate does not make.

  translations.py identity FILE    every message translates to its own source
  translations.py unfinished FILE  lists the messages still untranslated;
                                   exit status 1 when there are any
"""
import re
import sys

MESSAGE = re.compile(r"<message>.*?</message>", re.S)
SOURCE = re.compile(r"<source>(.*?)</source>", re.S)
TRANSLATION = re.compile(r"<translation[^>]*?(?:/>|>.*?</translation>)", re.S)
CONTEXT = re.compile(r"<context>\s*<name>(.*?)</name>(.*?)</context>", re.S)


def identity(text):
    def fill(match):
        message = match.group(0)
        source = SOURCE.search(message).group(1)
        return TRANSLATION.sub(lambda _: "<translation>" + source + "</translation>", message)
    return MESSAGE.sub(fill, text)


def unfinished(text):
    found = []
    for context in CONTEXT.finditer(text):
        for message in MESSAGE.finditer(context.group(2)):
            m = message.group(0)
            t = TRANSLATION.search(m)
            if t is None or 'type="unfinished"' in t.group(0) or t.group(0).endswith("/>"):
                found.append(context.group(1) + ": " + SOURCE.search(m).group(1))
    return found


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("identity", "unfinished"):
        sys.exit(__doc__)
    path = sys.argv[2]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if sys.argv[1] == "identity":
        with open(path, "w", encoding="utf-8") as f:
            f.write(identity(text))
        return
    missing = unfinished(text)
    for line in missing:
        print(path + ": untranslated: " + line)
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
