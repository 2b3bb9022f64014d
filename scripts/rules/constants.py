#!/usr/bin/env python3
"""Constants of src/ not named k then a capital or a digit (kMaxItems, k2x): every constexpr variable wherever it
is declared, every `const` variable at namespace scope (the global one, a named or an unnamed namespace), and
every static const data member of a class. A pointer to const that is not itself const (`const char* name`) is
a variable, not a constant. Prints <path>:<line>: <name>  [<declaration>].
usage: constants.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
GOOD = re.compile(r"k[A-Z0-9]\w*$")


def declared_names(stmt):
    """The variables a declaration statement names (several when comma separated), with their declarators."""
    body = re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", stmt)))
    out = []
    for part in cxxscan.split_top(body):
        decl = re.split(r"=|\{|\(", part, maxsplit=1)[0]
        decl = re.sub(r"\[[^\]]*\]", "", decl).strip()
        m = re.search(r"([A-Za-z_]\w*)\s*$", decl)
        if m:
            out.append((m.group(1), decl))
    return out


bad = 0
for path in cxxscan.sources(root):
    code = cxxscan.blank(cxxscan.read(path))
    code = re.sub(r"^[ \t]*#[^\n]*", lambda m: " " * len(m.group(0)), code, flags=re.M)
    sl = cxxscan.scopes(code)
    # Statements: text between ; { } at each position, with the kind of scope it lies in.
    last = 0
    depth_kinds = []
    i = 0
    starts = {s[0]: s for s in sl}
    ends = {s[1] for s in sl}
    stack = []
    marks = [m.start() for m in re.finditer(r"[{};]", code)]
    k = -1
    skip_to = -1
    while k + 1 < len(marks):
        k += 1
        i = marks[k]
        if i <= skip_to:
            continue
        c = code[i]
        if c == "{":
            kind_here = starts.get(i, (i, i, "other", ""))[2]
            pending = " ".join(code[last:i].split())
            if kind_here == "other" and pending and not re.search(r"(\)|\belse|\bdo|\btry|:)\s*$", pending):
                skip_to = cxxscan.match_close(code, i)  # a braced initialiser: part of the statement
                continue
            stack.append(kind_here)
            last = i + 1
        elif c == "}":
            if stack:
                stack.pop()
            last = i + 1
        elif c == ";":
            stmt = code[last:i]
            last = i + 1
            s = " ".join(stmt.split())
            if not s:
                continue
            pre = s.split("=")[0].split("{")[0]
            if "(" in pre:
                # A function's declaration, or a variable made with parentheses: made with a literal or a call.
                args = pre[pre.index("(") + 1:]
                if not re.search(r'"|\b\d|\w\s*\(', args) or re.search(r"\boperator\b", pre):
                    continue
            kind = stack[-1] if stack else "namespace"
            s = re.sub(r"^(?:public|private|protected)\s*:\s*", "", s)
            if re.match(r"(using|typedef|friend|return|template|enum|namespace|static_assert)\b", s):
                continue
            is_constexpr = re.search(r"\bconstexpr\b", s.split("=")[0]) is not None
            head = s.split("=")[0].split("{")[0]
            is_const = re.match(r"(?:(?:static|inline|extern|thread_local)\s+)*const\b", head) is not None
            pointer_to_const = is_const and "*" in head and not re.search(r"\*\s*const\b", head)
            if is_constexpr:
                pass
            elif is_const and not pointer_to_const and kind == "namespace":
                pass
            elif is_const and not pointer_to_const and kind in ("class", "struct", "union") and \
                    re.match(r"(?:inline\s+)?static\b", head):
                pass
            else:
                continue
            for name, decl in declared_names(s):
                if not GOOD.match(name) and name not in ("operator",):
                    off = code.rfind(stmt.strip()[:20], 0, i) if stmt.strip() else i
                    print(f"{cxxscan.rel(root, path)}:{cxxscan.line_of(code, max(off, 0))}: {name}  [{s[:100]}]")
                    bad += 1
sys.exit(1 if bad else 0)
