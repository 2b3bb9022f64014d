#!/usr/bin/env python3
"""Parameters of src/ that take a QString by non-const reference (a function handing text back through it),
read as code: comments and line breaks between the type, the & and the name do not hide one, nor does a
`QString &&`-less spelling such as `QString  &/*out*/text` or a std::function's parameter. A const QString& (or
QString const&), an rvalue QString&& and a QString& returned are not parameters handing text back. Prints
<path>:<line>: <declaration>.
usage: stringrefs.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
REF = re.compile(r"(?<![\w:])(?:::)?QString\s*&(?!&)")
bad = 0
for path in cxxscan.sources(root):
    code = cxxscan.blank(cxxscan.read(path))
    for m in REF.finditer(code):
        before = code[:m.start()].rstrip()
        after = code[m.end():].lstrip()
        # What stands before the type: the start of a parameter list, a comma, a template's <.
        if re.search(r"\bconst\s*$", before) or re.match(r"const\b", code[m.end() - 1 - 0:].lstrip("& ")):
            continue
        if re.search(r"QString\s+const\s*&", code[m.start():m.end() + 6]):
            continue
        if not before or before[-1] not in "(,<":
            continue
        # After: a name or nothing, then , ) > = or the end of a declaration.
        if not re.match(r"([A-Za-z_]\w*)?\s*([,)>=]|\.\.\.)", after):
            continue
        line = cxxscan.line_of(code, m.start())
        text = cxxscan.read(path).split("\n")[line - 1].strip()
        print(f"{cxxscan.rel(root, path)}:{line}: {text}")
        bad += 1
sys.exit(1 if bad else 0)
