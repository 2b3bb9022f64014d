#!/usr/bin/env python3
"""Where src/ reads a picture or makes an animation past the decoding gate (src/ui/userpicture.*, where what a
picture costs is reckoned before it is decoded and an animation's cache is bounded), in every spelling: a
QImageReader; a QMovie made, or its cache mode or decoding size set; QImage::fromData or loadFromData; a QImage,
QPixmap or QIcon made from a single argument that names a file (a string but one of the program's resources, a path,
a file name, an icon's path, a URL's local file). scripts/rules/picturereaders.txt allows a file so many of these sites for the program's own
pictures (its resources, its icon snapshots, the themes' icon files): a site more is a breach like one elsewhere.
Prints <path>:<line>: <what>, then a line per file over its allowance.
usage: picturereads.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
GATE = ("src/ui/userpicture.h", "src/ui/userpicture.cpp")

SITES = [
    (re.compile(r"\bQImageReader\b"), "a QImageReader"),
    (re.compile(r"\bnew\s+QMovie\b|(?<![\w:<])QMovie\s*[({]|\bQMovie\s+[A-Za-z_]\w*\s*[({;=]"), "a QMovie made"),
    (re.compile(r"(?:\.|->)\s*(?:setCacheMode|setScaledSize)\s*\(|\bCacheAll\b"),
     "an animation's cache or decoding size set"),
    (re.compile(r"\bQImage\s*::\s*fromData\b|\bloadFromData\s*\("), "a picture decoded from bytes"),
]
MADE = re.compile(r"(?<![\w:])(?:QImage|QPixmap|QIcon)(?:\s+[A-Za-z_]\w*)?\s*(\()")
RESOURCE = re.compile(r"(?:QStringLiteral\s*\(\s*)?u?\":/")
DECLARED = re.compile(r"&|\bconst\b|\bQ(?:String|ByteArray|Url)\s+\w")
NAMES_FILE = re.compile(r"(?i)(?:\"|(?:path|file|icon|name)\w*\s*(?:\(\s*\))?\s*$|\.toLocalFile\s*\(\s*\)\s*$)")


def allowances():
    allowed = {}
    listed = os.path.join(root, "scripts", "rules", "picturereaders.txt")
    with open(listed, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                parts = line.split(None, 2)
                allowed[parts[0]] = int(parts[1])
    return allowed


allowed = allowances()
for path in cxxscan.sources(root):
    name = cxxscan.rel(root, path)
    if name in GATE:
        continue
    text = cxxscan.read(path)
    code = cxxscan.blank(text)
    found = []
    lines = code.split("\n")
    for pattern, what in SITES:
        for m in pattern.finditer(code):
            line = cxxscan.line_of(code, m.start())
            if not lines[line - 1].lstrip().startswith("#"):
                found.append((line, what))
    for m in MADE.finditer(code):
        args, _ = cxxscan.call_args(code, m.start(1))
        arg = args[0][1].strip() if len(args) == 1 else ""
        spelled = text[args[0][0]:args[0][0] + len(args[0][1])].strip() if len(args) == 1 else ""
        # A declaration's parameter (a type and a name) is not a file read, nor the program's own resource.
        if arg and NAMES_FILE.search(arg) and not DECLARED.search(arg) and not RESOURCE.match(spelled):
            found.append((cxxscan.line_of(code, m.start()), "a picture read from a file"))
    if len(found) <= allowed.get(name, 0):
        continue
    for line, what in sorted(found):
        print(f"{name}:{line}: {what}")
    if name in allowed:
        print(f"{name}: {len(found)} sites, scripts/rules/picturereaders.txt allows {allowed[name]}")
