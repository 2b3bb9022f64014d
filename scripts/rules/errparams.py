#!/usr/bin/env python3
"""The failure out-parameters of src/ whatever their names: a `QString*` parameter is one when it is named for a
failure (error, why, message, detail, reason, or a name holding Error) or when the function's body writes it (or
hands it to a callee) and then returns a failure (false, {}, an empty string or list, nullptr, std::nullopt, -1)
in the next statement. Each needs the comment line "<name>: log text ..." or "<name>: user text ..." directly
above its declaration: the header's (its parameter at the same place, whatever it is called there) or, for a
source file's own helper, the definition's. Prints <path>:<line>: <function>: <parameter> for each without.
usage: errparams.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
FAILURE_NAME = re.compile(r"^(error|why|message|detail|reason)$|[Ee]rror")
FAIL_RETURN = r"return\s+(?:false|\{\s*\}|QString\s*\(\s*\)|QStringList\s*\(\s*\)|nullptr|std::nullopt|-1|\w+::Failed)\s*;"

files = cxxscan.sources(root)
raw = {p: cxxscan.read(p) for p in files}
codes = {p: cxxscan.blank(t) for p, t in raw.items()}
headers = [p for p in files if p.endswith(".h")]


def params_of(code, open_paren):
    """[(type, name)] of the parameter list at code[open_paren] == '('."""
    args, _ = cxxscan.call_args(code, open_paren)
    out = []
    for _, a in args:
        a = re.split(r"=", a, maxsplit=1)[0].strip()
        m = re.match(r"(.*?)([A-Za-z_]\w*)?\s*$", a, re.S)
        out.append((" ".join(m.group(1).split()) if m else a, (m.group(2) or "") if m else ""))
    return out


def comment_above(path, code, offset):
    """The // lines directly above the line of offset (the declaration's first line)."""
    lines = raw[path].split("\n")
    k = cxxscan.line_of(code, offset) - 2
    above = []
    while k >= 0 and lines[k].strip().startswith("//"):
        above.append(lines[k])
        k -= 1
    return "\n".join(above)


def statement_start(code, offset):
    cut = max(code.rfind(c, 0, offset) for c in ";{}")
    s = cut + 1
    while s < len(code) and code[s].isspace():
        s += 1
    # An access label before the declaration on the same statement.
    m = re.match(r"(public|private|protected|signals|Q_SIGNALS)(\s+slots)?\s*:(?!:)\s*", code[s:offset])
    if m:
        s += m.end()
        while s < len(code) and code[s].isspace():
            s += 1
    return s


def is_failure(name, body):
    if FAILURE_NAME.search(name):
        return True
    n = re.escape(name)
    write = r"(?:\*\s*" + n + r"\s*\+?=|\b" + n + r"\s*->|[(,]\s*" + n + r"\s*[,)])[^;]*;\s*(?:\}\s*)?"
    return re.search(write + FAIL_RETURN, body) is not None


CALLS = {}  # name -> [(header, match)], every name followed by a parenthesis in a header


def declarations(fn):
    """(path, offset of the name) of every declaration (not a definition) of a function named fn in headers."""
    if not CALLS:
        for h in headers:
            for m in re.finditer(r"(?<![\w:.>])([A-Za-z_]\w*)\s*\(", codes[h]):
                CALLS.setdefault(m.group(1), []).append((h, m))
    out = []
    for h, m in CALLS.get(fn, []):
        code = codes[h]
        if True:
            close = cxxscan.match_close(code, m.end() - 1)
            rest = code[close + 1:close + 200]
            if re.match(r"\s*(const\s*)?(noexcept\s*)?(override\s*)?(final\s*)?(=\s*0\s*)?;", rest):
                head = code[statement_start(code, m.start()):m.start()]
                ctor = not head.strip() and fn[:1].isupper()
                if (ctor or re.search(r"[\w>*&]\s*$", head)) and not re.search(r"\breturn\b|[=(]", head):
                    out.append((h, m.start(), m.end() - 1))
    return out


bad = 0
for path in files:
    code = codes[path]
    if not re.search(r"QString\s*\*", code):
        continue
    for start, end, kind, name in cxxscan.scopes(code):
        if kind != "function":
            continue
        head_start = statement_start(code, start)
        head = code[head_start:start]
        short = name.split("::")[-1]
        m = re.search(r"(?<![\w:])" + re.escape(name) + r"\s*\(", head)
        if not m:
            continue
        open_paren = head_start + m.end() - 1
        params = params_of(code, open_paren)
        body = code[start:end + 1]
        for index, (ptype, pname) in enumerate(params):
            if not re.fullmatch(r"QString\s*\*", ptype) or not pname:
                continue
            if not is_failure(pname, body):
                continue
            decls = declarations(short) if ("::" in name or path.endswith(".cpp")) else []
            ok = False
            where = []
            for h, off, paren in decls:
                hp = params_of(codes[h], paren)
                if index >= len(hp) or not re.fullmatch(r"QString\s*\*", hp[index][0]):
                    continue
                hname = hp[index][1] or pname
                where.append((h, off, hname))
                if re.search(r"// " + re.escape(hname) + r": (log|user) text", comment_above(h, codes[h], statement_start(codes[h], off))):
                    ok = True
            if not where:
                if re.search(r"// " + re.escape(pname) + r": (log|user) text", comment_above(path, code, head_start)):
                    ok = True
                where.append((path, head_start, pname))
            if not ok:
                h, off, hname = where[0]
                print(f"{cxxscan.rel(root, h)}:{cxxscan.line_of(codes[h], off)}: {short}: {hname}")
                bad += 1
sys.exit(1 if bad else 0)
