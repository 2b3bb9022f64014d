#!/usr/bin/env python3
"""Waits for time in tests/, in every spelling, each of which must say why in a comment just above it: a line that
is a // comment and nothing else, among the eight lines above the wait, with no blank line between (a comment
after code, such as "} // namespace", is no such line; a comment above a blank line belongs to what came before).
The waits: QTest::qWait, QTest::qSleep, QThread::sleep / msleep / usleep,
sleep / usleep / nanosleep / clock_nanosleep, std::this_thread::sleep_for / sleep_until, a select or poll with
nothing to watch; an event loop that only a timer quits (QTimer::singleShot or a QTimer's timeout connected to
the loop's quit, or a lambda that quits it, with no other sender quitting the same loop); a loop that spins the
event loop until a clock runs out (its condition only time); QTest::qWaitFor of a predicate that is never true.
Prints <path>:<line>: <what>: no comment says why.
usage: sleeps.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
PLAIN = re.compile(
    r"\bQTest::q(?:Wait|Sleep)\s*\(|(?<![\w.>])q(?:Wait|Sleep)\s*\(\s*\d|\bQThread::(?:m|u)?sleep\s*\(|"
    r"(?<![\w.>])(?:::)?(?:usleep|sleep|nanosleep|clock_nanosleep)\s*\(|\bstd::this_thread::sleep_(?:for|until)\s*\(|"
    r"(?<![\w.>])(?:::)?select\s*\(\s*0\s*,\s*(?:nullptr|NULL|0)\s*,|(?<![\w.>])(?:::)?poll\s*\(\s*(?:nullptr|NULL|0)\s*,\s*0\s*,|"
    r"\bQTest::qWaitFor\s*\(\s*\[[^\]]*\]\s*(?:\(\s*\))?\s*(?:->\s*bool\s*)?\{\s*return\s+false\s*;\s*\}")


def commented(lines, line):
    for k in range(line - 2, max(-1, line - 10), -1):
        text = lines[k].strip()
        if not text:
            return False
        if text.startswith("//"):
            return True
    return False


def timer_only_loops(code):
    """(offset, loop name) of each QEventLoop that a timer quits and nothing else does, per function."""
    found = []
    for start, end, kind, name in cxxscan.scopes(code):
        if kind not in ("function", "lambda"):
            continue
        body = code[start:end]
        for m in re.finditer(r"\bQEventLoop\s+(\w+)\s*[;({]", body):
            loop = m.group(1)
            quits = []  # (by a timer?, offset)
            timers = set(re.findall(r"\bQTimer\s+(\w+)\s*[;({]", body)) | \
                set(re.findall(r"\bQTimer\s*\*\s*(\w+)\s*=", body))
            timed = []  # the ranges of the timers' own calls: a quit there is the timer's
            for s in re.finditer(r"\bQTimer::singleShot\s*\(", body):
                args, close = cxxscan.call_args(body, s.end() - 1)
                timed.append((s.start(), close))
                if re.search(r"&\s*" + loop + r"\b", body[s.end():close]):
                    quits.append((True, s.start()))
            for c in re.finditer(r"\b(?:QObject::)?connect\s*\(", body):
                args, close = cxxscan.call_args(body, c.end() - 1)
                text = body[c.end():close]
                sender = args[0][1].strip().lstrip("&") if args else ""
                by_timer = sender in timers or "QTimer::timeout" in text
                if by_timer:
                    timed.append((c.start(), close))
                if re.search(r"&\s*" + loop + r"\b[^,]*,\s*&QEventLoop::(quit|exit)", text):
                    quits.append((by_timer, c.start()))
            for q in re.finditer(r"\b" + loop + r"\s*(?:\.|->)\s*(?:quit|exit)\s*\(", body):
                quits.append((any(a <= q.start() <= b for a, b in timed), q.start()))
            if quits and all(t for t, _ in quits):
                found.append((start + min(o for _, o in quits), loop))
    return found


def time_spins(code):
    """Offsets of loops whose condition is only a clock and whose body spins the event loop."""
    found = []
    for m in re.finditer(r"\b(while|for)\s*\(", code):
        args, close = cxxscan.call_args(code, m.end() - 1)
        cond = code[m.end():close]
        if m.group(1) == "for":
            parts = cxxscan.split_top(cond, ";")
            cond = parts[1] if len(parts) == 3 else ""
        if not re.search(r"\.(?:elapsed|hasExpired|remainingTime|msecsTo|nsecsElapsed)\s*\(|"
                         r"currentMSecsSinceEpoch|steady_clock::now|monotonicMs", cond):
            continue
        if re.search(r"&&|\|\|", cond):
            continue  # a state is awaited, with a ceiling
        rest = code[close + 1:close + 400]
        body = rest[:cxxscan.match_close(rest, rest.index("{")) + 1] if rest.lstrip().startswith("{") else rest.split(";")[0]
        if re.search(r"processEvents|qWait|sendPostedEvents", body):
            found.append(m.start())
    return found


bad = 0
for path in cxxscan.sources(root, tops=("tests",)):
    text = cxxscan.read(path)
    if not re.search(r"[Ww]ait|[Ss]leep|select|poll|QEventLoop|elapsed|hasExpired|remainingTime", text):
        continue
    code = cxxscan.blank(text)
    lines = text.split("\n")
    hits = [(m.start(), " ".join(m.group(0).split())[:40]) for m in PLAIN.finditer(code)]
    if "QEventLoop" in code:
        hits += [(o, "an event loop only a timer quits (" + loop + ")") for o, loop in timer_only_loops(code)]
    if re.search(r"elapsed|hasExpired|remainingTime|msecsTo|currentMSecsSinceEpoch|steady_clock|monotonicMs", code):
        hits += [(o, "a loop that spins until a clock runs out") for o in time_spins(code)]
    for off, what in sorted(set(hits)):
        line = cxxscan.line_of(code, off)
        if not commented(lines, line):
            print(f"{cxxscan.rel(root, path)}:{line}: {what}: no comment says why")
            bad += 1
sys.exit(1 if bad else 0)
