"""What the rules' helpers share to read C++ as code rather than as lines: comments and literals blanked (so
offsets and line numbers stay), brackets matched, the scope each offset lies in (namespace, class, function),
function definitions with their bodies, and the sources of a tree."""
import os
import re

KEYWORDS = {
    "if", "for", "while", "switch", "return", "catch", "sizeof", "alignof", "decltype", "static_assert",
    "noexcept", "new", "delete", "throw", "co_return", "co_await", "requires", "typeid", "alignas", "defined",
    "Q_EMIT", "emit", "Q_ASSERT", "Q_UNUSED", "qDebug", "qInfo", "qWarning", "qCritical",
}


_LEXEME = re.compile(r"//[^\n]*|/\*.*?\*/|(?<![\w])R\"([^(\s\"]*)\(.*?\)\1\"|\"(?:\\.|[^\"\\\n])*\"?|"
                     r"(?<![\w])'(?:\\.|[^'\\\n]){1,10}'", re.S)


def _blank_one(m):
    s = m.group(0)
    if s.startswith("//") or s.startswith("/*"):
        return re.sub(r"[^\n]", " ", s)
    quote = '"' if s.startswith(('"', 'R"')) else "'"
    if s.startswith('R"'):
        return 'R"' + re.sub(r"[^\n]", " ", s[2:-1]) + '"'
    inner = s[1:-1] if len(s) >= 2 and s.endswith(quote) else s[1:]
    return quote + re.sub(r"[^\n]", " ", inner) + (quote if len(s) >= 2 and s.endswith(quote) else "")


def blank(text):
    """Comments, string and character literals turned into spaces (newlines kept); a raw string too."""
    return _LEXEME.sub(_blank_one, text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def match_close(text, start):
    """Offset of the bracket closing the one at text[start] ((, [, { or <), or len(text)."""
    pairs = {"(": ")", "[": "]", "{": "}", "<": ">"}
    opening = text[start]
    closing = pairs[opening]
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == opening:
            depth += 1
        elif c == closing:
            depth -= 1
            if depth == 0:
                return i
        elif opening != "<" and c in "([{":
            i = match_close(text, i)
        i += 1
    return len(text)


def split_top(text, sep=","):
    """text split at the separators outside brackets."""
    parts = []
    depth = 0
    cur = 0
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(text[cur:i])
            cur = i + 1
    parts.append(text[cur:])
    return parts


def call_args(text, open_paren):
    """[(offset, argument text)] of the call whose '(' is at open_paren, and the offset of its ')'."""
    end = match_close(text, open_paren)
    inner = text[open_paren + 1:end]
    args = []
    off = open_paren + 1
    for part in split_top(inner):
        args.append((off, part))
        off += len(part) + 1
    return args, end


def scopes(code):
    """For each '{' of the code: (offset of '{', offset of its '}', kind, name), kind one of namespace, class,
    struct, union, enum, function, lambda, other. The head is the text since the last ; { or }."""
    out = []
    stack = []
    last = 0
    n = len(code)
    for mark in re.finditer(r"[{};]", code):
        i = mark.start()
        c = code[i]
        if c == "{":
            head = code[last:i]
            kind, name = "other", ""
            h = " ".join(head.split())
            m = re.search(r"\bnamespace\b\s*([\w:]*)\s*$", h)
            if m:
                kind, name = "namespace", m.group(1)
            else:
                m = re.search(r"(?<![\w:])(enum(?:\s+class|\s+struct)?|class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?"
                              r"(?:alignas\([^)]*\)\s*)?(?:[A-Z_][A-Z0-9_]*\s+)?(\w*)\s*(?:final\s*)?(?::[^;{()]*)?$", h)
                if m and not re.search(r"[=(]\s*$", h):
                    kind = "enum" if m.group(1).startswith("enum") else m.group(1)
                    name = m.group(2)
                elif re.search(r"\]\s*(\([^()]*(\([^()]*\)[^()]*)*\))?\s*(mutable\s*)?(->\s*[\w:<>,\s*&]+)?\s*$", h):
                    kind = "lambda"
                elif re.search(r"\)\s*(const\s*)?(noexcept\s*(\([^)]*\))?\s*)?(override\s*|final\s*)*(->\s*[\w:<>,\s*&]+)?$", h) \
                        or re.search(r"\)\s*:\s*.*$", h):
                    fm = re.search(r"(~?[A-Za-z_][\w:~]*)\s*(<[^()]*>)?\s*\(", h)
                    name = ""
                    for fm in re.finditer(r"(~?[A-Za-z_][\w:~]*)\s*\(", h):
                        if fm.group(1).split("::")[-1] not in KEYWORDS:
                            name = fm.group(1)
                            break
                    first = re.match(r"\s*(\w+)", h)
                    if first and first.group(1) in ("if", "for", "while", "switch", "catch", "else", "do"):
                        kind = "other"
                    elif name:
                        kind = "function"
                elif re.search(r"\b(else|do|try)\s*$", h):
                    kind = "other"
            stack.append(len(out))
            out.append([i, n, kind, name])
            last = i + 1
        elif c == "}":
            if stack:
                out[stack.pop()][1] = i
            last = i + 1
        elif c == ";":
            last = i + 1
    return [tuple(s) for s in out]


def enclosing(scope_list, offset):
    """The scopes around offset, outermost first."""
    return [s for s in scope_list if s[0] < offset <= s[1]]


def sources(root, tops=("src",), exts=(".h", ".cpp")):
    """The files under root/<top> with those endings, sorted."""
    found = []
    for top in tops:
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(exts):
                    found.append(os.path.join(dirpath, f))
    return found


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def rel(root, path):
    return os.path.relpath(path, root)


def function_bodies(code):
    """{name: [(open brace, close brace)]} of the function definitions of the code (last part of the name)."""
    found = {}
    for start, end, kind, name in scopes(code):
        if kind == "function":
            found.setdefault(name.split("::")[-1], []).append((start, end))
    return found
