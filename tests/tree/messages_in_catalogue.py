#!/usr/bin/env python3
"""Fails when a failure, warning or question is written inline instead of in a catalogue.

Looks at every way a text reaches the user as a message: a prompter's ask and
showMessage, QMessageBox's static calls, its constructor and its setText,
setInformativeText and setDetailedText, and the findings of a run (AddError, AddLine,
addFinding). Outside the two catalogues (model/errorcatalogue.cpp for the program and
xl/core/error.cpp for the workbook engine) it reports every literal that holds a word in
any language and is the text a message argument shows, followed through the constants
and variables of the file the argument is made of, and every Cyrillic literal anywhere
in a message argument. Titles, icons, files and categories are labels and may stay where
they are; a literal a call makes something else of (a file's name, a format) is no text.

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
# A literal that holds a word, in any script: punctuation, spaces and placeholders alone
# ("\\n", ", ", "%1") are no text.
WORDS = re.compile(r"[^\W\d_](?<!\\[nrt])")
NAME = re.compile(r"[A-Za-z_]\w*")
# What a message's text may go through and still be shown as it is written: the makers
# of a string, a grouping's parentheses.
MAKERS = {"", "QStringLiteral", "QLatin1String", "QLatin1StringView", "QString", "fromUtf8", "fromLatin1",
          "fromLocal8Bit", "tr"}
CYRILLIC = re.compile(r"[\u0400-\u04FF]")
KEYWORDS = {"const", "constexpr", "static", "auto", "return", "this", "true", "false", "nullptr", "new", "u", "u8", "L"}
# A parameter of a function's declaration: a type, then a name.
PARAMETER = re.compile(r"\s*(?:const\s+)?[\w:<>, ]+?[\s&*]+\w+\s*(?:=[^,]*)?$")
# `name` given a value: `name = …` (not `==`), or `Type name{…}` / `Type name(…)`.
DEFINED = r"(?:\b{name}\s*(?:\[\s*\d*\s*\])?\s*(=)(?!=)|(?<=[\w>&*])\s+{name}\s*([({{]))"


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


def callee_before(code, begin, i):
    """What an opening bracket at code[i] opens: the name of the call for "(", else itself."""
    return re.search(r"(\w*)\s*$", code[begin:i]).group(1) if code[i] == "(" else code[i]


def walk(code, literals, start, stop=None):
    """Each place of the code from `start` (to `stop`) outside its literals, with its
    character and the brackets open there since `start`, each as what it opens
    (callee_before); a closing bracket comes with those open before it, none for one
    opened before `start`. The list is the walk's own: read it before the next step."""
    inside = {b: e for b, e in literals}
    stack, i = [], start
    stop = len(code) if stop is None else stop
    while i < stop:
        if i in inside:
            i = inside[i]
            continue
        c = code[i]
        yield i, c, stack
        if c in "([{":
            stack.append(callee_before(code, start, i))
        elif c in ")]}" and stack:
            stack.pop()
        i += 1


def arguments(code, literals, start):
    """The spans of the top-level arguments of the call whose opening parenthesis or
    brace is at code[start - 1]."""
    spans, begin = [], start
    for i, c, stack in walk(code, literals, start):
        if not stack and c in ")]}":
            spans.append((begin, i))
            return spans
        if not stack and c == ",":
            spans.append((begin, i))
            begin = i + 1
    spans.append((begin, len(code)))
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


def shown_names(code, literals, begin, end):
    """The names an argument shows: a constant or a variable it is made of (`kText`,
    `text.arg(n)`, `a + b`, `QString::fromUtf8(kText)`), not a detail (`n`), what a call
    makes of a name, a member (`e.message()`) or a scope (`Fault::`)."""
    if PARAMETER.match(code[begin:end]):
        return  # the declaration of a sink's function: no call
    for i, c, stack in walk(code, literals, begin, end):
        if (c.isalpha() or c == "_") and (i == begin or not (code[i - 1].isalnum() or code[i - 1] == "_")):
            match = NAME.match(code, i)
            before = code[begin:i].rstrip()
            after = code[match.end():end].lstrip()
            if (all(callee in MAKERS for callee in stack) and not before.endswith((".", "->", "::"))
                    and not after.startswith(("(", "::", "{", "<")) and match.group(0) not in KEYWORDS):
                yield match.group(0)


def definitions(code, literals, name):
    """The spans of what `name` is given in the file: `name = …;` or `name{…}` / `name(…)`
    after a type."""
    for match in re.finditer(DEFINED.format(name=re.escape(name)), code):
        if match.group(1):
            yield match.end(), statement_end(code, literals, match.end())
        else:
            yield match.end(), arguments(code, literals, match.end())[-1][1]


def statement_end(code, literals, start):
    for i, c, stack in walk(code, literals, start):
        if not stack and (c in ")]}" or c == ";"):
            return i
    return len(code)


def shown_spans(code, literals):
    """The spans of every text a message call shows: its message arguments, and what the
    constants and variables they are made of are given, followed to their literals."""
    seen = set()
    pending = list(message_spans(code, literals))
    while pending:
        span = pending.pop()
        if span in seen:
            continue
        seen.add(span)
        yield span
        for name in set(shown_names(code, literals, *span)):
            pending.extend(definitions(code, literals, name))


def message_literal(code, literals, begin, position):
    """Whether the literal at `position` is the text the argument at `begin` shows, made
    into a string at most: not a detail of it, nor what a call makes of it (a file's name,
    a format)."""
    stack = []
    for _, _, stack in walk(code, literals, begin, position):
        pass
    return all(callee in MAKERS for callee in stack)


def findings(root):
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.suffix not in {".cpp", ".h"} or relative in CATALOGUES:
            continue
        text = path.read_text(encoding="utf-8")
        code, literals = code_and_literals(text)
        reported = set()
        for begin, end in shown_spans(code, literals):
            for literal in literals:
                if begin <= literal[0] < end and literal not in reported:
                    # Cyrillic anywhere in what a message is made of; a text in any language
                    # where it is the message
                    words = text[literal[0]:literal[1]]
                    if CYRILLIC.search(words) or (WORDS.search(words) and message_literal(code, literals, begin, literal[0])):
                        reported.add(literal)
        for literal in sorted(reported):
            line = text.count("\n", 0, literal[0]) + 1
            yield f"{relative}:{line}: {text[literal[0]:literal[1]]} belongs in the catalogue"


def main():
    problems = list(findings(pathlib.Path(sys.argv[1])))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
