#!/usr/bin/env python3
"""Fails when a failure, warning or question is written inline instead of in a catalogue.

Looks at every way a text reaches the user as a message: a prompter's ask and
showMessage, QMessageBox's static calls, its constructor and its setText,
setInformativeText and setDetailedText, and the findings of a run (AddError, AddLine,
addFinding). It reports every Cyrillic string literal among their message arguments,
outside the two catalogues: model/errorcatalogue.cpp for the program and xl/core/error.cpp
for the workbook engine. Titles, icons, files and categories are labels and may stay
where they are.

    messages_in_catalogue.py SRC_DIR
"""
import pathlib
import re
import sys

CATALOGUES = {"model/errorcatalogue.cpp", "xl/core/error.cpp"}
# The call, and how many of its first arguments are labels rather than the message.
CALLS = [
    (re.compile(r"\b(?:ask|askWithoutIcon)\s*\("), 1),  # title, text
    (re.compile(r"\bshowMessage\s*\("), 1),  # icon, text
    (re.compile(r"\bQMessageBox\s*::\s*(?:warning|critical|information|question|about)\s*\("), 2),  # parent, title, text
    (re.compile(r"\bAddError\s*\("), 3),  # file, organisation, category, message
    (re.compile(r"\bAddLine\s*\("), 0),  # message, style
    (re.compile(r"\baddFinding\s*\("), 2),  # step, category, message
]
# A message box built by its constructor: (icon, title, text, ...); a box given only its
# parent has no text yet.
CONSTRUCTOR = re.compile(r"\bQMessageBox\b(?!\s*::)(?:\s*\*?\s*\w+)?\s*[({]")
ICON_FIRST = re.compile(r"^\s*(?:QMessageBox\s*::\s*)?(?:Icon\s*::\s*)?(?:NoIcon|Information|Warning|Critical|Question)\b")
# The names a file gives its message boxes, and their setters of a message.
BOX_NAMED = [
    re.compile(r"\bQMessageBox\s*\*?\s*(\w+)\s*[({=;]"),
    re.compile(r"\b(\w+)\s*=\s*new\s+QMessageBox\b"),
]
SETTER = r"\b{name}\s*(?:\.|->)\s*(?:setText|setInformativeText|setDetailedText)\s*\("
CYRILLIC = re.compile(r"[\u0400-\u04FF]")


def code_and_literals(text):
    """The text with every comment blanked out (its line ends kept, so lines keep their
    numbers) and the spans of its string literals, raw ones included. A comment marker
    inside a string ("https://") is part of the string."""
    out = list(text)
    literals = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out[i:end] = " " * (end - i)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out[i:end] = [ch if ch == "\n" else " " for ch in text[i:end]]
            i = end
        elif c == '"' and (prefix := re.search(r"\b(?:u8|[uUL])?R$", text[max(0, i - 3):i])):
            delimiter = re.match(r'"([^()\\\s]{0,16})\(', text[i:])
            close = ")" + (delimiter.group(1) if delimiter else "") + '"'
            end = text.find(close, i + 1)
            end = n if end < 0 else end + len(close)
            literals.append((i - len(prefix.group(0)), end))
            i = end
        elif c == '"':
            end = i + 1
            while end < n and text[end] != '"' and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            literals.append((i, end + 1))
            i = end + 1
        elif c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum()):
            # a character literal ('"' among them), not a digit separator (1'000)
            end = i + 1
            while end < n and text[end] != "'" and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            i = end + 1
        else:
            i += 1
    return "".join(out), literals


def arguments(code, literals, start):
    """The spans of the top-level arguments of the call whose opening parenthesis or
    brace is at code[start - 1]."""
    inside = {begin: end for begin, end in literals}
    depth, spans, begin, i = 1, [], start, start
    while i < len(code) and depth:
        if i in inside:
            i = inside[i]
            continue
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 1:
            spans.append((begin, i))
            begin = i + 1
        i += 1
    spans.append((begin, i - 1))
    return spans


def message_spans(code, literals):
    """The spans of the arguments that carry a message, each with where its call starts."""
    for call, labels in CALLS:
        for match in call.finditer(code):
            for span in arguments(code, literals, match.end())[labels:]:
                yield span
    for match in CONSTRUCTOR.finditer(code):
        spans = arguments(code, literals, match.end())
        if ICON_FIRST.match(code[spans[0][0]:spans[0][1]]):
            yield from spans[2:3]
    names = {m.group(1) for pattern in BOX_NAMED for m in pattern.finditer(code)}
    for name in names:
        for match in re.finditer(SETTER.format(name=re.escape(name)), code):
            yield from arguments(code, literals, match.end())[:1]


def findings(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.suffix not in {".cpp", ".h"} or relative in CATALOGUES:
            continue
        text = path.read_text(encoding="utf-8")
        code, literals = code_and_literals(text)
        reported = set()
        for begin, end in message_spans(code, literals):
            for literal in literals:
                if begin <= literal[0] < end and literal not in reported and CYRILLIC.search(text[literal[0]:literal[1]]):
                    reported.add(literal)
                    line = text.count("\n", 0, literal[0]) + 1
                    yield f"{relative}:{line}: {text[literal[0]:literal[1]]} belongs in the catalogue"


def main():
    problems = list(findings(pathlib.Path(sys.argv[1])))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
