#!/usr/bin/python3
"""Writes the member list of every record in the given C headers as X-macro lines for layouts.cpp.

Only the names, the order and the unit comments come from the header text; offsets, sizes, element
types and array extents are the compiler's (offsetof, sizeof, decltype), so the layouts cannot drift
from the records the library is built with. Numeric #define constants of the headers are listed too.
"""
import argparse
import re
import sys

STRUCT = re.compile(r"typedef struct (?P<name>\w+) \{(?P<body>.*?)\} (?P=name);", re.S)
DOC_BEFORE = re.compile(r"/\*(?P<doc>(?:(?!\*/).)*)\*/\s*$", re.S)
MEMBER = re.compile(r"^\s*(?:const\s+)?\w+\s+(?P<name>\w+)(?:\[[^\]]+\])*\s*;\s*(?:/\*\s*(?P<unit>.*?)\s*\*/)?\s*$")
CONSTANT = re.compile(r"^#define (?P<name>TARNEK_\w+) \(?-?\d+u?\)?\s*$")


def c_string(text):
    """A C string literal of text (the headers' comments are plain ASCII)."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def records_of(text, path):
    """(name, purpose line, [(member, unit comment)]) of every struct typedef of a header, in order."""
    out = []
    if len(STRUCT.findall(text)) != text.count("typedef struct"):
        sys.exit(f"{path}: a record is not written as 'typedef struct NAME {{ ... }} NAME;'")
    for m in STRUCT.finditer(text):
        members = []
        for line in m.group("body").splitlines():
            if not line.strip() or line.strip().startswith(("/*", "*")):
                continue
            member = MEMBER.match(line)
            if member is None:
                sys.exit(f"{path}: record {m.group('name')}: cannot read the member line: {line.strip()}")
            members.append((member.group("name"), member.group("unit") or ""))
        before = DOC_BEFORE.search(text, 0, m.start())
        doc = " ".join(part.strip(" *") for part in before.group("doc").splitlines()).strip() if before else ""
        out.append((m.group("name"), doc, members))
    return out


def constants_of(text):
    return [m.group("name") for m in map(CONSTANT.match, text.splitlines()) if m]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("headers", nargs="+")
    args = parser.parse_args()
    lines = ["// Written by generate_layouts.py from the record headers at build time; not to be edited."]
    for path in args.headers:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for name, doc, members in records_of(text, path):
            lines.append(f"TARNEK_LAYOUT_RECORD({name}, {c_string(doc)})")
            lines.extend(f"TARNEK_LAYOUT_MEMBER({name}, {member}, {c_string(unit)})" for member, unit in members)
        lines.extend(f"TARNEK_LAYOUT_CONSTANT({name})" for name in constants_of(text))
    content = "\n".join(lines) + "\n"
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(content)


if __name__ == "__main__":
    main()
