#!/usr/bin/env python3
"""Functions of src/ that hand a caller more than yes or no as a coded integer instead of a result record or an
enum class outcome: an integer return (a function's, or a std::function's that a seam or a callback holds) whose
comment gives two or more of its values a meaning ("1 for yes, 0 for no, -1 ...", "1 / 0 / -1", "0 = backup,
1 = restore"). An index or a count with one value set apart ("-1 when there is none") is not coded. Prints
<path>:<line>: <function>: <why>.
usage: codedreturns.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
INT = r"(?:int|short|long|qint\d+|quint\d+|int\d+_t|uint\d+_t|unsigned|signed|char|qsizetype)"
# A value given a meaning: "1 for yes", "-1 when", "0 = backup", "1: restore", "2 (export)", "1 yes", "returns 1".
MEANING = re.compile(r"(?<![\w.\-+])(-?\d+)(?=\s*(?:for\b|when\b|if\b|on\b|=(?!=)|:|yes\b|no\b|ok\b|fail|means\b|"
                     r"is\b|says\b|answers\b|cancel|none\b|closed\b))|(?:\breturns?|\banswers?|\bsays)\s+(-?\d+)\b")
SLASHED = re.compile(r"(?<![\w.])(-?\d+)\s*/\s*(-?\d+)(?:\s*/\s*(-?\d+))*")
RANGE = re.compile(r"-?\d+\s*(?:\.\.|–|-|to)\s*-?\d+|\d+\s*(?:ms|s|px|%|bytes?|KiB|MiB|items?|days?|rows?|times|"
                   r"seconds?|minutes?)\b")


def coded_values(comment):
    text = RANGE.sub(" ", comment)
    values = set()
    for m in MEANING.finditer(text):
        values.add(m.group(1) or m.group(2))
    for m in SLASHED.finditer(text):
        values.update(v for v in re.findall(r"-?\d+", m.group(0)))
    return values


def comment_above(lines, line):
    k = line - 2
    above = []
    while k >= 0 and lines[k].strip().startswith("//"):
        above.append(lines[k].strip()[2:])
        k -= 1
    return " ".join(reversed(above))


files = cxxscan.sources(root)
codes = {p: cxxscan.blank(cxxscan.read(p)) for p in files}
bad = 0
for path in files:
    text = cxxscan.read(path)
    code = codes[path]
    lines = text.split("\n")
    rel = cxxscan.rel(root, path)
    # Declarations (and inline definitions) with an integer return, and std::function members returning one.
    if path.endswith(".h"):
        for m in re.finditer(r"(?:^|[;{}:])\s*((?:(?:static|virtual|inline|constexpr|explicit|Q_INVOKABLE)\s+)*"
                             r"(?:const\s+)?" + INT + r"(?:\s+" + INT + r")*\s+(~?[A-Za-z_]\w*)\s*\()", code):
            if m.group(2) in ("operator",):
                continue
            line = cxxscan.line_of(code, m.start(1))
            values = coded_values(comment_above(lines, line))
            if len(values) >= 2:
                print(f"{rel}:{line}: {m.group(2)}: its comment gives the integer it returns coded values "
                      f"({', '.join(sorted(values, key=int))}): return an enum class or a result record")
                bad += 1
        for m in re.finditer(r"std::function\s*<\s*" + INT + r"\s*\(", code):
            stmt_end = code.find(";", m.end())
            name = re.search(r"(\w+)\s*(?:=[^;]*)?$", code[m.end():stmt_end])
            line = cxxscan.line_of(code, m.start())
            values = coded_values(comment_above(lines, line))
            if len(values) >= 2:
                print(f"{rel}:{line}: {name.group(1) if name else 'std::function'}: its comment gives the integer "
                      f"it returns coded values ({', '.join(sorted(values, key=int))}): return an enum class or a "
                      f"result record")
                bad += 1
sys.exit(1 if bad else 0)
