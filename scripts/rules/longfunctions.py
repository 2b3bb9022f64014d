#!/usr/bin/env python3
"""Lists the functions whose bodies run over a number of lines: a measuring tool, not a rule of the checker.

Usage: longfunctions.py [--over N] [PATH...]
PATH is a file or a folder (searched for .cpp and .h files); the default is ROOT/src of the checkout this script
lies in. Prints "<file>:<line>: <function>: <n> lines" for each function whose body, from the line of its
opening brace to the line of its closing brace, both counted, is longer than N lines (default 80), longest first,
then "<count> functions over N lines". Lambdas and local classes count as part of the function that holds them;
a function defined inside a class body counts on its own. Comments, strings and preprocessor lines are ignored.
"""
import os, re, sys


def blank(src):
    """The source with comments, string and character literals and preprocessor lines blanked (newlines kept)."""
    out = []
    i = 0
    n = len(src)
    line_start = True
    while i < n:
        c = src[i]
        if line_start and c == '#':
            # a preprocessor line, with its continuations
            j = i
            while j < n and not (src[j] == '\n' and src[j - 1] != '\\'):
                j += 1
            out.append(re.sub(r'[^\n]', ' ', src[i:j]))
            i = j
            continue
        if c == '\n':
            line_start = True
            out.append(c); i += 1; continue
        if not c.isspace():
            line_start = False
        if src.startswith('//', i):
            j = src.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j; continue
        if src.startswith('/*', i):
            j = src.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', src[i:j])); i = j; continue
        m = re.match(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]{0,16})\(', src[i:i + 24])
        if m and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == '_')):
            end = ')' + m.group(1) + '"'
            j = src.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + re.sub(r'[^\n]', ' ', src[i + 2:j])); i = j; continue
        if c in '"\'':
            # a digit separator (1'000) is no character literal
            if c == "'" and i > 0 and src[i - 1].isalnum() and i + 1 < n and src[i + 1].isalnum() \
                    and re.match(r'[0-9A-Fa-fxX\']', src[i - 1]):
                out.append(' '); i += 1; continue
            j = i + 1
            while j < n and src[j] != c and src[j] != '\n':
                j += 2 if src[j] == '\\' else 1
            out.append(c + ' ' * (min(j, n) - i - 1) + (c if j < n else '')); i = j + 1; continue
        out.append(c); i += 1
    return ''.join(out)


SCOPE = re.compile(r'\b(class|struct|union|namespace|extern)\b')
INIT_LIST = re.compile(r'\)\s*(noexcept\s*)?:(?!:)')
FUNCTION_HEAD = re.compile(
    r'\)\s*(?:(?:const|volatile|override|final|noexcept(?:\s*\([^()]*\))?|&&|&|mutable)\s*)*(?:->[^;{}]*)?$')


def matching(text, k):
    """The index just past the '}' that closes the '{' at k."""
    d = 0
    while k < len(text):
        d += text[k] == '{'
        d -= text[k] == '}'
        k += 1
        if d == 0:
            return k
    return len(text)


def name_of(head):
    before = head.split('(', 1)[0] if 'operator' not in head else head[:head.index('operator') + 12]
    words = re.findall(r'[~\w:]+(?:\s*operator\s*\S+)?', before)
    name = words[-1] if words else head.strip()[:40]
    return ' '.join(name.split())


def functions(text):
    """(line of '{', line of '}', name) of each function body in the blanked text."""
    found = []
    head = ''
    k = 0
    n = len(text)
    while k < n:
        c = text[k]
        if c in ';}':
            head = ''
            k += 1
            continue
        if c != '{':
            head += c
            k += 1
            continue
        h = ' '.join(head.split())
        after_paren = h[h.rfind(')') + 1:] if ')' in h else h
        if INIT_LIST.search(h) and re.search(r'[\w>]\s*$', h):
            # a brace initialiser of a member in a constructor's initialiser list
            end = matching(text, k)
            head += text[k:end]
            k = end
            continue
        if SCOPE.search(after_paren) and not re.search(r'=\s*$', h) and not re.search(r'\benum\b', after_paren):
            head = ''  # a namespace, class or linkage block: its functions are looked at one by one
            k += 1
            continue
        if ')' in h and (FUNCTION_HEAD.search(h) or INIT_LIST.search(h)):
            end = matching(text, k)
            first = text.count('\n', 0, k) + 1
            last = text.count('\n', 0, end - 1) + 1
            found.append((first, last, name_of(h)))
            head = ''
            k = end
            continue
        # an enum body or a brace initialiser: no function in it
        end = matching(text, k)
        head += text[k:end]
        k = end
    return found


def sources(paths):
    for p in paths:
        if os.path.isdir(p):
            for dirpath, _, files in os.walk(p):
                for f in sorted(files):
                    if f.endswith(('.cpp', '.h')):
                        yield os.path.join(dirpath, f)
        else:
            yield p


def main(argv):
    limit = 80
    args = argv[1:]
    if '--over' in args:
        k = args.index('--over')
        limit = int(args[k + 1])
        del args[k:k + 2]
    if not args:
        args = [os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src')]
        args = [os.path.relpath(os.path.normpath(args[0]))]
    rows = []
    for path in sources(args):
        text = blank(open(path, encoding='utf-8', errors='replace').read())
        for first, last, name in functions(text):
            lines = last - first + 1
            if lines > limit:
                rows.append((lines, path, first, name))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    for lines, path, first, name in rows:
        print(f'{path}:{first}: {name}: {lines} lines')
    print(f'{len(rows)} functions over {limit} lines')


if __name__ == '__main__':
    main(sys.argv)
