#!/usr/bin/env python3
"""Classes and structs of src/ (headers and source files, any scope) whose name is not UpperCamel: a capital,
then letters and digits. The name is read past what may stand before it (`[[nodiscard]]`, `alignas(8)`, an
export macro) and after it (`final`, the bases). Prints <path>:<line>: <name>.
usage: typenames.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
DEF = re.compile(r"(?<![\w:])(?<!enum )(?<!enum\s)\b(class|struct)\s+((?:\[\[[^\]]*\]\]\s*|alignas\s*\([^)]*\)\s*|"
                 r"[A-Z][A-Z0-9_]*_EXPORT\s+|Q_DECL_\w+\s+)*)([A-Za-z_]\w*)[ \t]*(final\b\s*)?(:(?!:)[^;{()]*)?(?:\{|[ \t]*$)", re.M)
bad = 0
for path in cxxscan.sources(root):
    code = cxxscan.blank(cxxscan.read(path))
    for m in DEF.finditer(code):
        before = code[max(0, m.start() - 6):m.start()]
        if re.search(r"enum\s*$", before):
            continue
        name = m.group(3)
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", name):
            print(f"{cxxscan.rel(root, path)}:{cxxscan.line_of(code, m.start())}: {name}")
            bad += 1
sys.exit(1 if bad else 0)
