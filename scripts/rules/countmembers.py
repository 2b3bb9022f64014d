#!/usr/bin/env python3
"""Counts the member functions and data members of a class, by statement.

Usage: countmembers.py HEADER CLASS [-v]
       countmembers.py --over N [--allow FILE] ROOT
The first form prints "<class>: <f> member functions, <d> data members". The second reads every class defined in
ROOT/src (headers and sources) and prints each class or struct with more than N member functions that FILE does not list; FILE
holds one "<class>  <reason>" a line (# starts a comment), and a line without a reason, or one naming a class
no longer over N, is printed too.
Every declaration in the class body counts: inline bodies, static ones, overrides, pure virtuals. The bodies of
nested structs/classes/enums are dropped first (their members are not the class's), but a data member whose type
is a nested struct counts. Access specifiers, using/typedef aliases, friend lines, Q_OBJECT and static_assert
do not count. A statement is a function when it has a '(' outside of braces/brackets before its '=' or body;
everything else (incl. static constexpr constants and std::function members) is a data member.
"""
import os, re, sys


def strip_comments(src):
    src = re.sub(r'//[^\n]*', '', src)
    return re.sub(r'/\*.*?\*/', '', src, flags=re.S)


def class_body(src, start):
    """The text between the '{' ending at start and its matching '}'."""
    i = start; depth = 1; j = i
    while depth:
        c = src[j]
        depth += c == '{'; depth -= c == '}'
        j += 1
    return src[i:j - 1]


def strip_nested(text):
    # Replace the body of nested struct/class/union/enum definitions by nothing (keep the trailing ';').
    out = []; k = 0
    pat = re.compile(r'\b(struct|class|union|enum(\s+class)?)\s+\w*[^;{()]*\{')
    while True:
        mm = pat.search(text, k)
        if not mm:
            out.append(text[k:]); break
        out.append(text[k:mm.start()])
        d = 1; p = mm.end()
        while d:
            d += text[p] == '{'; d -= text[p] == '}'; p += 1
        # skip to the ';' that ends the nested definition (a declarator after it would be a data member)
        q = text.index(';', p)
        declarator = text[p:q].strip()
        out.append(('__nested ' + declarator + ';') if declarator else '')
        k = q + 1
    return ''.join(out)


def count(body):
    """(member functions, data members) of a class body."""
    body = strip_nested(body)
    # Collapse function bodies: a ')' ... '{' ... '}' becomes ');'
    stmts = []; cur = ''; d = 0; k = 0
    while k < len(body):
        c = body[k]
        if c == '{':
            if d == 0:
                # inline body or brace initialiser
                if re.search(r'\)\s*(const)?\s*(override|final|noexcept)?\s*(->[^{]*)?$', cur.strip()) or re.search(r'\)\s*:\s*', cur):
                    # function body: skip it
                    dd = 1; k += 1
                    while dd:
                        dd += body[k] == '{'; dd -= body[k] == '}'; k += 1
                    stmts.append(cur + '{}'); cur = ''
                    continue
            d += 1
        elif c == '}':
            d -= 1
        if c == ';' and d == 0:
            stmts.append(cur); cur = ''
        else:
            cur += c
        k += 1
    funcs = []; data = []
    for s in stmts:
        s = ' '.join(re.sub(r'\b(public|protected|private)(\s+Q_SLOTS|\s+slots)?\s*:', ' ', s).replace('Q_OBJECT', ' ').split())
        if not s or s.startswith(('using ', 'typedef ', 'friend ', 'static_assert', '__nested ;')):
            continue
        if s.startswith('__nested '):
            data.append(s); continue
        head = s if re.search(r'\boperator\b', s) else s.split('=')[0]
        if '(' in re.sub(r'\{.*', '', head) and not re.match(r'^(std::function|QPointer)\b', s):
            funcs.append(s)
        elif '(' in head and 'std::function' in s and re.search(r'>\s*\w+\s*$', head.strip()):
            data.append(s)
        else:
            data.append(s)
    return funcs, data


CLASS_DEF = re.compile(r'(?<!enum )(?<!enum  )\b(class|struct)\s+(?:\w+\s+)?([A-Z]\w*)\b\s*(?:final\s*)?(?::[^;{()]*)?\{')


def classes_of(path):
    src = strip_comments(open(path, encoding='utf-8', errors='replace').read())
    src = re.sub(r'"(\\.|[^"\\\n])*"', '""', src)
    src = re.sub(r"'(\\.|[^'\\\n])*'", "''", src)
    for m in CLASS_DEF.finditer(src):
        yield m.group(2), class_body(src, m.end())


def over(limit, allow_file, root):
    allowed = {}
    if allow_file:
        for line in open(allow_file, encoding='utf-8'):
            line = line.split('#', 1)[0].strip()
            if line:
                name, _, reason = line.partition(' ')
                allowed[name] = reason.strip()
    seen = set()
    for dirpath, _, files in os.walk(os.path.join(root, 'src')):
        for f in sorted(files):
            if not f.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, f)
            for name, body in classes_of(path):
                n = len(count(body)[0])
                if n <= limit:
                    continue
                seen.add(name)
                if name not in allowed:
                    print(f'{os.path.relpath(path, root)}: {name}: {n} member functions')
    for name, reason in sorted(allowed.items()):
        if not reason:
            print(f'{allow_file}: {name}: listed without a reason')
        elif name not in seen:
            print(f'{allow_file}: {name}: listed, but no class of that name has more than {limit} member functions')


if sys.argv[1] == '--over':
    args = sys.argv[2:]
    limit = int(args.pop(0))
    allow = None
    if args and args[0] == '--allow':
        args.pop(0); allow = args.pop(0)
    over(limit, allow, args[0] if args else '.')
    sys.exit(0)

src = strip_comments(open(sys.argv[1]).read())
cls = sys.argv[2]
m = re.search(r'\bclass\s+' + re.escape(cls) + r'\b[^;{]*\{', src)
funcs, data = count(class_body(src, m.end()))
verbose = '-v' in sys.argv
if verbose:
    for f in funcs: print('F', f[:110])
    for x in data: print('D', x[:110])
print(f'{cls}: {len(funcs)} member functions, {len(data)} data members')
