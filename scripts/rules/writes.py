#!/usr/bin/env python3
"""Where src/ writes to the file system past the write gate (src/ui/writegate.*), by what the compiler sees
(astsites.py): every expression whose call or construction resolves to a write-side call of Qt, the standard library
or the system, whatever its spelling, or to a call of Qt or the standard library that reaches one
(std::make_unique<std::ofstream>(path)). Write-side: an entry removed, renamed, copied or linked; permissions, an
owner or times set by name; a folder made or removed; an open that may write (a QFile, QSaveFile or QTemporaryFile,
or a device known only as a QIODevice or QFileDevice, opened with a mode the compiler does not show is ReadOnly;
open(2) with flags it does not show only read; fopen with a mode that writes or that is no literal; a std::ofstream or
std::fstream); a picture or document saved to a path; a file truncated by name; std::filesystem's writers; QSettings
written; a lock file; a process's output sent to a file; a local socket's file removed. A call on a descriptor
(write, ftruncate, fchmod, futimens) acts on what an open made, and that open is what is judged; a QBuffer is
memory.
scripts/rules/platformwriters.txt allows the writers of src/platform/ that ask the gate's judgement
(ktr::platform::writeAllowed) so many sites each; a listed file must be of src/platform/ and ask it (itself, or the
file the list names for a program the panel hands a judged path to), a site more is a breach like one elsewhere, and
an allowance above what the file has is one too.
Prints <path>:<line>:<col>: <what>, a line per listed file over or under its allowance or not asking, and every
source the compiler could not check.
usage: writes.py [repo dir] [build dir]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import astsites  # noqa: E402

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build")
GATE = ("src/ui/writegate.h", "src/ui/writegate.cpp")
LIST = "scripts/rules/platformwriters.txt"


def allowances():
    allowed, asker = {}, {}
    with open(os.path.join(root, LIST), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 3)
            if len(parts) < 4 or not parts[1].isdigit():
                print("%s: not '<file> <sites> <where it asks, . for itself> <why>': %s" % (LIST, line))
                continue
            allowed[parts[0]] = int(parts[1])
            asker[parts[0]] = parts[0] if parts[2] == "." else parts[2]
    return allowed, asker


sites, problems = astsites.sites(root, build)
for problem in problems:
    print(problem)
allowed, asker = allowances()
# The gate's own writes are sites too: a reading that finds none there is broken, and would pass everything.
if not problems and not any(s.kind == "write" and s.file in GATE for s in sites):
    print("%s: no write-side call found in the gate itself: the compiler's reading of the sources is broken" % GATE[1])
asks = {s.file for s in sites if s.kind == "asks"}


def check_listed(name):
    if not name.startswith("src/platform/"):
        print("%s: listed in %s, but only a writer of src/platform/ may be" % (name, LIST))
    elif asker[name] not in asks:
        print("%s: listed in %s, but %s never asks ktr::platform::writeAllowed" % (name, LIST, asker[name]))


astsites.compare_with_list(sites, "write", GATE, allowed, LIST, check_listed)
