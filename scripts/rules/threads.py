#!/usr/bin/env python3
"""Where src/ makes a thread or a pool of its own, or lowers a thread's priority, counted per site against
threadsites.txt (beside this file): each line there names a file, a kind and how many sites of that kind the file
may hold, with the reason. A site is a place in the code that makes one: a `new QThreadPool` or a QThreadPool
object, a use of the global pool other than through the helper (`QThreadPool::globalInstance()`), a QThread made
(`new`, `QThread::create`, an object, a subclass), a std::thread or std::jthread made (an object made with a
function, a temporary, a container of them), `std::async`, `QtConcurrent`, `pthread_create`; and a call that
lowers the calling thread's priority (a function of src/platform/ whose body lowers it, `setpriority`, `nice`,
`sched_setscheduler`, a QThread priority below normal). Aliases (`using Pool = QThreadPool;`) are followed.
Prints each site over its file's allowance as <path>:<line>: <kind>: <what> (N sites, M allowed); also a line of
the list that no longer matches its file (fewer sites than allowed), so the list stays exact.
usage: threads.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
ALLOW = os.path.join(root, "scripts", "rules", "threadsites.txt")

LOWER_SYSCALLS = r"(?:::)?\b(?:setpriority|nice|sched_setscheduler|sched_setattr|pthread_setschedparam|ioprio_set)\s*\("


def lowering_functions(files):
    """Names of the platform layer's functions whose bodies lower the calling thread's priority."""
    names = set()
    for path in files:
        if "/src/platform/" not in path.replace(os.sep, "/"):
            continue
        code = cxxscan.blank(cxxscan.read(path))
        for name, bodies in cxxscan.function_bodies(code).items():
            for a, b in bodies:
                if re.search(LOWER_SYSCALLS, code[a:b]):
                    names.add(name)
    return names


def sites(code, lowering, aliases, members=()):
    pool = r"(?:QThreadPool" + "".join("|" + re.escape(a) for a, k in aliases.items() if k == "QThreadPool") + ")"
    thread = r"(?:QThread" + "".join("|" + re.escape(a) for a, k in aliases.items() if k == "QThread") + ")"
    stdthread = r"(?:std::j?thread" + "".join("|" + re.escape(a) for a, k in aliases.items() if k == "std::thread") + ")"
    patterns = [
        ("pool", r"\bnew\s+" + pool + r"\b"),
        ("pool", r"(?<![\w:<])" + pool + r"\s+(?!\*)&?[A-Za-z_]\w*\s*(?:[;({=]|\[)"),
        ("pool", r"(?<![\w:])(?:std::(?:unique|shared)_ptr|QScopedPointer|std::optional)\s*<\s*" + pool + r"\s*>"),
        ("global pool", r"\bQThreadPool::globalInstance\s*\(\s*\)\s*->\s*(?:start|tryStart|startOnReservedThread)\b"),
        ("global pool", r"\bQThreadPool::globalInstance\s*\(\s*\)(?!\s*->)"),
        ("thread", r"\bnew\s+" + thread + r"\b(?!::)"),
        ("thread", r"\bQThread::create\s*\("),
        ("thread", r"(?<![\w:<])" + thread + r"\s+(?!\*)&?[A-Za-z_]\w*\s*(?:[;({=]|\[)"),
        ("thread", r"(?:\bclass|\bstruct)\s+\w+[^;{]*:\s*(?:public|protected|private)?\s*(?:virtual\s+)?" + thread + r"\b(?!::)"),
        ("std::thread", r"(?<![\w:])" + stdthread + r"\s*[({]"),
        ("std::thread", r"(?<![\w:])" + stdthread + r"\s+[A-Za-z_]\w*\s*[({]"),
        ("std::thread", r"<\s*" + stdthread + r"\s*[,>]"),
        ("std::thread", r"(?<![\w:])" + stdthread + r"\s*(?:\*|\[)"),
        ("std::async", r"\bstd::async\s*\("),
        ("QtConcurrent", r"\bQtConcurrent::\w+\s*\("),
        ("pthread", r"\bpthread_create\s*\("),
        ("lowered", LOWER_SYSCALLS),
        ("lowered", r"\bQThread::(?:Idle|Lowest|Low)Priority\b"),
    ]
    if members:
        # A thread member started in a constructor's initialiser list: `: m_thread([this] { run(); })`.
        patterns.append(("std::thread", r"[:,]\s*(?:" + "|".join(sorted(members)) + r")\s*[({]"))
    if lowering:
        patterns.append(("lowered", r"(?<![\w])(?:[\w:]*::)?(?:" + "|".join(sorted(lowering)) + r")\s*\("))
    found = []
    taken = set()
    for kind, pat in patterns:
        for m in re.finditer(pat, code):
            if m.start() in taken:
                continue
            taken.add(m.start())
            found.append((m.start(), kind, " ".join(m.group(0).split())))
    return found


def aliases_of(code):
    out = {}
    for m in re.finditer(r"\busing\s+(\w+)\s*=\s*(QThreadPool|QThread|std::j?thread)\s*;", code):
        out[m.group(1)] = "std::thread" if m.group(2).startswith("std::") else m.group(2)
    for m in re.finditer(r"\btypedef\s+(QThreadPool|QThread|std::j?thread)\s+(\w+)\s*;", code):
        out[m.group(2)] = "std::thread" if m.group(1).startswith("std::") else m.group(1)
    for m in re.finditer(r"\busing\s+std::(j?thread)\s*;", code):
        out[m.group(1)] = "std::thread"
    return out


def thread_members(files):
    """Names of the data members declared as a std::thread or std::jthread, wherever they are declared."""
    names = set()
    for path in files:
        raw = cxxscan.read(path)
        if "thread" not in raw:
            continue
        for m in re.finditer(r"(?<![\w:])std::j?thread\s+([A-Za-z_]\w*)\s*;", cxxscan.blank(raw)):
            names.add(m.group(1))
    return names


def main():
    files = cxxscan.sources(root)
    lowering = lowering_functions(files)
    members = thread_members(files)
    allowed = {}
    listed = []
    if os.path.exists(ALLOW):
        for n, line in enumerate(open(ALLOW, encoding="utf-8"), 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 3)
            if len(parts) < 4 or not parts[2].isdigit():
                print(f"scripts/rules/threadsites.txt:{n}: not '<file> <kind> <count> <reason>': {line}")
                continue
            kind = parts[1].replace("_", " ")
            allowed[(parts[0], kind)] = int(parts[2])
            listed.append((n, parts[0], kind, int(parts[2])))
    counts = {}
    bad = 0
    for path in files:
        r = cxxscan.rel(root, path).replace(os.sep, "/")
        if r.startswith("src/platform/") and re.search(r"/process\.(h|cpp)$", r):
            continue  # where the lowering functions live
        raw = cxxscan.read(path)
        if not re.search(r"[Tt]hread|QtConcurrent|std::async|[Pp]riority|nice|sched_|ioprio|globalInstance" +
                         "".join("|" + n for n in lowering), raw):
            continue
        code = cxxscan.blank(raw)
        al = aliases_of(code)
        found = sites(code, lowering, al, members)
        by_kind = {}
        for off, kind, what in found:
            by_kind.setdefault(kind, []).append((off, what))
        for kind, items in by_kind.items():
            counts[(r, kind)] = len(items)
            limit = allowed.get((r, kind), 0)
            if len(items) > limit:
                for off, what in sorted(items):
                    print(f"{r}:{cxxscan.line_of(code, off)}: {kind}: {what} ({len(items)} sites, {limit} allowed)")
                    bad += 1
    for n, f, kind, count in listed:
        if counts.get((f, kind), 0) < count:
            print(f"scripts/rules/threadsites.txt:{n}: {f} has {counts.get((f, kind), 0)} {kind} sites, "
                  f"{count} listed")
            bad += 1
    return 1 if bad else 0


sys.exit(main())
