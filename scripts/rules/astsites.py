#!/usr/bin/env python3
"""The sites of src/ where the program decodes a picture or writes to the file system, found by what the compiler
sees rather than by how the lines spell it: each source of src/ is parsed by clang (clang-query, with the build's own
compile command) and a site is an expression whose call or construction resolves to one of the toolkit's, the
standard library's or the system's picture readers or writers listed below, or to a function of the toolkit or the
standard library whose body, in turn, reaches one (std::make_unique<QMovie>(path), a vector's emplace_back of a
QImage made from a file), with the mode of an open judged from its value as the compiler has it.

What a source gave is kept in the build folder (rulesast/), keyed on the source's bytes and command; it is taken
again while every file the compiler opened for it (clang's own list, -M) has the same bytes, so a second run parses
only what changed. A source the compiler cannot parse, a source of a new folder with no compile command beside it,
or a missing clang is a problem: the rules that read these sites fail on it, they never pass as if it were checked.
A header no source includes is parsed alone with its folder's command.

As a module: sites(root, build) -> (list of Site, list of problems). As a program it prints them:
usage: astsites.py [repo dir] [build dir]"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from collections import namedtuple

Site = namedtuple("Site", "file line col kind what")

# The values of open(2)'s flags that only read, as glibc spells them on Linux (x86_64): O_RDONLY, O_NOCTTY,
# O_NONBLOCK, O_DIRECTORY, O_NOFOLLOW, O_NOATIME, O_CLOEXEC, O_PATH. Anything else (a variable, O_TRUNC, O_SYNC, a
# value the compiler cannot show) is taken for writing.
READ_FLAGS = (0, 0o400, 0o4000, 0o200000, 0o400000, 0o1000000, 0o2000000, 0o10000000)

QSTRING_REF = 'hasType(references(cxxRecordDecl(hasName("::QString"))))'


def _names(*names):
    return ", ".join('"%s"' % n for n in names)


def _fn(decl, when=""):
    """A call of the functions decl matches (where its arguments are as `when` says), or one of them taken by its
    address (&QFile::remove handed on), whatever it will be called with."""
    decl += ", isExpansionInSystemHeader()"
    return ("expr(anyOf(callExpr(callee(functionDecl(%s))%s), declRefExpr(to(functionDecl(%s)), unless(hasParent("
            "callExpr())), unless(hasParent(implicitCastExpr(hasParent(callExpr(callee(functionDecl(%s))))))))))"
            % (decl, ", " + when if when else "", decl, decl))


def _call(*names, extra=""):
    return _fn("hasAnyName(%s)%s" % (_names(*names), extra))


def _made(cls, extra=""):
    return "cxxConstructExpr(hasDeclaration(cxxConstructorDecl(ofClass(hasName(\"%s\"))%s)))" % (cls, extra)


# An open mode of Qt that the compiler shows is ReadOnly: built only of ReadOnly, Text, Unbuffered and ExistingOnly
# joined by |, through conversions the compiler adds; a variable, a call, another flag or an operator but | makes it
# a mode that may write.
QT_READ_PART = ('stmt(anyOf(declRefExpr(to(anyOf(enumConstantDecl(hasAnyName("::QIODeviceBase::ReadOnly", '
                '"::QIODeviceBase::Text", "::QIODeviceBase::Unbuffered", "::QIODeviceBase::ExistingOnly")), '
                'functionDecl(hasName("operator|"))))), cxxOperatorCallExpr(hasOverloadedOperatorName("|")), '
                'binaryOperator(hasOperatorName("|")), implicitCastExpr(), parenExpr(), cxxConstructExpr(), '
                'materializeTemporaryExpr(), cxxFunctionalCastExpr(), exprWithCleanups(), cxxBindTemporaryExpr()))')
QT_READ_MODE = ('expr(QtReadPart, unless(hasDescendant(stmt(unless(QtReadPart)))), '
                'anyOf(declRefExpr(to(enumConstantDecl(hasName("::QIODeviceBase::ReadOnly")))), '
                'hasDescendant(declRefExpr(to(enumConstantDecl(hasName("::QIODeviceBase::ReadOnly")))))))')
# A name of the program's own resources: one string literal (":/...", read below) made a QString, and nothing else.
RESOURCE_PART = ('stmt(anyOf(stringLiteral(), declRefExpr(to(functionDecl(hasAnyName("qMakeStringPrivate", '
                 '"fromLatin1", "fromUtf8")))), callExpr(callee(functionDecl(hasAnyName("qMakeStringPrivate", '
                 '"fromLatin1", "fromUtf8")))), implicitCastExpr(), parenExpr(), cxxConstructExpr(), '
                 'cxxFunctionalCastExpr(), materializeTemporaryExpr(), cxxBindTemporaryExpr(), exprWithCleanups()))')
RESOURCE_ARG = ('expr(ResourcePart, unless(hasDescendant(stmt(unless(ResourcePart)))), '
                'hasDescendant(stringLiteral().bind("resource")))')
SYS_READ_PART = ("stmt(anyOf(integerLiteral(anyOf(%s)), binaryOperator(hasOperatorName(\"|\")), implicitCastExpr(), "
                 "parenExpr()))" % ", ".join("equals(%d)" % v for v in READ_FLAGS))
SYS_READ_FLAGS = "expr(SysReadPart, unless(hasDescendant(stmt(unless(SysReadPart)))))"
# A Qt device whose open may reach a file: a QFile (QSaveFile and QTemporaryFile among them), or a device the
# compiler knows only as a QIODevice or a QFileDevice. A QBuffer, a socket or a process is not a file.
QT_FILE_OPEN = ('cxxMemberCallExpr(callee(cxxMethodDecl(hasName("open"), unless(hasParameter(0, anyOf(hasType('
                'isInteger()), hasType(pointerType())))), anyOf(ofClass(hasAnyName("::QFile", "::QFileDevice")), '
                'allOf(ofClass(hasName("::QIODevice")), unless(isConst()))))), '
                'thisPointerType(cxxRecordDecl(anyOf(hasAnyName("::QIODevice", "::QFileDevice"), '
                'isSameOrDerivedFrom("::QFile")))), unless(hasArgument(0, QtReadMode)))')

# (kind, what, matcher): the picture readers (kind "picture") and the writers (kind "write") the sites resolve to.
APIS = [
    # Pictures: every way Qt 6.4 decodes one from a file, a device or bytes.
    ("picture", "a QImage, QPixmap or QBitmap made from a file (or XPM data)",
     'cxxConstructExpr(hasDeclaration(cxxConstructorDecl(ofClass(hasAnyName("::QImage", "::QPixmap", "::QBitmap")), '
     'hasParameter(0, parmVarDecl(hasAnyName("fileName", "xpm"))))))'),
    ("picture", "QImage::load / QPixmap::load / QPicture::load", _call("::QImage::load", "::QPixmap::load",
                                                                      "::QPicture::load")),
    ("picture", "a picture decoded from bytes (loadFromData, fromData, QPicture::setData)",
     _call("::QImage::loadFromData", "::QImage::fromData", "::QPixmap::loadFromData", "::QPicture::setData")),
    ("picture", "a picture read from a data stream (operator>>)",
     _fn('hasName("operator>>"), hasParameter(1, hasType(references(cxxRecordDecl(hasAnyName("::QImage", '
         '"::QPixmap", "::QIcon", "::QPicture")))))')),
    ("picture", "a QImageReader", _made("::QImageReader")),
    ("picture", "a picture's format read from its file (QImageReader::imageFormat)",
     _call("::QImageReader::imageFormat", extra=", isStaticStorageClass()")),
    ("picture", "a QMovie made", _made("::QMovie")),
    ("picture", "a QMovie's file, device, cache mode or decoding size set",
     _call("::QMovie::setFileName", "::QMovie::setDevice", "::QMovie::setCacheMode", "::QMovie::setScaledSize")),
    ("picture", "a QIcon read from a file (QIcon(path), QIcon::addFile)",
     'expr(anyOf(%s, %s))' % (_made("::QIcon", ', hasParameter(0, parmVarDecl(hasName("fileName")))'),
                             _call("::QIcon::addFile"))),
    ("picture", "an icon of the icon theme (QIcon::fromTheme, QFileIconProvider::icon)",
     _call("::QIcon::fromTheme", "::QAbstractFileIconProvider::icon", "::QFileIconProvider::icon")),
    ("picture", "an SVG read (QSvgRenderer, QSvgWidget, QGraphicsSvgItem)",
     'expr(anyOf(%s, %s, %s, %s))' % (
         _made("::QSvgRenderer", ', unless(hasParameter(0, hasType(pointsTo(cxxRecordDecl(hasName("::QObject"))))))'),
         _made("::QSvgWidget", ', hasParameter(0, %s)' % QSTRING_REF),
         _made("::QGraphicsSvgItem", ', hasParameter(0, %s)' % QSTRING_REF),
         _call("::QSvgRenderer::load", "::QSvgWidget::load"))),
    ("picture", "a picture another program offers, decoded (QMimeData::imageData, QClipboard::image or pixmap)",
     _call("::QMimeData::imageData", "::QClipboard::image", "::QClipboard::pixmap")),

    # Writes: every call of Qt, the standard library and the system that makes, changes or removes an entry.
    ("write", "QFile::remove", _call("::QFile::remove")),
    ("write", "QFile::rename", _call("::QFile::rename", "::QTemporaryFile::rename")),
    ("write", "QFile::copy", _call("::QFile::copy")),
    ("write", "QFile::link", _call("::QFile::link")),
    ("write", "QFile::moveToTrash", _call("::QFile::moveToTrash")),
    ("write", "QFile::resize (truncates)", _call("::QFile::resize", "::QFileDevice::resize")),
    ("write", "QFile::setPermissions", _call("::QFile::setPermissions", "::QFileDevice::setPermissions")),
    ("write", "a file opened with a mode that may write", QT_FILE_OPEN),
    ("write", "QSaveFile::open", _call("::QSaveFile::open")),
    ("write", "QTemporaryFile::open or createNativeFile", _call("::QTemporaryFile::open",
                                                                 "::QTemporaryFile::createNativeFile")),
    ("write", "a QTemporaryDir made or removed", 'expr(anyOf(%s, %s))' % (_made("::QTemporaryDir", ", unless("
                                                                             "isMoveConstructor())"),
                                                                       _call("::QTemporaryDir::remove"))),
    ("write", "QDir::mkdir / mkpath", _call("::QDir::mkdir", "::QDir::mkpath")),
    ("write", "QDir::rmdir / rmpath / removeRecursively", _call("::QDir::rmdir", "::QDir::rmpath",
                                                                "::QDir::removeRecursively")),
    ("write", "QDir::remove", _call("::QDir::remove")),
    ("write", "QDir::rename", _call("::QDir::rename")),
    ("write", "a picture or document saved to a path (QImage::save, QPixmap::save, QPicture::save)",
     _fn('hasAnyName("::QImage::save", "::QPixmap::save", "::QPicture::save"), hasParameter(0, %s)' % QSTRING_REF)),
    ("write", "a writer given a file name (QImageWriter, QPdfWriter, QTextDocumentWriter, QSvgGenerator)",
     'expr(anyOf(%s, %s, %s, %s))' % (
         _made("::QImageWriter", ", hasParameter(0, %s)" % QSTRING_REF),
         _made("::QPdfWriter", ", hasParameter(0, %s)" % QSTRING_REF),
         _made("::QTextDocumentWriter", ", hasParameter(0, %s)" % QSTRING_REF),
         _call("::QImageWriter::setFileName", "::QTextDocumentWriter::setFileName", "::QSvgGenerator::setFileName"))),
    ("write", "QSettings written (setValue, remove, clear)", _call("::QSettings::setValue", "::QSettings::remove",
                                                                    "::QSettings::clear")),
    ("write", "a lock file taken or removed (QLockFile)", _call("::QLockFile::lock", "::QLockFile::tryLock",
                                                                "::QLockFile::unlock",
                                                                "::QLockFile::removeStaleLockFile")),
    ("write", "a process's output sent to a file", _call("::QProcess::setStandardOutputFile",
                                                          "::QProcess::setStandardErrorFile")),
    ("write", "a local socket's file removed (QLocalServer::removeServer)", _call("::QLocalServer::removeServer")),
    ("write", "std::filesystem writes",
     'expr(anyOf(%s, %s))' % (
         _call(*["::std::filesystem::" + n for n in (
             "remove", "remove_all", "rename", "copy", "copy_file", "copy_symlink", "create_directory",
             "create_directories", "create_directory_symlink", "create_hard_link", "create_symlink", "permissions",
             "resize_file")]),
         _fn('hasName("::std::filesystem::last_write_time"), hasParameter(1, unless(hasType(referenceType())))'))),
    ("write", "a file stream that writes (std::ofstream, std::fstream)",
     'expr(anyOf(%s, %s, %s))' % (
         'cxxConstructExpr(hasDeclaration(cxxConstructorDecl(ofClass(hasAnyName("::std::basic_ofstream", '
         '"::std::basic_fstream")), unless(isDefaultConstructor()), unless(isCopyConstructor()), '
         'unless(isMoveConstructor()))))',
         _call("::std::basic_ofstream::open", "::std::basic_fstream::open"),
         'expr(%s, unless(isExpansionInSystemHeader()))' % _call("::std::basic_filebuf::open"))),
    ("write", "::open / ::openat with flags that may write",
     'expr(anyOf(%s, %s))' % (_fn('hasAnyName("::open", "::open64")', "unless(hasArgument(1, SysReadFlags))"),
                              _fn('hasAnyName("::openat", "::openat64")', "unless(hasArgument(2, SysReadFlags))"))),
    ("write", "fopen / freopen with a mode that may write",
     _fn('hasAnyName("::fopen", "::fopen64", "::freopen", "::freopen64")',
         'optionally(hasArgument(1, ignoringParenImpCasts(stringLiteral().bind("mode"))))')),
    ("write", "a file made (creat, mkstemp, mkdtemp, tmpfile, mkfifo, mknod)",
     _call("::creat", "::creat64", "::mkstemp", "::mkstemp64", "::mkostemp", "::mkostemp64", "::mkstemps",
           "::mkstemps64", "::mkostemps", "::mkostemps64", "::mkdtemp", "::tmpfile", "::tmpfile64", "::mkfifo",
           "::mkfifoat", "::mknod", "::mknodat")),
    ("write", "an entry removed (::unlink, ::remove, ::rmdir)", _call("::unlink", "::unlinkat", "::remove", "::rmdir")),
    ("write", "an entry renamed (::rename)", _call("::rename", "::renameat", "::renameat2")),
    ("write", "a link made (::link, ::symlink)", _call("::link", "::linkat", "::symlink", "::symlinkat")),
    ("write", "a folder made (::mkdir)", _call("::mkdir", "::mkdirat")),
    ("write", "permissions, owner or times changed by name (::chmod, ::chown, ::utimensat)",
     _call("::chmod", "::fchmodat", "::lchmod", "::chown", "::lchown", "::fchownat", "::utime", "::utimes",
           "::lutimes", "::futimesat", "::utimensat")),
    ("write", "a file truncated by name (::truncate)", _call("::truncate", "::truncate64")),
]
# Where a writer of src/platform/ asks the write gate's judgement.
ASKS = 'callExpr(callee(functionDecl(hasName("::ktr::platform::writeAllowed"))))'
# How long one source may take to list or to read, however loaded the machine.
TIMEOUT = 600
# How deep a call of the toolkit or the standard library is followed to the reader or writer it reaches (the
# chain of std::make_shared to the placement new is eight).
DEPTH = 10


def query_script():
    lines = ["set output diag", "set bind-root false", "let QtReadPart " + QT_READ_PART, "let QtReadMode " +
             QT_READ_MODE, "let SysReadPart " + SYS_READ_PART, "let SysReadFlags " + SYS_READ_FLAGS,
             "let ResourcePart " + RESOURCE_PART, "let ResourceArg " + RESOURCE_ARG]
    # A picture's first argument is looked at: the program's own resource is no site.
    resource = ("optionally(anyOf(callExpr(hasArgument(0, ResourceArg)), cxxConstructExpr(hasArgument(0, "
                "ResourceArg))))")
    lines.append("let L0 expr(anyOf(%s))" % ", ".join(
        'expr(%s%s).bind("%s|%s")' % (m, ", " + resource if k == "picture" else "", k, w) for k, w, m in APIS))
    for i in range(1, DEPTH + 1):
        x = "L%d" % (i - 1)
        lines.append("let L%d expr(anyOf(%s, callExpr(callee(functionDecl(isExpansionInSystemHeader(), "
                     "hasDescendant(%s)))), cxxConstructExpr(hasDeclaration(cxxConstructorDecl("
                     "isExpansionInSystemHeader(), hasDescendant(%s))))))" % (i, x, x, x))
    lines.append('match expr(unless(isExpansionInSystemHeader()), eachOf(L%d, %s.bind("asks|writeAllowed")))'
                 '.bind("site")' % (DEPTH, ASKS))
    return "\n".join(lines) + "\n"


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"^%s:[A-Z]+=(.*)$" % re.escape(key), line.rstrip("\n"))
                if m:
                    return m.group(1)
    except OSError:
        pass
    return ""


def below(path, folder):
    """path relative to folder when it lies below it, else None."""
    rel = os.path.relpath(path, folder)
    return None if rel == ".." or rel.startswith("../") else rel


# The options that decide what the compiler sees; the rest of g++'s command (warnings, debug, output, its own
# dependency files, sanitizers) is left out, and clang is told to warn of nothing.
KEPT_WITH_VALUE = ("-I", "-isystem", "-iquote", "-idirafter", "-include", "-D", "-U")
KEPT = re.compile(r"^(-std=|-pthread$|-f(no-)?(exceptions|rtti|signed-char|unsigned-char|char8_t)$|-m(32|64)$|-O)")


def clang_args(words, directory, build_root, root):
    """The options of a compile command (run in directory) that clang needs, its folders of the checkout the build
    was made from (build_root) moved to the checkout at root; the build's own folders stay where they are."""
    def moved(path):
        absolute = os.path.normpath(os.path.join(directory, path))
        rel = below(absolute, build_root) if build_root else None
        if rel is None or below(absolute, directory) is not None:
            return absolute
        return os.path.join(root, rel)

    args = []
    i = 1
    while i < len(words):
        w = words[i]
        flag = next((f for f in KEPT_WITH_VALUE if w == f or w.startswith(f)), None)
        if flag:
            value = words[i + 1] if w == flag and i + 1 < len(words) else w[len(flag):]
            i += 2 if w == flag else 1
            args += [flag, value if flag in ("-D", "-U") else moved(value)]
            continue
        if KEPT.match(w):
            args.append(w)
        i += 1
    return args + ["-w"]


class Digests:
    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                with open(path, "rb") as f:
                    self.known[path] = hashlib.sha1(f.read()).hexdigest()
            except OSError:
                self.known[path] = "-"
        return self.known[path]


def listed_files(rule, directory):
    text = rule.replace("\\\n", " ")
    colon = text.find(": ")
    files, word, i = [], "", colon + 2 if colon >= 0 else 0
    while i <= len(text):
        c = text[i] if i < len(text) else " "
        if c == "\\" and i + 1 < len(text) and text[i + 1] == " ":
            word += " "
            i += 1
        elif c.isspace():
            if word:
                files.append(os.path.normpath(os.path.join(directory, word)))
            word = ""
        else:
            word += c
        i += 1
    return files


LOCATION = re.compile(r'^(.+?):(\d+):(\d+): note: "([^"]+)" binds here$')
ERROR = re.compile(r"^(.+?):(\d+):(\d+): (?:fatal )?error: (.*)$|^(?:fatal )?error: (.*)$")


def text_at(path, line, col):
    """The rest of a line from a place the compiler names (its columns count bytes), or None."""
    try:
        with open(path, "rb") as f:
            return f.read().split(b"\n")[line - 1][col - 1:].decode("utf-8", "replace")
    except (OSError, IndexError):
        return None


def read_mode(path, line, col):
    """The characters of the string literal at that place, or None when no plain literal stands there."""
    m = re.match(r'(?:u8)?"((?:[^"\\\n]|\\.)*)"', text_at(path, line, col) or "")
    return m.group(1) if m else None


def is_resource(path, line, col):
    """Whether the literal at that place names one of the program's own resources (":/...", "qrc:/...")."""
    text = text_at(path, line, col)
    return text is not None and re.match(r'(?:QStringLiteral\s*\(\s*)?(?:u8|u|U|L)?"(?::|qrc:)/', text) is not None


def parse_output(out, root):
    sites = []
    for block in re.split(r"^Match #\d+:$", out, flags=re.M)[1:]:
        binds = {}
        for line in block.split("\n"):
            m = LOCATION.match(line)
            if m:
                binds.setdefault(m.group(4), (os.path.normpath(m.group(1)), int(m.group(2)), int(m.group(3))))
        site = binds.pop("site", None)
        mode = binds.pop("mode", None)
        resource = binds.pop("resource", None)
        if not site or not binds:
            continue
        rel = below(site[0], root)
        if rel is None:
            continue
        for name in binds:
            kind, _, what = name.partition("|")
            if kind == "picture" and resource is not None and is_resource(*resource):
                continue
            if what.startswith("fopen") and mode is not None:
                chars = read_mode(*mode)
                if chars is not None and not set(chars) & set("wa+"):
                    continue
            sites.append([rel, site[1], site[2], kind, what])
    return sites


def run_one(job):
    """Parses one source: the files the compiler opens for it, and its sites. Returns (deps, sites, problem)."""
    root, rel, args, script, header = job
    path = os.path.join(root, rel)
    # A header alone is parsed as a source (the tools make no command of a header job).
    lang = ["-xc++"] if header else []
    try:
        listing = subprocess.run(["clang++"] + args + lang + ["-M", "-MG", path], capture_output=True, text=True,
                                 timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, [], "%s: clang++ did not list the files it opens within %d s" % (rel, TIMEOUT)
    if listing.returncode != 0:
        return None, [], "%s: clang++ could not list the files it opens: %s" % (
            rel, (listing.stderr.strip().split("\n") or [""])[0])
    deps = listed_files(listing.stdout, os.path.dirname(path))
    try:
        query = subprocess.run(["clang-query", "-f", script, path, "--"] + args + lang, capture_output=True, text=True,
                               timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, [], "%s: clang-query did not read it within %d s" % (rel, TIMEOUT)
    errors = [line for line in (query.stderr + "\n" + query.stdout).split("\n") if ERROR.match(line)]
    if query.returncode != 0 or errors:
        why = errors[0] if errors else "clang-query exited with %d: %s" % (
            query.returncode, (query.stdout + query.stderr).strip()[:200])
        return None, [], "%s: the compiler cannot parse it: %s" % (rel, why)
    # Its closing count says the query ran to the end; without it nothing it printed is taken for all there is.
    if not re.search(r"^\d+ match(es)?\.$", query.stdout, re.M):
        return None, [], "%s: clang-query ended without its count of matches" % rel
    return deps, parse_output(query.stdout, root), None


def sites(root, build, jobs=None):
    """Every site of src/ in the checkout at root, and the problems that kept a source from being checked."""
    root = os.path.abspath(root)
    build = os.path.abspath(build)
    for tool in ("clang-query", "clang++"):
        if not shutil.which(tool):
            return [], ["no %s on PATH: scripts/deps.sh installs it (clang-tools, clang)" % tool]
    try:
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        return [], ["%s: no compile commands to read: %s" % (build, e)]
    build_root = cache_value(build, "CMAKE_HOME_DIRECTORY") or root
    commands = {}
    for e in entries:
        directory = e.get("directory", build)
        path = os.path.normpath(os.path.join(directory, e["file"]))
        rel = below(path, build_root)
        if rel is None or below(path, directory) is not None or not rel.startswith("src/") or rel in commands:
            continue
        words = shlex.split(e["command"]) if "command" in e else e.get("arguments", [])
        commands[rel] = clang_args(words, directory, build_root, root)

    script = query_script()
    version = hashlib.sha1((script + open(__file__, encoding="utf-8").read()).encode()).hexdigest()[:16]
    store = os.path.join(build, "rulesast")
    os.makedirs(store, exist_ok=True)
    # What an older reading of the sources kept (other matchers) is of no use any more.
    for name in os.listdir(store):
        if name.endswith(".json") and not name.startswith(version):
            try:
                os.remove(os.path.join(store, name))
            except OSError:
                pass
    script_path = os.path.join(store, "%s-query.txt" % version)
    if not os.path.exists(script_path):
        with open(script_path + ".tmp%d" % os.getpid(), "w", encoding="utf-8") as f:
            f.write(script)
        os.replace(script_path + ".tmp%d" % os.getpid(), script_path)

    sources, headers = [], []
    for dirpath, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            rel = os.path.relpath(os.path.join(dirpath, name), root)
            if name.endswith((".cpp", ".c")):
                sources.append(rel)
            elif name.endswith(".h"):
                headers.append(rel)

    problems = []
    digests = Digests()

    def command_for(rel):
        if rel in commands:
            return commands[rel]
        folder = os.path.dirname(rel)
        sibling = next((r for r in sorted(commands) if os.path.dirname(r) == folder), None)
        return commands[sibling] if sibling else None

    def key_of(rel, args, header):
        text = open(os.path.join(root, rel), "rb").read()
        args_key = " ".join(a.replace(root, "<root>") for a in args)
        return version + "-" + hashlib.sha1(b"\0".join([rel.encode(), args_key.encode(), b"h" if header else b"s",
                                                      text])).hexdigest()

    def cached(key):
        try:
            with open(os.path.join(store, key + ".json"), encoding="utf-8") as f:
                entry = json.load(f)
        except (OSError, ValueError):
            return None
        for dep, digest in entry["deps"].items():
            path = os.path.join(root, dep[2:]) if dep.startswith("@/") else dep
            if digests.of(path) != digest:
                return None
        return entry

    def keep(key, deps, found):
        named = {}
        for dep in deps:
            rel = below(dep, root)
            named["@/" + rel if rel is not None else dep] = digests.of(dep)
        tmp = os.path.join(store, "%s.json.tmp%d" % (key, os.getpid()))
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"deps": named, "sites": found}, f)
        os.replace(tmp, os.path.join(store, key + ".json"))

    found, reached = [], set()

    def check(rels, header):
        todo = []
        for rel in rels:
            args = command_for(rel)
            if args is None:
                problems.append("%s: no compile command for it or a source beside it in %s" % (rel, build))
                continue
            key = key_of(rel, args, header)
            entry = cached(key)
            if entry is not None:
                found.extend(entry["sites"])
                reached.update(d[2:] for d in entry["deps"] if d.startswith("@/"))
            else:
                todo.append((key, (root, rel, args, script_path, header)))
        workers = jobs or int(os.environ.get("KTR_RULES_JOBS", "0")) or os.cpu_count() or 2
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for (key, job), (deps, got, problem) in zip(todo, pool.map(lambda kj: run_one(kj[1]), todo)):
                if problem:
                    problems.append(problem)
                    continue
                keep(key, deps, got)
                found.extend(got)
                reached.update(r for r in (below(d, root) for d in deps) if r is not None)

    check(sources, False)
    check([h for h in headers if h not in reached], True)
    unique = sorted({tuple(s) for s in found})
    return [Site(*s) for s in unique], sorted(problems)


if __name__ == "__main__":
    repo = sys.argv[1] if len(sys.argv) > 1 else "."
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(repo, "build")
    got, trouble = sites(repo, out)
    for s in got:
        print("%s:%d:%d: %s: %s" % s)
    for p in trouble:
        print(p)


def compare_with_list(found_sites, kind, gate, allowed, list_name, check_listed=None):
    """Prints every file outside the gate whose sites of `kind` are more than list_name allows it (each site), or
    fewer (the count: an allowance left over would let a new site in unseen). check_listed(name) is asked of each
    listed file first."""
    per_file = {}
    for s in found_sites:
        if s.kind == kind and s.file not in gate:
            per_file.setdefault(s.file, []).append(s)
    for name in sorted(set(per_file) | set(allowed)):
        found = per_file.get(name, [])
        if name in allowed and check_listed:
            check_listed(name)
        if len(found) == allowed.get(name, 0):
            continue
        if len(found) > allowed.get(name, 0):
            for s in found:
                print("%s:%d:%d: %s" % (s.file, s.line, s.col, s.what))
        if name in allowed:
            print("%s: %d sites, %s allows %d" % (name, len(found), list_name, allowed[name]))
