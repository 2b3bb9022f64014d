#!/usr/bin/env python3
"""The jobs handed to a pool under src/ (runInBackground and QThreadPool::globalInstance()->start on the global
pool, runHeavyInBackground on the heavy one), read whole: prints each job that
  - captures `this` in any spelling (`this`, `*this`, `self = this`, `p = QPointer(this)`), everything (`=`, `&`)
    or anything by reference (`&x`, `&x = y`): a job outlives the frame and runs beside the GUI thread;
  - captures a widget, QPixmap or QIcon: a value whose declared type is one (a project widget, found by its
    bases, or Qt's), a member of such a type, or names one in its body (also `update()` / `repaint()`);
  - lowers its thread's priority on the global pool (a function of src/platform/ whose body lowers it, called
    in the job or in a function the job calls, to any depth within src/);
  - is given by a function's name: the named lambda or function is read as if it were written there (a member
    function, or a std::bind with `this`, reaches the object); a job whose code cannot be found is reported.
as <path>:<line>: <why>: <capture list>. With --list, prints every job's capture list."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "."
listing = "--list" in sys.argv

QT_WIDGET = re.compile(r"^(QWidget|QDialog|QMainWindow|QMenu|QFrame|QLabel|QLineEdit|QTextEdit|QPlainTextEdit|"
                       r"QAbstractButton|QPushButton|QToolButton|QCheckBox|QRadioButton|QComboBox|QSpinBox|QSlider|"
                       r"QScrollArea|QAbstractScrollArea|QScrollBar|QProgressBar|QListWidget|QTreeWidget|QTableWidget|"
                       r"QListView|QTreeView|QTableView|QAbstractItemView|QStackedWidget|QTabWidget|QSplitter|"
                       r"QMessageBox|QFileDialog|QColorDialog|QInputDialog|QGroupBox|QToolBar|QStatusBar|QMenuBar|"
                       r"QGraphicsView|QOpenGLWidget|QSplashScreen|QRubberBand|QSizeGrip|QKeySequenceEdit|"
                       r"QSystemTrayIcon|QWindow|QPixmap|QIcon|QBitmap|QCursor)$")

files = cxxscan.sources(root)
texts = {p: cxxscan.read(p) for p in files}
codes = {p: cxxscan.blank(t) for p, t in texts.items()}

# Project widgets: classes whose bases lead to a Qt widget.
bases = {}
for code in codes.values():
    for m in re.finditer(r"\b(?:class|struct)\s+(?:\w+\s+)?([A-Z]\w*)\s*(?:final\s*)?:\s*([^{;]*)\{", code):
        bases.setdefault(m.group(1), set()).update(re.findall(r"(?:public|protected|private)?\s*([A-Z]\w*)",
                                                              m.group(2)))
widgets = set()
changed = True
while changed:
    changed = False
    for cls, bs in bases.items():
        if cls not in widgets and any(QT_WIDGET.match(b) or b in widgets for b in bs):
            widgets.add(cls)
            changed = True


def is_widget_type(t):
    names = re.findall(r"[A-Za-z_]\w*", t)
    return any(QT_WIDGET.match(n) or n in widgets for n in names)


WIDGET_WORD = re.compile(r"\b(" + "|".join(sorted(widgets) + [
    "QPixmap", "QIcon", "QWidget", "QDialog", "QLabel", "QLineEdit", "QPushButton", "QMenu", "QMainWindow",
    "QApplication::(?:activeWindow|topLevelWidgets|allWidgets|focusWidget)"]) + r")\b|(?<![\w.>])(update|repaint)\s*\(\s*\)")

# Functions that lower the calling thread's priority, and every function of src/ that reaches one.
LOWER = r"(?:::)?\b(?:setpriority|nice|sched_setscheduler|sched_setattr|pthread_setschedparam|ioprio_set)\s*\("
bodies = {}  # name -> [(path, start, end)]
for p, code in codes.items():
    for name, spans in cxxscan.function_bodies(code).items():
        for a, b in spans:
            bodies.setdefault(name, []).append((p, a, b))
lowering = set()
for name, spans in bodies.items():
    for p, a, b in spans:
        if "/src/platform/" in p.replace(os.sep, "/") and re.search(LOWER, codes[p][a:b]):
            lowering.add(name)
# One step on: a function of src/ (one of its name, so a call is known to be it) that calls one of those.
if lowering:
    direct = re.compile(r"(?<![\w])(" + "|".join(sorted(lowering)) + r")\s*\(")
    for name, spans in list(bodies.items()):
        if name not in lowering and len(spans) == 1:
            p, a, b = spans[0]
            if direct.search(codes[p][a:b]):
                lowering.add(name)
LOWERING = re.compile(r"(?<![\w])(" + "|".join(sorted(lowering)) + r")\s*\(") if lowering else None


def lowers(text):
    if re.search(LOWER, text) or re.search(r"\bQThread::(Idle|Lowest|Low)Priority\b|setPriority\s*\(", text):
        return True
    return bool(LOWERING and LOWERING.search(text))


def declaration_before(code, m):
    """The declaration text in front of the name matched at m (back to the last ; { } ( or ,)."""
    cut = max(code.rfind(c, 0, m.start()) for c in ";{}(,")
    head = code[cut + 1:m.start()]
    return head if re.search(r"[\w>*&]\s*$", head) and re.search(r"[A-Za-z_]", head) else ""


def member_type(name):
    """The declared type of a data member `name` somewhere in src/ (first found)."""
    for code in codes.values():
        for m in re.finditer(r"\b" + re.escape(name) + r"\s*(?:=|\{|;)", code):
            head = declaration_before(code, m)
            if head.strip():
                return head
    return ""


def local_type(code, fn_start, offset, name):
    """The text declaring `name` in the function around offset (its parameters or a statement before it)."""
    found = ""
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*(?=[=;,)({\[])", code[fn_start:offset]):
        head = declaration_before(code[fn_start:offset], m)
        if head.strip() and not re.search(r"\b(return|case|else)\s*$|[=+\-/%!<|]\s*$", head):
            found = head
    return found


def function_start(code, scope_list, offset):
    fns = [s for s in cxxscan.enclosing(scope_list, offset) if s[2] == "function"]
    if not fns:
        return 0
    start = fns[-1][0]
    head = max(code.rfind(c, 0, start) for c in ";}")
    # The head of a function begins after the previous statement; its parameters are in it.
    return head + 1


def read_lambda(code, at):
    """(captures text, body text, capture offset) of the lambda starting at code[at] == '['."""
    close = cxxscan.match_close(code, at)
    captures = code[at + 1:close]
    brace = code.find("{", close)
    body = code[brace:cxxscan.match_close(code, brace) + 1] if brace >= 0 else ""
    return captures, body


def judge_lambda(code, scope_list, at, call_off, heavy, problems):
    captures, body = read_lambda(code, at)
    fn_start = function_start(code, scope_list, call_off)
    for item in (c.strip() for c in cxxscan.split_top(captures)):
        if not item:
            continue
        if item in ("=", "&"):
            problems.append("captures everything")
            continue
        if item in ("this", "*this"):
            problems.append("captures this")
            continue
        if item.startswith("&"):
            problems.append("captures by reference: " + item)
            continue
        m = re.match(r"(\.\.\.)?([A-Za-z_]\w*)\s*(=|\{|\()(.*)$", item, re.S)
        if m:
            init = m.group(4)
            if re.search(r"\bthis\b", init):
                problems.append("captures this: " + " ".join(item.split()))
                continue
            # The value held: the expression without a move, a guard or an address taken round it. A member's
            # or a local's own value is judged by its type; a call on it (m_edit->text()) is a value made now.
            value = init.strip().rstrip(")}").strip()
            value = re.sub(r"^(?:std::move|QPointer\s*<[^>]*>|QPointer|std::ref|std::cref|&|\*)\s*\(?\s*", "", value)
            value = re.sub(r"^(?:std::move|&|\*)\s*\(?\s*", "", value).strip().rstrip(")").strip()
            if re.fullmatch(r"[A-Za-z_]\w*", value):
                t = member_type(value) if value.startswith("m_") else local_type(code, fn_start, call_off, value)
                if t and is_widget_type(t):
                    problems.append(f"captures a widget, QPixmap or QIcon: {' '.join(item.split())} ({' '.join(t.split())})")
            elif is_widget_type(re.split(r"[({]", init.strip())[0]) and not re.search(r"->|\.", init):
                problems.append(f"captures a widget, QPixmap or QIcon: {' '.join(item.split())}")
            continue
        name = item.lstrip(".").strip()
        t = local_type(code, fn_start, call_off, name)
        if t and is_widget_type(t):
            problems.append(f"captures a widget, QPixmap or QIcon: {name} ({' '.join(t.split())})")
    judge_body(body, heavy, problems)
    return captures


def judge_body(body, heavy, problems):
    w = WIDGET_WORD.search(body)
    if w:
        problems.append("names " + (w.group(1) or w.group(2) + "()"))
    if not heavy and lowers(body):
        problems.append("lowers its thread's priority on the global pool")


def judge_named(code, scope_list, job, call_off, heavy, problems):
    """A job given by name: a lambda held in a variable, a function, a member function or a bind."""
    j = " ".join(job.split())
    if re.search(r"\bstd::bind\b|\bbind_front\b", j):
        if re.search(r"\bthis\b", j):
            problems.append("binds this")
        inner = re.search(r"&?([\w:]+)", re.sub(r"^.*?\(\s*", "", j))
        j = inner.group(0) if inner else j
    if re.match(r"&\s*[A-Z]\w*::\w+$", j):
        cls, fn = j.lstrip("& ").split("::", 1)
        static = any(re.search(r"\bstatic\b[^;{}]*\b" + re.escape(fn) + r"\s*\(", c) for c in codes.values())
        if not static:
            problems.append("a member function: reaches the object")
    name = j.lstrip("& ").split("::")[-1]
    if re.match(r"m_\w+$", name):
        return judge_member_job(name, heavy, problems)
    fn_start = function_start(code, scope_list, call_off)
    held = None
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*=\s*(?:std::move\s*\()?\s*\[", code[fn_start:call_off]):
        held = fn_start + m.end() - 1
    if held is not None:
        return judge_lambda(code, scope_list, held, held, heavy, problems)
    spans = bodies.get(name, [])
    if not spans:
        problems.append(f"the job {j} is neither a lambda nor a function of src/: check by hand")
        return "(by name: " + j + ")"
    for p, a, b in spans:
        judge_body(codes[p][a:b + 1], heavy, problems)
    return "(by name: " + j + ")"


def judge_member_job(name, heavy, problems, depth=0):
    """A job held in a data member: every value src/ puts there is read (a lambda assigned, or what the
    callers of a setter that stores its parameter hand in); a member nothing in src/ fills is reported."""
    seen = 0
    for p, code in codes.items():
        sl = None
        for m in re.finditer(r"\b" + re.escape(name) + r"\s*(?:=\s*(?:std::move\s*\()?|\(|\{)\s*(\[|[A-Za-z_][\w:]*)", code):
            if sl is None:
                sl = cxxscan.scopes(code)
            value = m.group(1)
            if value == "[":
                judge_lambda(code, sl, m.end() - 1, m.end() - 1, heavy, problems)
                seen += 1
                continue
            fns = [s for s in cxxscan.enclosing(sl, m.start()) if s[2] == "function"]
            setter = fns[-1][3].split("::")[-1] if fns else ""
            head = code[function_start(code, sl, m.start()):fns[-1][0]] if fns else ""
            if setter and re.search(r"\b" + re.escape(value) + r"\s*\)", head) and depth == 0:
                # A setter storing its parameter: what its callers in src/ hand in.
                for q, other in codes.items():
                    osl = None
                    for c in re.finditer(r"\b" + re.escape(setter) + r"\s*\(", other):
                        args, _ = cxxscan.call_args(other, c.end() - 1)
                        if not args or other[max(0, c.start() - 5):c.start()].strip().endswith("void"):
                            continue
                        if osl is None:
                            osl = cxxscan.scopes(other)
                        a_off, a = args[0]
                        s = a.lstrip()
                        if s.startswith("["):
                            judge_lambda(other, osl, a_off + len(a) - len(s), c.start(), heavy, problems)
                        else:
                            judge_named(other, osl, s, c.start(), heavy, problems)
                        seen += 1
            elif value in bodies:
                for q, a, b in bodies[value]:
                    judge_body(codes[q][a:b + 1], heavy, problems)
                seen += 1
    if not seen:
        problems.append(f"the job {name} is a member nothing in src/ fills: check by hand")
    return "(by name: " + name + ")"


bad = 0
for path in files:
    code = codes[path]
    r = cxxscan.rel(root, path).replace(os.sep, "/")
    if r == "src/ui/background.h":
        continue
    scope_list = None
    calls = []
    for m in re.finditer(r"\b(runInBackground|runHeavyInBackground)\s*(<[^>]*>)?\s*\(", code):
        calls.append((m, m.group(1) == "runHeavyInBackground", 1))
    for m in re.finditer(r"\bQThreadPool::globalInstance\s*\(\s*\)\s*->\s*(?:start|tryStart)\s*\(", code):
        calls.append((m, False, 0))
    for m in re.finditer(r"\bQtConcurrent::run\s*\(", code):
        calls.append((m, False, 0))
    for m, heavy, index in sorted(calls, key=lambda c: c[0].start()):
        if scope_list is None:
            scope_list = cxxscan.scopes(code)
        args, _ = cxxscan.call_args(code, m.end() - 1)
        if m.group(0).startswith("QtConcurrent") and len(args) > 1 and not args[0][1].strip().startswith("["):
            index = 1  # QtConcurrent::run(pool, job): not the global pool, but read the job all the same
            heavy = True
        if len(args) <= index:
            continue
        off, job = args[index]
        line = cxxscan.line_of(code, off)
        problems = []
        stripped = job.lstrip()
        start = off + len(job) - len(stripped)
        if stripped.startswith("["):
            captures = "[" + judge_lambda(code, scope_list, start, m.start(), heavy, problems).strip() + "]"
        else:
            captures = judge_named(code, scope_list, stripped, m.start(), heavy, problems)
        if listing:
            print(f"{r}:{line}: {' '.join(captures.split())}")
        elif problems:
            print(f"{r}:{line}: {'; '.join(dict.fromkeys(problems))}: {' '.join(captures.split())}")
            bad += 1
sys.exit(1 if bad else 0)
