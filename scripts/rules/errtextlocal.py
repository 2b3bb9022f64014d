#!/usr/bin/env python3
"""The source files' own helpers (functions of src/**/*.cpp that no header of src/ declares) with a QString*
out-parameter named for a failure (error, why, message, detail, reason), and whether the comment lines directly
above the helper say "<name>: log text" or "<name>: user text". Definitions of a class's members (Class::f)
and lambdas are not helpers: their comment is the header's. Prints <path>:<line>: <name> for each without.
usage: errtextlocal.py [repo dir]"""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
PARAM = re.compile(r"QString ?\* ?(error|why|message|detail|reason)\b")
headers = []
sources = []
for dirpath, _, files in os.walk(os.path.join(root, "src")):
    for f in sorted(files):
        (headers if f.endswith(".h") else sources if f.endswith(".cpp") else []).append(os.path.join(dirpath, f))
declared = "\n".join(open(h, encoding="utf-8", errors="replace").read() for h in headers)


def blank(text):
    """Comments and literals turned into spaces, so offsets and lines stay."""
    sp = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    text = re.sub(r"//[^\n]*|/\*.*?\*/", sp, text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'', sp, text)


for path in sorted(sources):
    text = open(path, encoding="utf-8", errors="replace").read()
    code = blank(text)
    lines = text.split("\n")
    for m in PARAM.finditer(code):
        start = max(code.rfind(c, 0, m.start()) for c in ";{}") + 1
        stmt = code[start:m.start()]
        paren = stmt.find("(")
        head = stmt[:paren].rstrip() if paren >= 0 else ""
        name = re.search(r"(\w+)$", head)
        if not name or re.search(r"(::|\])\s*~?\w*$", head) or head.endswith(")"):
            continue  # a member's definition, a lambda, a call
        if re.search(r"\b" + re.escape(name.group(1)) + r"\s*\(", declared):
            continue  # the header's declaration carries the comment
        first = code.count("\n", 0, start + len(stmt) - len(stmt.lstrip()))
        above = []
        k = first - 1
        while k >= 0 and lines[k].strip().startswith("//"):
            above.append(lines[k]); k -= 1
        if not any(re.search("// " + m.group(1) + r": (log|user) text", a) for a in above):
            print(f"{os.path.relpath(path, root)}:{code.count(chr(10), 0, m.start()) + 1}: {m.group(1)}")
