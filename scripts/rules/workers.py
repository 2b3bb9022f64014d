#!/usr/bin/env python3
"""The jobs handed to runInBackground / runHeavyInBackground under src/: prints each job that captures `this`
(or everything, by [=] or [&]) or names a widget, QPixmap or QIcon, as <path>:<line>: <why>: <capture list>.
With --list, prints every job's capture list."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "."
listing = "--list" in sys.argv

def blank_comments_and_strings(text):
    def keep_lines(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    text = re.sub(r"//[^\n]*|/\*.*?\*/", keep_lines, text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', keep_lines, text)
    return text

def split_args(text, start):
    """Arguments of the call whose '(' is at text[start]; returns (list of (offset, arg text), end)."""
    depth = 0
    args = []
    cur = start + 1
    i = start
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    while i < len(text):
        c = text[i]
        if c in "([{":
            stack.append(c)
        elif c in ")]}":
            stack.pop()
            if not stack:
                args.append((cur, text[cur:i]))
                return args, i
        elif c == "," and len(stack) == 1:
            args.append((cur, text[cur:i]))
            cur = i + 1
        i += 1
    return args, i

WIDGETY = re.compile(r"\b(QPixmap|QIcon|QWidget|QDialog|QLabel|QLineEdit|QPushButton|QMenu|QMainWindow|update\(\)|repaint\(\))")
bad = 0
for dirpath, _, files in os.walk(os.path.join(root, "src")):
    for f in sorted(files):
        if not f.endswith((".cpp", ".h")):
            continue
        path = os.path.join(dirpath, f)
        raw = open(path, encoding="utf-8").read()
        text = blank_comments_and_strings(raw)
        for m in re.finditer(r"\b(runInBackground|runHeavyInBackground)\s*(<[^>]*>)?\s*\(", text):
            if path.endswith(os.path.join("ui", "background.h")):
                continue
            args, _ = split_args(text, m.end() - 1)
            if len(args) < 2:
                continue
            off, job = args[1]
            line = text.count("\n", 0, off) + 1
            rel = os.path.relpath(path, root)
            cap = re.match(r"\s*\[([^\]]*)\]", job)
            captures = cap.group(1).strip() if cap else "(not a lambda: " + " ".join(job.split())[:60] + ")"
            problems = []
            if cap:
                items = [c.strip() for c in captures.split(",") if c.strip()]
                if any(c in ("this", "*this", "=", "&") for c in items):
                    problems.append("captures this or everything")
                w = WIDGETY.search(job)
                if w:
                    problems.append("names " + w.group(1))
            elif not re.fullmatch(r"\s*[A-Za-z_][\w:]*\s*", job):
                problems.append("job is neither a lambda nor a function object copied by value; check by hand")
            if listing:
                print(f"{rel}:{line}: [{captures}]")
            elif problems:
                print(f"{rel}:{line}: {'; '.join(problems)}: [{captures}]")
                bad += 1
sys.exit(1 if bad else 0)
