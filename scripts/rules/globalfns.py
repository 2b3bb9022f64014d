#!/usr/bin/env python3
"""List free-function declarations at global scope in src/**/*.h.

A declaration counts when it sits outside every namespace and class (an extern "C" block is still global
scope), is a function (a name followed by a parameter list, not a variable, typedef, alias, macro call),
and is not one of the overloads that must stay where argument-dependent lookup finds them beside their
type: operators (operator==, operator<<, ...) and qHash / swap overloads. Those are listed as exceptions.

usage: globalfns.py [ROOT] [-v] [--exceptions]
  prints "<count> <header>" per header with any, then "total <n>"; -v lists each function.
"""
import os, re, sys

KEEP_GLOBAL = re.compile(r'^(operator\b.*|qHash|swap)$')
SKIP_FIRST = {'typedef', 'using', 'friend', 'static_assert', 'class', 'struct', 'union', 'enum', 'namespace',
              'template_', 'return'}


def tokenize(text):
    """Yield (token, line); comments, string/char literals and preprocessor lines are dropped or collapsed."""
    i, n, line = 0, len(text), 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == '\n':
            line += 1; i += 1; at_line_start = True; continue
        if c in ' \t\r\f\v':
            i += 1; continue
        if at_line_start and c == '#':
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    line += 1; i += 2; continue
                if text.startswith('/*', i):
                    j = text.find('*/', i + 2); j = n if j < 0 else j + 2
                    line += text.count('\n', i, j); i = j; continue
                i += 1
            continue
        at_line_start = False
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 1
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2); j = n if j < 0 else j + 2
            line += text.count('\n', i, j); i = j; continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(]*)\(', text[i:i + 40])
        if m:
            end = ')' + m.group(1) + '"'
            j = text.find(end, i + m.end()); j = n if j < 0 else j + len(end)
            line += text.count('\n', i, j); yield ('""', line); i = j; continue
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            yield ('""', line); i = j + 1; continue
        m = re.match(r'[A-Za-z_]\w*|\d[\w.\']*|::|->|<<=|>>=|<=>|&&|\|\||[<>=!]=|.', text[i:i + 80])
        tok = m.group(0)
        yield (tok, line); i += len(tok)


def skip_group(toks, k, open_, close):
    depth = 0
    while k < len(toks):
        t = toks[k][0]
        if t == open_:
            depth += 1
        elif t == close:
            depth -= 1
            if depth == 0:
                return k + 1
        k += 1
    return k


def function_name(stmt):
    """The declared function's name if the statement declares a function, else None."""
    words = [t for t, _ in stmt]
    if not words:
        return None
    # Strip leading template<...> heads.
    while words and words[0] == 'template':
        if len(words) > 1 and words[1] == '<':
            d, k = 0, 1
            while k < len(words):
                d += words[k] == '<'; d -= words[k] == '>'
                k += 1
                if d == 0:
                    break
            words = words[k:]
        else:
            words = words[1:]
    if not words or words[0] in SKIP_FIRST or words[0] == 'extern' and len(words) > 1 and words[1] == '""':
        return None
    angle = 0
    for k, w in enumerate(words):
        if w == '<':
            angle += 1
        elif w == '>':
            angle = max(0, angle - 1)
        elif angle == 0 and w in ('=', '{'):
            return None
        elif angle == 0 and w == '(':
            if k == 0:
                return None
            j = k - 1
            if words[j] == 'operator' or (j >= 1 and words[j - 1] == 'operator'):
                return 'operator' + words[j] if words[j] != 'operator' else 'operator()'
            # operator with multi-token symbol, e.g. operator== or operator<<
            for back in range(j, max(-1, j - 4), -1):
                if words[back] == 'operator':
                    return 'operator' + ''.join(words[back + 1:k])
            name = words[j]
            if not re.match(r'[A-Za-z_]\w*$', name):
                return None  # e.g. a function pointer "(*fp)"
            if j >= 1 and words[j - 1] == '::':
                return None  # out-of-class definition of a member, or a qualified name
            if name.isupper() and k == 1:
                return None  # a macro call
            if j == 0:
                return None  # a call/macro, no return type
            return name
    return None


def scan(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    toks = list(tokenize(text))
    found = []
    stmt = []
    k = 0
    while k < len(toks):
        t, ln = toks[k]
        if t == ';':
            name = function_name(stmt)
            if name:
                found.append((name, stmt[0][1]))
            stmt = []; k += 1; continue
        if t == '{':
            words = [w for w, _ in stmt]
            if words[:2] == ['extern', '""']:
                stmt = []; k += 1; continue  # extern "C" { ... } stays global scope
            name = function_name(stmt)
            k = skip_group(toks, k, '{', '}')
            if name:  # an inline definition at global scope
                found.append((name, stmt[0][1]))
                stmt = []
            elif words and words[0] in ('namespace', 'inline') and 'namespace' in words[:2]:
                stmt = []
            # class/struct/enum bodies: the statement runs on to its ';'
            continue
        if t == '}':
            stmt = []; k += 1; continue  # the end of an extern "C" block
        if t == '(' and not stmt and re.match(r'[A-Z_][A-Z0-9_]*$', toks[k - 1][0] if k else ''):
            pass
        # A macro call at statement start without a ';' (Q_DECLARE_METATYPE(X)) is a statement of its own.
        if re.match(r'Q_[A-Z_]+$|[A-Z][A-Z0-9_]{3,}$', t) and not stmt and k + 1 < len(toks) and toks[k + 1][0] == '(':
            k = skip_group(toks, k + 1, '(', ')')
            if k < len(toks) and toks[k][0] == ';':
                k += 1
            continue
        stmt.append((t, ln)); k += 1
    return found


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('-')]
    verbose = '-v' in sys.argv
    show_exc = '--exceptions' in sys.argv
    root = args[0] if args else '.'
    src = os.path.join(root, 'src')
    total = exc_total = 0
    per_folder = {}
    for dirpath, _, files in sorted(os.walk(src)):
        for f in sorted(files):
            if not f.endswith('.h'):
                continue
            p = os.path.join(dirpath, f)
            rel = os.path.relpath(p, root)
            fns = scan(p)
            keep = [x for x in fns if KEEP_GLOBAL.match(x[0])]
            fns = [x for x in fns if not KEEP_GLOBAL.match(x[0])]
            folder = rel.split(os.sep)[1]
            per_folder[folder] = per_folder.get(folder, 0) + len(fns)
            if fns:
                print(f'{len(fns):4d} {rel}')
                if verbose:
                    for name, ln in fns:
                        print(f'         {rel}:{ln}: {name}')
            if keep and show_exc:
                for name, ln in keep:
                    print(f'  exception {rel}:{ln}: {name} (stays beside its type for argument-dependent lookup)')
            total += len(fns); exc_total += len(keep)
    if '--folders' in sys.argv:
        for f in sorted(per_folder):
            print(f'folder {f} {per_folder[f]}')
    print(f'total {total}' + (f' (exceptions kept global: {exc_total})' if show_exc else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
