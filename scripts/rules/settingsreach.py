#!/usr/bin/env python3
"""How src/settings/ reaches the backups, read as code: the settings dialog runs them through SettingsActions and
uses what src/backup/ declares no further than its records, enums, operations and constants. Prints each place
in src/settings/ that names a function of a class of src/backup/ (a call, or its address: BackupScheduler::
isBlockedByFile, BackupEngine::listSnapshots, BackupJobs::start ...), a function of a namespace of src/backup/
(rollbackprompt::..., backupengine::..., ktr::waitFinished; the progress range helper backupjobs::rangedProgress
aside, a computation on numbers), or holds such a class's object (a pointer, a reference, a member, a guarded or
owning pointer), also through an alias. Prints <path>:<line>: <what>.
usage: settingsreach.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
classes, namespaces, functions = set(), set(), set()
for path in cxxscan.sources(root, tops=("src/backup",), exts=(".h",)):
    code = cxxscan.blank(cxxscan.read(path))
    classes.update(re.findall(r"^\s*class\s+(\w+)[^;]*$", code, flags=re.M))
    for m in re.finditer(r"^namespace\s+([\w:]+)\s*\{", code, flags=re.M):
        namespaces.add(m.group(1))
        close = cxxscan.match_close(code, code.index("{", m.start()))
        body = code[m.end():close]
        if m.group(1) in ("ktr",):
            functions.update(re.findall(r"\b([a-z]\w*)\s*\(", body))
namespaces.discard("ktr::platform")
namespaces.discard("ktr")
ALLOWED = {"backupjobs::rangedProgress"}
if not classes:
    print("src/backup/: no class found")
    sys.exit(1)
bad = 0
for path in cxxscan.sources(root, tops=("src/settings",)):
    code = cxxscan.blank(cxxscan.read(path))
    cls = set(classes)
    for m in re.finditer(r"\busing\s+(\w+)\s*=\s*(?:::)?(\w+)\s*;", code):
        if m.group(2) in classes:
            cls.add(m.group(1))
    names = "|".join(sorted(cls))
    pats = [
        (r"(?<![\w:])(?:" + names + r")::(?!k[A-Z0-9])[a-z_]\w*", "names a function of a backup class"),
        (r"(?<![\w:])(?:" + "|".join(re.escape(n) for n in sorted(namespaces)) + r")::[a-z_]\w*", "names a function of the backups"),
        (r"(?<![\w:])(?:" + names + r")\s*(?:\*|&)", "holds a backup class's object"),
        (r"<\s*(?:" + names + r")\s*>", "holds a backup class's object"),
        (r"(?<![\w:])(?:" + names + r")\s+[A-Za-z_]\w*\s*(?:[;{=]|\((?!\s*\)))", "holds a backup class's object"),
    ]
    if functions:
        pats.append((r"\bktr::(?:" + "|".join(sorted(functions)) + r")\s*\(", "names a function of the backups"))
    for pat, why in pats:
        for m in re.finditer(pat, code):
            what = " ".join(m.group(0).split())
            if what in ALLOWED:
                continue
            print(f"{cxxscan.rel(root, path)}:{cxxscan.line_of(code, m.start())}: {why}: {what}")
            bad += 1
sys.exit(1 if bad else 0)
