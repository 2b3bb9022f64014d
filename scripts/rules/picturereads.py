#!/usr/bin/env python3
"""Where src/ decodes a picture or makes an animation past the decoding gate (src/ui/userpicture.*, where what a
picture costs is reckoned before it is decoded and an animation's cache is bounded), by what the compiler sees
(astsites.py): every expression whose call or construction resolves to one of Qt's picture readers, whatever its
spelling (QImage(path, "PNG"), QImage::load, QPixmap(settings.field), loadFromData, fromData, a stream's >>, a
QImageReader, a QMovie made or its file, cache mode or decoding size set, a QIcon from a file, a theme's icon, an SVG
renderer, a picture another program offers on the clipboard or in a drop), or to a call of Qt or the standard
library that reaches one (std::make_unique<QMovie>(path)). The program's own resources (a literal ":/" name) are
no site. scripts/rules/picturereaders.txt allows a file so many of these sites for the program's own pictures (its
icon snapshots, a file type's icon from the theme, the logo): a site more is a breach like one elsewhere, and an
allowance above what the file has is one too (it would hide the next site).
Prints <path>:<line>:<col>: <what>, a line per file over (or under) its allowance, and every source the compiler
could not check.
usage: picturereads.py [repo dir] [build dir]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import astsites  # noqa: E402

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build")
GATE = ("src/ui/userpicture.h", "src/ui/userpicture.cpp")


def allowances():
    allowed = {}
    with open(os.path.join(root, "scripts", "rules", "picturereaders.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                parts = line.split(None, 2)
                if len(parts) < 3 or not parts[1].isdigit():
                    print("scripts/rules/picturereaders.txt: not '<file> <sites> <why>': " + line)
                    continue
                allowed[parts[0]] = int(parts[1])
    return allowed


sites, problems = astsites.sites(root, build)
for problem in problems:
    print(problem)
allowed = allowances()
# The gate's own reads are sites too: a reading that finds none there is broken, and would pass everything.
if not problems and not any(s.kind == "picture" and s.file in GATE for s in sites):
    print("%s: no picture read found in the gate itself: the compiler's reading of the sources is broken" % GATE[1])
astsites.compare_with_list(sites, "picture", GATE, allowed, "scripts/rules/picturereaders.txt")
