#!/usr/bin/env python3
"""Headers under src/ (platform/ aside) that define a class at global scope, none of which is named after the
file (the file's name is the class name in lower case, underscores left out). Only `class`es count (records are
`struct`s) unless --structs is given. Prints one line per header:
<path>: <classes at global scope>."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
STRUCTS = "--structs" in sys.argv

def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\])*'", "''", text)
    return text

bad = 0
for dirpath, _, files in os.walk(os.path.join(root, "src")):
    if "/platform" in dirpath.replace(os.sep, "/"):
        continue
    for f in sorted(files):
        if not f.endswith(".h"):
            continue
        path = os.path.join(dirpath, f)
        text = strip(open(path, encoding="utf-8").read())
        depth = 0  # braces open at this point
        ns_depth = 0  # of which namespaces
        stack = []
        classes = []
        i = 0
        tokens = re.finditer(r"\bnamespace\b[^{;]*\{|(?<!enum )\b(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)[^;{(]*\{|\{|\}", text)
        for m in tokens:
            s = m.group(0)
            if s.startswith("namespace"):
                stack.append("ns")
            elif m.group(1):
                if not stack and (m.group(1) == "class" or STRUCTS):
                    classes.append(m.group(2))
                stack.append("class")
            elif s == "{":
                stack.append("other")
            else:
                if stack:
                    stack.pop()
        base = f[:-2].replace("_", "")
        if classes and base not in [c.lower() for c in classes]:
            print(f"{os.path.relpath(path, root)}: {' '.join(classes)}")
            bad += 1
sys.exit(1 if bad else 0)
