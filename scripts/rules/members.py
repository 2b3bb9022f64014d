#!/usr/bin/env python3
"""Private and protected data members of classes (the `class` keyword: records are `struct`s, whose fields are plain names) under
src/ (in headers and in source files) whose name does not start with m_ (or k for a static constant). Prints <path>: <class>::<member>."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else "."

def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\])*"', '""', text)
    text = re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)
    return text

bad = 0
for dirpath, _, files in os.walk(os.path.join(root, "src")):
    for f in sorted(files):
        if not f.endswith((".h", ".cpp")):
            continue
        path = os.path.join(dirpath, f)
        text = strip(open(path, encoding="utf-8").read())
        # walk braces; remember which open brace belongs to a `class`
        stack = []
        stmt_start = 0
        i = 0
        n = len(text)
        while i < n:
            c = text[i]
            i += 1
            if c == "{":
                head = text[stmt_start:i - 1]
                if stack and stack[-1][0].startswith("class:"):
                    labels = re.findall(r"\b(public|private|protected|signals|Q_SIGNALS)\b\s*(?:slots\s*)?:(?!:)", head)
                    if labels:
                        stack[-1][1] = labels[-1]
                kind = "other"
                m = re.search(r"(?<!enum )\b(class|struct|union|namespace|enum)\b\s*(?:\[\[[^\]]*\]\]\s*)?(\w*)[^;()]*$", head)
                if m and "(" not in head[m.start():]:
                    kind = m.group(1) + ":" + m.group(2)
                elif re.search(r"=\s*$|\(\s*$|,\s*$|\)\s*(const)?\s*$", head) or "(" in head:
                    kind = "other"
                stack.append([kind, "private" if kind.startswith("class:") else "public"])
                stmt_start = i
            elif c == "}":
                if stack:
                    stack.pop()
                stmt_start = i
            elif c == ";":
                stmt = text[stmt_start:i - 1].strip()
                stmt_start = i
                if stack and stack[-1][0].startswith("class:"):
                    s = stmt
                    while True:
                        a = re.match(r"^(public|private|protected|signals|Q_SIGNALS|public slots|private slots|protected slots)\s*:\s*", s)
                        if a:
                            stack[-1][1] = a.group(1).split()[0]
                        t = s[a.end():] if a else s
                        t = re.sub(r"^(Q_OBJECT|Q_GADGET|Q_ENUM\(\w+\)|Q_DISABLE_COPY\w*\(\w+\))\s*", "", t)
                        if t == s:
                            break
                        s = t
                    if not s or re.match(r"(using|typedef|friend|enum|class|struct|template|Q_\w+)\b", s):
                        continue
                    body = re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", re.sub(r"<[^<>]*>", "", s)))
                    body = re.sub(r"\s*(=|\{).*$", "", body, flags=re.S)
                    if "(" in body or "operator" in body:
                        continue
                    m = re.search(r"(\w+)\s*(\[[^\]]*\])?\s*$", body)
                    if not m:
                        continue
                    name = m.group(1)
                    if name.startswith("m_") or re.match(r"k[A-Z0-9]", name) or stack[-1][1] == "public":
                        continue
                    if re.match(r"static\b", body) and not re.search(r"\bconst(expr)?\b", body):
                        pass
                    print(f"{os.path.relpath(path, root)}: {stack[-1][0][6:]}::{name}  [{' '.join(s.split())[:90]}]")
                    bad += 1
sys.exit(1 if bad else 0)
