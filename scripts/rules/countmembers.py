#!/usr/bin/env python3
"""Counts the member functions and data members of one class in a header, by statement.

Usage: count_members.py HEADER CLASS
Every declaration in the class body counts: inline bodies, static ones, overrides, pure virtuals. The bodies of
nested structs/classes/enums are dropped first (their members are not the class's), but a data member whose type
is a nested struct counts. Access specifiers, using/typedef aliases, friend lines, Q_OBJECT and static_assert
do not count. A statement is a function when it has a '(' outside of braces/brackets before its '=' or body;
everything else (incl. static constexpr constants and std::function members) is a data member.
"""
import re, sys

src = open(sys.argv[1]).read()
cls = sys.argv[2]
src = re.sub(r'//[^\n]*', '', src)
src = re.sub(r'/\*.*?\*/', '', src, flags=re.S)
m = re.search(r'\bclass\s+' + re.escape(cls) + r'\b[^;{]*\{', src)
i = m.end(); depth = 1; j = i
while depth:
    c = src[j]
    depth += c == '{'; depth -= c == '}'
    j += 1
body = src[i:j - 1]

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
verbose = '-v' in sys.argv
if verbose:
    for f in funcs: print('F', f[:110])
    for x in data: print('D', x[:110])
print(f'{cls}: {len(funcs)} member functions, {len(data)} data members')
