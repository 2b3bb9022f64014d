#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <utility>

// The layers of the source folders: a folder includes only what its row allows (and itself). The table is the
// one the architecture notes give; a folder added under src/ must be given its row here.
namespace {

QHash<QString, QSet<QString>> layerTable()
{
    const QSet<QString> base{QStringLiteral("platform"), QStringLiteral("ui"), QStringLiteral("icons"),
                             QStringLiteral("model")};
    QSet<QString> layer3 = base;
    layer3 += {QStringLiteral("panel"), QStringLiteral("lock"), QStringLiteral("backup"), QStringLiteral("account"),
               QStringLiteral("recorder")};
    QSet<QString> layer4 = layer3;
    layer4 += {QStringLiteral("settings"), QStringLiteral("market"), QStringLiteral("support")};
    QSet<QString> layer5 = layer4;
    layer5 += QStringLiteral("preview");
    QSet<QString> layer6 = layer5;
    layer6 += QStringLiteral("mainwindow");

    const QSet<QString> subsystem{QStringLiteral("ui"), QStringLiteral("icons"), QStringLiteral("model"),
                                  QStringLiteral("platform")};
    // Layer 4 may use layers 0-2 and the panel; of the layer-3 subsystems only those named for it.
    QSet<QString> lower4 = base;
    lower4 += QStringLiteral("panel");
    QHash<QString, QSet<QString>> t;
    t.insert(QStringLiteral("platform"), {});
    t.insert(QStringLiteral("ui"), {QStringLiteral("platform")});
    t.insert(QStringLiteral("icons"), {QStringLiteral("ui"), QStringLiteral("platform")});
    t.insert(QStringLiteral("model"), {QStringLiteral("ui"), QStringLiteral("platform")});
    t.insert(QStringLiteral("panel"), {QStringLiteral("ui"), QStringLiteral("icons"), QStringLiteral("model")});
    for (const char* f : {"lock", "backup", "account", "recorder"})
        t.insert(QString::fromLatin1(f), subsystem);
    t.insert(QStringLiteral("settings"),
             lower4 + QSet<QString>{QStringLiteral("lock"), QStringLiteral("backup"), QStringLiteral("recorder")});
    t.insert(QStringLiteral("market"), lower4 + QSet<QString>{QStringLiteral("account")});
    t.insert(QStringLiteral("support"), lower4 + QSet<QString>{QStringLiteral("account")});
    t.insert(QStringLiteral("preview"), layer4);
    t.insert(QStringLiteral("mainwindow"), layer5);
    t.insert(QStringLiteral("app"), layer6);
    t.insert(QStringLiteral("resources"), {});
    return t;
}

// The folder of src/ an include names, read as the compiler finds the file: a quoted one next to the including
// file first (so "../mainwindow/mainwindow.h" counts as mainwindow/), then below src/, the one include folder
// of the program's libraries (an angled one only there). A link is followed to its file. Empty for a file
// outside src/ (Qt's, the system's, a generated one).
QString includedFolder(const QDir& src, const QString& includingFile, const QString& name, bool quoted)
{
    QStringList candidates;
    if (quoted)
        candidates << QFileInfo(includingFile).absolutePath() + QLatin1Char('/') + name;
    candidates << src.absolutePath() + QLatin1Char('/') + name;
    QString resolved;
    for (const QString& c : std::as_const(candidates)) {
        const QFileInfo info(c);
        if (info.exists()) {
            resolved = info.canonicalFilePath();
            break;
        }
    }
    if (resolved.isEmpty()) {
        // Not there (a breach planted in a test's own small tree): where the name leads all the same, next to
        // the including file when it climbs out of its folder, else below src/.
        const QString lexical =
            QDir::cleanPath(quoted && name.startsWith(QLatin1String("../")) ? candidates.first() : candidates.last());
        resolved = lexical;
    }
    const QString root = src.canonicalPath().isEmpty() ? src.absolutePath() : src.canonicalPath();
    QString rel = QDir(root).relativeFilePath(resolved);
    if (rel.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(rel)) {
        rel = src.relativeFilePath(resolved);
        if (rel.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(rel))
            return QString();
    }
    const int slash = rel.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

// Every include of a source folder that the table does not allow, as "src/<folder>/<file>:<line>: ...", and
// every folder the table has no row for.
QStringList layerViolations(const QString& srcDir)
{
    const QHash<QString, QSet<QString>> table = layerTable();
    const QDir src(srcDir);
    const QStringList folders = src.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    const QSet<QString> known(folders.cbegin(), folders.cend());
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]*)[\">]"));
    QStringList out;
    for (const QString& folder : folders) {
        if (!table.contains(folder)) {
            out.append(QStringLiteral("src/%1: a folder the layer table has no row for").arg(folder));
            continue;
        }
        const QSet<QString>& allowed = table.value(folder);
        QDirIterator it(srcDir + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        for (const QString& file : std::as_const(files)) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                out.append(QStringLiteral("%1: unreadable").arg(file));
                continue;
            }
            const QString rel = QStringLiteral("src/") + src.relativeFilePath(file);
            int line = 0;
            while (!f.atEnd()) {
                const QString text = QString::fromUtf8(f.readLine());
                ++line;
                const QRegularExpressionMatch m = include.match(text);
                if (!m.hasMatch())
                    continue;
                const QString name = m.captured(2);
                const QString target = includedFolder(src, file, name, m.captured(1) == QLatin1String("\""));
                if (target.isEmpty() || target == folder || !known.contains(target) || allowed.contains(target))
                    continue;
                out.append(QStringLiteral("%1:%2: %3/ may not include %4").arg(rel).arg(line).arg(folder, name));
            }
        }
    }
    return out;
}

// Every include of an X11, xcb, OpenSSL, FFmpeg or libarchive header outside src/platform/, in the program's
// sources, the tests, the benches and the tools, as "<path>:<line>: includes <header> outside src/platform/".
// Only a real include counts: the line's own directive, not a mention in a comment or a string, and not a
// header of our own whose name merely starts like one of theirs.
QStringList systemHeaderViolations(const QString& projectDir)
{
    static const QRegularExpression include(QStringLiteral(
        "^\\s*#\\s*include\\s*[<\"]((?:X11|xcb|openssl|libav[a-z]*)/[^>\"]*|archive(?:_entry)?\\.h)[>\"]"));
    const QDir project(projectDir);
    QStringList out;
    for (const char* top : {"src", "tests", "bench", "tools"}) {
        QDirIterator it(
            projectDir + QLatin1Char('/') + QLatin1String(top),
            {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.c"), QStringLiteral("*.hpp")},
            QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        for (const QString& file : std::as_const(files)) {
            const QString rel = project.relativeFilePath(file);
            if (rel.startsWith(QLatin1String("src/platform/")))
                continue;
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
                out.append(QStringLiteral("%1: unreadable").arg(rel));
                continue;
            }
            int line = 0;
            while (!f.atEnd()) {
                const QString text = QString::fromUtf8(f.readLine());
                ++line;
                const QRegularExpressionMatch m = include.match(text);
                if (m.hasMatch())
                    out.append(QStringLiteral("%1:%2: includes %3 outside src/platform/")
                                   .arg(rel)
                                   .arg(line)
                                   .arg(m.captured(1)));
            }
        }
    }
    return out;
}

// ---- what the compiler opened ----------------------------------------------------------------------------

// The folders each folder reaches: those its row names, and theirs in turn. The compiler's record of a source
// holds every file opened on the way, so a panel/ source opens platform/ headers through ui/ ones; a folder none
// of the chain names is out of reach.
QHash<QString, QSet<QString>> reachTable()
{
    const QHash<QString, QSet<QString>> rows = layerTable();
    QHash<QString, QSet<QString>> reach;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        QSet<QString> seen;
        QStringList todo(it.value().cbegin(), it.value().cend());
        while (!todo.isEmpty()) {
            const QString folder = todo.takeLast();
            if (seen.contains(folder))
                continue;
            seen.insert(folder);
            for (const QString& next : rows.value(folder))
                todo.append(next);
        }
        reach.insert(it.key(), seen);
    }
    return reach;
}

// The path of `file` below `folder` ("src/ui/theme.h"), empty when it is not below it. Both are absolute.
QString pathBelow(const QString& file, const QString& folder)
{
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(file);
    return clean.startsWith(base) ? clean.mid(base.size()) : QString();
}

// What is wrong with the files the compiler opened for one source of the checkout (its path there, such as
// "src/ui/theme.cpp"): a header of src/ in a folder the source's folder does not reach, a file of the checkout
// outside src/ (a test's header), an X11, xcb, OpenSSL, FFmpeg or libarchive header outside src/platform/. The
// paths are absolute: below `root` the checkout's files, below `build` the build's own (generated ones), elsewhere
// Qt's and the system's. Of a folder out of reach only the first file opened is named: the one the source's own
// chain took in, the rest came with it.
QStringList judgeOpened(const QString& source, const QStringList& opened, const QString& root, const QString& build)
{
    static const QHash<QString, QSet<QString>> reach = reachTable();
    static const QRegularExpression systemHeader(
        QStringLiteral("/(?:X11|xcb|openssl|libav[a-z]*|libsw[a-z]*)/[^/]|/archive(?:_entry)?\\.h$"));
    const QString folder =
        source.startsWith(QLatin1String("src/")) ? source.section(QLatin1Char('/'), 1, 1) : QString();
    QStringList out;
    QSet<QString> told;
    for (const QString& file : opened) {
        if (!pathBelow(file, build).isEmpty())
            continue;
        const QString rel = pathBelow(file, root);
        if (rel.isEmpty()) {
            if (folder != QLatin1String("platform") && systemHeader.match(file).hasMatch())
                out.append(QStringLiteral("%1: opens %2 outside src/platform/").arg(source, file));
            continue;
        }
        if (folder.isEmpty() || !reach.contains(folder))
            continue; // a test's, a bench's or a tool's own files; a folder without a row the #include lines tell
        if (!rel.startsWith(QLatin1String("src/"))) {
            out.append(QStringLiteral("%1: opens %2, a file of the checkout outside src/").arg(source, rel));
            continue;
        }
        if (rel.count(QLatin1Char('/')) < 2)
            continue;
        const QString target = rel.section(QLatin1Char('/'), 1, 1);
        if (target == folder || !reach.contains(target) || reach.value(folder).contains(target) ||
            told.contains(target))
            continue;
        told.insert(target);
        out.append(QStringLiteral("%1: opens %2: %3/ does not reach %4/").arg(source, rel, folder, target));
    }
    return out;
}

// The words of a command as the shell splits it (the build's commands carry quoted and escaped definitions).
QStringList shellWords(const QString& command)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        if (quote == QLatin1Char('\'')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('\\') && i + 1 < command.size() &&
                   (quote.isNull() || QStringLiteral("\"\\$`").contains(command.at(i + 1)))) {
            word += command.at(++i);
            inWord = true;
        } else if (quote == QLatin1Char('"')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

// One source the build compiles: its command (the folder it runs in and its words) and the object it makes.
struct CompiledSource
{
    QString file; // absolute, as the build names it
    QString directory;
    QStringList words;
    QString object; // absolute
};

QString absoluteIn(const QString& folder, const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : folder + QLatin1Char('/') + path);
}

// A value of the build's cache ("CMAKE_HOME_DIRECTORY"), empty when it has none.
QString cacheValue(const QString& build, const QString& key)
{
    QFile cache(build + QStringLiteral("/CMakeCache.txt"));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QRegularExpression line(QStringLiteral("^%1:[A-Z]+=(.*)$").arg(QRegularExpression::escape(key)));
    while (!cache.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(cache.readLine()).trimmed());
        if (m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

// error: log text (English)
QList<CompiledSource> compileCommands(const QString& build, QString* error)
{
    QFile file(build + QStringLiteral("/compile_commands.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: no compile_commands.json").arg(build);
        return {};
    }
    QList<CompiledSource> out;
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        CompiledSource c;
        c.directory = entry.value(QLatin1String("directory")).toString();
        c.file = absoluteIn(c.directory, entry.value(QLatin1String("file")).toString());
        c.words = shellWords(entry.value(QLatin1String("command")).toString());
        const qsizetype o = c.words.indexOf(QStringLiteral("-o"));
        if (o >= 0 && o + 1 < c.words.size())
            c.object = absoluteIn(c.directory, c.words.at(o + 1));
        out.append(c);
    }
    if (out.isEmpty())
        *error = QStringLiteral("%1: compile_commands.json names no source").arg(build);
    return out;
}

// The files the compiler opened for each object, as the build recorded them (ninja -t deps), made absolute.
// error: log text (English)
QHash<QString, QStringList> dependencyRecords(const QString& build, const QString& ninja, QString* error)
{
    QProcess process;
    process.start(ninja, {QStringLiteral("-C"), build, QStringLiteral("-t"), QStringLiteral("deps")});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 -C %2 -t deps failed: %3")
                     .arg(ninja, build, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return {};
    }
    QHash<QString, QStringList> records;
    QStringList* current = nullptr;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("    "))) {
            if (current)
                current->append(absoluteIn(build, line.trimmed()));
        } else if (const qsizetype mark = line.indexOf(QLatin1String(": #deps ")); mark > 0) {
            current = &records[absoluteIn(build, line.left(mark))];
        }
    }
    return records;
}

// The files the compiler opens for a source in the checkout at `root`, listed by the preprocessor (-M, with -MG
// so a header that is not there is listed rather than an error): the build's command for it, without its output
// and dependency-file options, its include folders of the build's checkout (`buildRoot`) moved to `root`.
QProcess* startListing(const CompiledSource& c, const QString& buildRoot, const QString& root, const QString& build)
{
    const auto moved = [&](const QString& path) {
        const QString abs = absoluteIn(c.directory, path);
        const QString rel = pathBelow(abs, buildRoot);
        return rel.isEmpty() || !pathBelow(abs, build).isEmpty() ? path : root + QLatin1Char('/') + rel;
    };
    static const QStringList pathFlags{QStringLiteral("-I"), QStringLiteral("-isystem"), QStringLiteral("-iquote"),
                                       QStringLiteral("-idirafter")};
    QStringList args;
    for (qsizetype i = 1; i < c.words.size(); ++i) {
        const QString& w = c.words.at(i);
        if (w == QLatin1String("-o") || w == QLatin1String("-MF") || w == QLatin1String("-MT") ||
            w == QLatin1String("-MQ")) {
            ++i;
            continue;
        }
        if (w == QLatin1String("-c") || w == QLatin1String("-MD") || w == QLatin1String("-MMD") ||
            absoluteIn(c.directory, w) == c.file)
            continue;
        if (pathFlags.contains(w) && i + 1 < c.words.size()) {
            args << w << moved(c.words.at(++i));
            continue;
        }
        QString flagged = w;
        for (const QString& flag : pathFlags) {
            if (w.startsWith(flag) && w.size() > flag.size()) {
                flagged = flag + moved(w.mid(flag.size()));
                break;
            }
        }
        args << flagged;
    }
    args << QStringLiteral("-M") << QStringLiteral("-MG") << root + QLatin1Char('/') + pathBelow(c.file, buildRoot);
    auto* process = new QProcess;
    process->setWorkingDirectory(c.directory);
    process->start(c.words.value(0), args);
    return process;
}

// The dependency rule the preprocessor printed, as absolute paths (the target before the colon left out).
QStringList listedFiles(const QByteArray& rule, const QString& directory)
{
    QString text = QString::fromUtf8(rule);
    text.replace(QLatin1String("\\\n"), QLatin1String(" "));
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    QStringList files;
    QString word;
    for (qsizetype i = colon < 0 ? 0 : colon + 2; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar(QLatin1Char(' '));
        if (c == QLatin1Char('\\') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char(' ')) {
            word += QLatin1Char(' ');
            ++i;
        } else if (c.isSpace()) {
            if (!word.isEmpty())
                files.append(absoluteIn(directory, word));
            word.clear();
        } else {
            word += c;
        }
    }
    return files;
}

// Every breach of the layers in what the compiler opens for the sources of the checkout at `root`, read from
// the build in `build` (its compile commands and its dependency records): each source of src/ needs a record,
// and a record is taken as it stands only while every file it names below the build's own checkout is unchanged
// in `root` (the same bytes, not written after the object was); a source whose record is stale is listed again
// by the preprocessor, from `root`. The sources of the tests, the benches and the tools are judged where the build
// recorded them, for the system's headers only.
QStringList compiledIncludeViolations(const QString& root, const QString& build)
{
    const QString buildRoot = cacheValue(build, QStringLiteral("CMAKE_HOME_DIRECTORY"));
    if (buildRoot.isEmpty())
        return {QStringLiteral("%1: no CMakeCache.txt naming the checkout it builds").arg(build)};
    const QString generator = cacheValue(build, QStringLiteral("CMAKE_GENERATOR"));
    if (generator != QLatin1String("Ninja"))
        return {QStringLiteral("%1: a build of '%2' keeps no dependency records this check reads (Ninja's does)")
                    .arg(build, generator)};
    QString error;
    const QList<CompiledSource> commands = compileCommands(build, &error);
    if (!error.isEmpty())
        return {error};
    const QHash<QString, QStringList> records =
        dependencyRecords(build, cacheValue(build, QStringLiteral("CMAKE_MAKE_PROGRAM")), &error);
    if (!error.isEmpty())
        return {error};

    // Whether a file of the build's checkout reads the same in `root` and was not written after `since`.
    QHash<QString, QDateTime> written;
    QHash<QString, bool> same;
    const bool elsewhere = QDir::cleanPath(root) != QDir::cleanPath(buildRoot);
    const auto unchanged = [&](const QString& rel, const QDateTime& since) {
        const QString there = buildRoot + QLatin1Char('/') + rel;
        if (!written.contains(rel))
            written.insert(rel, QFileInfo(there).lastModified());
        const QDateTime w = written.value(rel);
        if (!w.isValid() || w > since)
            return false;
        if (!elsewhere)
            return true;
        if (!same.contains(rel)) {
            QFile a(there), b(root + QLatin1Char('/') + rel);
            same.insert(rel, a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll());
        }
        return same.value(rel);
    };

    QStringList out;
    QSet<QString> compiled;
    QList<const CompiledSource*> stale;
    for (const CompiledSource& c : commands) {
        const QString rel = pathBelow(c.file, buildRoot);
        if (rel.isEmpty() || !pathBelow(c.file, build).isEmpty() || !QFileInfo::exists(root + QLatin1Char('/') + rel))
            continue;
        compiled.insert(rel);
        const auto record = records.constFind(c.object);
        if (record == records.cend()) {
            if (rel.startsWith(QLatin1String("src/")))
                out.append(QStringLiteral("%1: no dependency record in %2: is it built?").arg(rel, build));
            continue;
        }
        const QDateTime made = QFileInfo(c.object).lastModified();
        bool current = made.isValid();
        for (const QString& file : record.value()) {
            const QString fileRel = pathBelow(file, buildRoot);
            if (current && !fileRel.isEmpty() && pathBelow(file, build).isEmpty())
                current = unchanged(fileRel, made);
        }
        if (current)
            out += judgeOpened(rel, record.value(), buildRoot, build);
        else
            stale.append(&c);
    }

    // The stale ones, a few at a time.
    const int parallel = std::max(2, QThread::idealThreadCount());
    for (qsizetype first = 0; first < stale.size(); first += parallel) {
        QList<std::pair<const CompiledSource*, QProcess*>> running;
        for (qsizetype i = first; i < std::min(stale.size(), first + parallel); ++i)
            running.append({stale.at(i), startListing(*stale.at(i), buildRoot, root, build)});
        for (const auto& [c, process] : running) {
            const QString rel = pathBelow(c->file, buildRoot);
            if (!process->waitForFinished(120000) || process->exitStatus() != QProcess::NormalExit ||
                process->exitCode() != 0) {
                out.append(
                    QStringLiteral("%1: the preprocessor could not list the files it opens: %2")
                        .arg(rel,
                             QString::fromLocal8Bit(process->readAllStandardError()).section(QLatin1Char('\n'), 0, 0)));
            } else {
                out += judgeOpened(rel, listedFiles(process->readAllStandardOutput(), c->directory), root, build);
            }
            delete process;
        }
    }

    // A source of src/ the build does not compile at all.
    QDirIterator it(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.c")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = pathBelow(it.next(), root);
        if (!compiled.contains(rel))
            out.append(QStringLiteral("%1: no dependency record in %2: the build does not compile it").arg(rel, build));
    }
    out.sort();
    out.removeDuplicates();
    return out;
}

void writeSource(const QString& root, const QString& rel, const QByteArray& text)
{
    const QString path = root + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    // The #include lines of the program's own sources keep to the table (those of KTR_LAYERS_SRC when set: the
    // rules' checker reads the checkout it is given, which need not be the one this test was built from).
    void sourcesKeepTheLayers()
    {
        const QStringList violations =
            layerViolations(qEnvironmentVariable("KTR_LAYERS_SRC", QStringLiteral(KTR_SOURCE_DIR)));
        QVERIFY2(violations.isEmpty(), qPrintable(QLatin1Char('\n') + violations.join(QLatin1Char('\n'))));
    }

    // And so does every file the compiler opens for them, whatever spelled its name (a macro, a fragment of
    // another extension, a path that climbs out of src/): read from the build (KTR_LAYERS_BUILD when set).
    void compiledSourcesKeepTheLayers()
    {
        const QString src = qEnvironmentVariable("KTR_LAYERS_SRC", QStringLiteral(KTR_SOURCE_DIR));
        const QString build = qEnvironmentVariable("KTR_LAYERS_BUILD", QStringLiteral(KTR_BUILD_DIR));
        const QStringList violations = compiledIncludeViolations(QDir::cleanPath(src + QStringLiteral("/..")), build);
        QVERIFY2(violations.isEmpty(), qPrintable(QLatin1Char('\n') + violations.join(QLatin1Char('\n'))));
    }

    // What the compiler opened for a source, judged: a folder in reach (also through another's row) and the
    // build's and the system's files pass; a folder out of reach, a file of the checkout outside src/ and the
    // system's display, crypto, video and archive headers outside src/platform/ do not.
    void checkerJudgesWhatTheCompilerOpened_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("opened");   // below /co (the checkout) or /co/build, else the system's
        QTest::addColumn<QString>("expected"); // empty: allowed
        QTest::newRow("its own folder") << "src/ui/a.cpp"
                                        << "/co/src/ui/b.h" << QString();
        QTest::newRow("a folder its row names") << "src/panel/a.cpp"
                                                << "/co/src/ui/theme.h" << QString();
        QTest::newRow("a folder reached through another's row") << "src/panel/a.cpp"
                                                                << "/co/src/platform/clock.h" << QString();
        QTest::newRow("a higher layer") << "src/ui/a.cpp"
                                        << "/co/src/mainwindow/mainwindow.h"
                                        << "src/ui/a.cpp: opens src/mainwindow/mainwindow.h: ui/ does not reach "
                                           "mainwindow/";
        QTest::newRow("a subsystem beside it") << "src/market/a.cpp"
                                               << "/co/src/backup/b.h"
                                               << "src/market/a.cpp: opens src/backup/b.h: market/ does not reach "
                                                  "backup/";
        QTest::newRow("the subsystem its row names") << "src/market/a.cpp"
                                                     << "/co/src/account/s.h" << QString();
        QTest::newRow("a fragment of another extension")
            << "src/model/a.cpp"
            << "/co/src/panel/parts.inc"
            << "src/model/a.cpp: opens src/panel/parts.inc: model/ does not reach panel/";
        QTest::newRow("a fragment of its own folder") << "src/model/a.cpp"
                                                      << "/co/src/model/parts.ipp" << QString();
        QTest::newRow("a test's header") << "src/ui/a.cpp"
                                         << "/co/tests/support/manualclock.h"
                                         << "src/ui/a.cpp: opens tests/support/manualclock.h, a file of the "
                                            "checkout outside src/";
        QTest::newRow("a generated file of the build") << "src/ui/a.cpp"
                                                       << "/co/build/src/ui/ktr_ui_autogen/include/a.moc" << QString();
        QTest::newRow("Qt's header") << "src/ui/a.cpp"
                                     << "/usr/include/x86_64-linux-gnu/qt6/QtCore/qglobal.h" << QString();
        QTest::newRow("xlib in ui") << "src/ui/a.cpp"
                                    << "/usr/include/X11/Xlib.h"
                                    << "src/ui/a.cpp: opens /usr/include/X11/Xlib.h outside src/platform/";
        QTest::newRow("xlib in the platform layer") << "src/platform/a.cpp"
                                                    << "/usr/include/X11/Xlib.h" << QString();
        QTest::newRow("ffmpeg in a test") << "tests/recorder/tst_a.cpp"
                                          << "/usr/include/libavcodec/avcodec.h"
                                          << "tests/recorder/tst_a.cpp: opens /usr/include/libavcodec/avcodec.h "
                                             "outside src/platform/";
        QTest::newRow("a test's own header") << "tests/ui/tst_a.cpp"
                                             << "/co/tests/support/testenv.h" << QString();
        QTest::newRow("a system header named like xcb") << "src/ui/a.cpp"
                                                        << "/usr/include/xcbfoo.h" << QString();
    }
    void checkerJudgesWhatTheCompilerOpened()
    {
        QFETCH(QString, source);
        QFETCH(QString, opened);
        QFETCH(QString, expected);
        const QStringList found = judgeOpened(source, {opened}, QStringLiteral("/co"), QStringLiteral("/co/build"));
        QCOMPARE(found, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    // The records of a build, on a small checkout of the test's own with a real compiler: a record is judged as
    // it stands while the files it names are as they were when the object was made; a source or header written
    // since, or changed in another checkout than the build's, is listed again by the preprocessor; a source of
    // src/ with no record fails.
    void checkerReadsTheBuildsRecords_data()
    {
        QTest::addColumn<QByteArray>("source");    // src/ui/a.cpp
        QTest::addColumn<QByteArray>("header");    // src/ui/a.h
        QTest::addColumn<QStringList>("recorded"); // what the build's record names; empty: no record
        QTest::addColumn<QString>("written");      // a file written after the object was made
        QTest::addColumn<QByteArray>("copied");    // src/ui/a.cpp of another checkout judged instead; empty: none
        QTest::addColumn<QStringList>("expected"); // BUILD stands for the build folder
        const QByteArray own("#include \"ui/a.h\"\n");
        const QByteArray macro("#define ZZ_HEADER \"mainwindow/w.h\"\n#include ZZ_HEADER\n");
        const QStringList both{QStringLiteral("src/ui/a.cpp"), QStringLiteral("src/ui/a.h")};
        const QString upward = QStringLiteral("src/ui/a.cpp: opens src/mainwindow/w.h: ui/ does not reach mainwindow/");
        QTest::newRow("a current record of its own folder")
            << own << QByteArray() << both << QString() << QByteArray() << QStringList();
        QTest::newRow("a current record is judged, not the text")
            << own << QByteArray() << (both + QStringList{QStringLiteral("src/mainwindow/w.h")}) << QString()
            << QByteArray() << QStringList{upward};
        QTest::newRow("a source written since, naming its header by a macro")
            << macro << QByteArray() << both << QStringLiteral("src/ui/a.cpp") << QByteArray() << QStringList{upward};
        QTest::newRow("a source written since, naming its header by a macro of its command")
            << QByteArray("#include ZZ_FROM_COMMAND\n") << QByteArray() << both << QStringLiteral("src/ui/a.cpp")
            << QByteArray() << QStringList{upward};
        QTest::newRow("near miss: a source written since that keeps to its row")
            << QByteArray("#define ZZ_HEADER \"platform/p.h\"\n#include ZZ_HEADER\n") << QByteArray() << both
            << QStringLiteral("src/ui/a.cpp") << QByteArray() << QStringList();
        QTest::newRow("a header written since, taking in a test's header")
            << own << QByteArray("#include \"../../tests/support/t.h\"\n") << both << QStringLiteral("src/ui/a.h")
            << QByteArray()
            << QStringList{
                   QStringLiteral("src/ui/a.cpp: opens tests/support/t.h, a file of the checkout outside src/")};
        QTest::newRow("another checkout whose source takes in a fragment")
            << own << QByteArray() << both << QString() << QByteArray("#include \"ui/parts.inc\"\n")
            << QStringList{upward};
        QTest::newRow("near miss: another checkout the same as the build's")
            << own << QByteArray() << both << QString() << own << QStringList();
        QTest::newRow("no record of a compiled source")
            << own << QByteArray() << QStringList() << QString() << QByteArray()
            << QStringList{QStringLiteral("src/ui/a.cpp: no dependency record in BUILD: is it built?")};
        QTest::newRow("a source the build does not compile")
            << own << QByteArray() << both << QStringLiteral("src/ui/b.cpp") << QByteArray()
            << QStringList{
                   QStringLiteral("src/ui/b.cpp: no dependency record in BUILD: the build does not compile it")};
    }
    void checkerReadsTheBuildsRecords()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, header);
        QFETCH(QStringList, recorded);
        QFETCH(QString, written);
        QFETCH(QByteArray, copied);
        QFETCH(QStringList, expected);
        const QString root = ktr::test::freshDir(QStringLiteral("records")) + QStringLiteral("/checkout");
        const QString build = root + QStringLiteral("/build");
        const QHash<QString, QByteArray> files{{QStringLiteral("src/ui/a.cpp"), source},
                                               {QStringLiteral("src/ui/a.h"), "#pragma once\n" + header},
                                               {QStringLiteral("src/ui/parts.inc"), "#include \"mainwindow/w.h\"\n"},
                                               {QStringLiteral("src/mainwindow/w.h"), "#pragma once\n"},
                                               {QStringLiteral("src/platform/p.h"), "#pragma once\n"},
                                               {QStringLiteral("tests/support/t.h"), "#pragma once\n"}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeSource(root, it.key(), it.value());

        // The build: its cache, one compile command, the object and the record ninja would print.
        QString compiler = cacheValue(QStringLiteral(KTR_BUILD_DIR), QStringLiteral("CMAKE_CXX_COMPILER"));
        if (compiler.isEmpty())
            compiler = QStringLiteral("c++");
        writeSource(build, QStringLiteral("CMakeCache.txt"),
                    QStringLiteral("CMAKE_HOME_DIRECTORY:INTERNAL=%1\nCMAKE_GENERATOR:INTERNAL=Ninja\n"
                                   "CMAKE_MAKE_PROGRAM:FILEPATH=%2/fakeninja\n")
                        .arg(root, build)
                        .toUtf8());
        writeSource(build, QStringLiteral("fakeninja"),
                    QStringLiteral("#!/bin/sh\nexec cat '%1/deps.txt'\n").arg(build).toUtf8());
        QVERIFY(QFile::setPermissions(build + QStringLiteral("/fakeninja"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString command =
            QStringLiteral("%1 -I %2/src -DZZ_FROM_COMMAND=\\\"mainwindow/w.h\\\" -o obj/a.cpp.o -c %2/src/ui/a.cpp")
                .arg(compiler, root);
        writeSource(
            build, QStringLiteral("compile_commands.json"),
            QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("directory"), build},
                                                 {QStringLiteral("command"), command},
                                                 {QStringLiteral("file"), root + QStringLiteral("/src/ui/a.cpp")}}})
                .toJson());
        QString deps;
        if (!recorded.isEmpty()) {
            deps = QStringLiteral("obj/a.cpp.o: #deps %1, deps mtime 1 (VALID)\n").arg(recorded.size());
            for (const QString& rel : std::as_const(recorded))
                deps += QStringLiteral("    ../") + rel + QLatin1Char('\n');
        }
        writeSource(build, QStringLiteral("deps.txt"), deps.toUtf8());
        writeSource(build, QStringLiteral("obj/a.cpp.o"), "object");

        // The checkout as it was when the object was made, but for the file written since.
        const QDateTime made = QDateTime::currentDateTime().addSecs(-1800);
        const auto stamp = [](const QString& path, const QDateTime& when) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
        };
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(stamp(root + QLatin1Char('/') + it.key(), made.addSecs(-1800)));
        QVERIFY(stamp(build + QStringLiteral("/obj/a.cpp.o"), made));
        if (!written.isEmpty()) {
            if (!QFileInfo::exists(root + QLatin1Char('/') + written))
                writeSource(root, written, "int zz = 0;\n");
            QVERIFY(stamp(root + QLatin1Char('/') + written, made.addSecs(60)));
        }

        QString checked = root;
        if (!copied.isEmpty()) {
            checked = ktr::test::freshDir(QStringLiteral("records-copy"));
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                writeSource(checked, it.key(), it.value());
            writeSource(checked, QStringLiteral("src/ui/a.cpp"), copied);
        }
        QStringList want;
        for (const QString& line : std::as_const(expected))
            want.append(QString(line).replace(QLatin1String("BUILD"), build));
        QCOMPARE(compiledIncludeViolations(checked, build), want);
    }

    // The check itself, on a small tree: what it refuses and what it lets through.
    void checkerFindsUpwardIncludes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected"); // empty: allowed
        QTest::newRow("downward") << "panel/a.cpp" << QByteArray("#include \"icons/x.h\"\n") << QString();
        QTest::newRow("own folder") << "ui/a.h" << QByteArray("#include \"ui/b.h\"\n") << QString();
        QTest::newRow("qt header") << "ui/a.h" << QByteArray("#include <QWidget>\n") << QString();
        QTest::newRow("not a source folder") << "ui/a.h" << QByteArray("#include \"private/q.h\"\n") << QString();
        QTest::newRow("upward") << "ui/a.cpp" << QByteArray("// x\n#include \"panel/icongrid.h\"\n")
                                << "src/ui/a.cpp:2: ui/ may not include panel/icongrid.h";
        QTest::newRow("same layer") << "icons/a.cpp" << QByteArray("#  include \"model/m.h\"\n")
                                    << "src/icons/a.cpp:1: icons/ may not include model/m.h";
        QTest::newRow("panel skips platform") << "panel/a.cpp" << QByteArray("#include \"platform/p.h\"\n")
                                              << "src/panel/a.cpp:1: panel/ may not include platform/p.h";
        QTest::newRow("subsystems apart") << "market/a.cpp" << QByteArray("#include \"backup/b.h\"\n")
                                          << "src/market/a.cpp:1: market/ may not include backup/b.h";
        QTest::newRow("market uses account") << "market/a.cpp" << QByteArray("#include \"account/s.h\"\n") << QString();
        QTest::newRow("settings uses backup")
            << "settings/a.cpp" << QByteArray("#include \"backup/b.h\"\n") << QString();
        QTest::newRow("app uses everything") << "app/a.cpp" << QByteArray("#include \"mainwindow/w.h\"\n") << QString();
        QTest::newRow("unknown folder") << "extras/a.cpp" << QByteArray("\n")
                                        << "src/extras: a folder the layer table has no row for";
        // The file an include reaches, however it is spelled.
        QTest::newRow("climbing out of its folder")
            << "ui/a.cpp" << QByteArray("#include \"../mainwindow/mainwindow.h\"\n")
            << "src/ui/a.cpp:1: ui/ may not include ../mainwindow/mainwindow.h";
        QTest::newRow("climbing twice") << "model/sub/a.h" << QByteArray("#include \"../../panel/p.h\"\n")
                                        << "src/model/sub/a.h:1: model/ may not include ../../panel/p.h";
        QTest::newRow("angled") << "icons/a.cpp" << QByteArray("#include <model/m.h>\n")
                                << "src/icons/a.cpp:1: icons/ may not include model/m.h";
        QTest::newRow("down a detour") << "ui/a.h" << QByteArray("#include \"ui/../app/x.h\"\n")
                                       << "src/ui/a.h:1: ui/ may not include ui/../app/x.h";
        QTest::newRow("climbing to an allowed folder")
            << "panel/a.cpp" << QByteArray("#include \"../ui/theme.h\"\n") << QString();
        QTest::newRow("next to itself") << "market/a.cpp" << QByteArray("#include \"./b.h\"\n") << QString();
    }

    void checkerFindsUpwardIncludes()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const QString root = ktr::test::freshDir(QStringLiteral("layers"));
        for (const char* f : {"platform", "ui", "icons", "model", "panel", "market", "account", "backup", "settings",
                              "mainwindow", "app", "model/sub"})
            QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(f));
        writeSource(root, file, text);
        const QStringList violations = layerViolations(root);
        QCOMPARE(violations, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    // A header that is a link to another folder's counts as the file it leads to.
    void checkerFollowsLinks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected"); // empty: allowed
        QTest::newRow("to a higher layer") << "../mainwindow/w.h"
                                           << "src/ui/a.cpp:1: ui/ may not include link.h";
        QTest::newRow("to its own folder") << "b.h" << QString();
    }
    void checkerFollowsLinks()
    {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        const QString root = ktr::test::freshDir(QStringLiteral("layer-links"));
        for (const char* f : {"ui", "mainwindow"})
            QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(f));
        writeSource(root, QStringLiteral("mainwindow/w.h"), "#pragma once\n");
        writeSource(root, QStringLiteral("ui/b.h"), "#pragma once\n");
        QVERIFY(QFile::link(target, root + QStringLiteral("/ui/link.h")));
        writeSource(root, QStringLiteral("ui/a.cpp"), "#include \"link.h\"\n");
        QCOMPARE(layerViolations(root), expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    // Only the platform layer talks to the display server and the crypto, video and archive libraries: the
    // program's sources, the tests, the benches and the tools look at them through it.
    void systemHeadersStayInPlatform()
    {
        const QStringList violations = systemHeaderViolations(QStringLiteral(KTR_PROJECT_DIR));
        QVERIFY2(violations.isEmpty(), qPrintable(QLatin1Char('\n') + violations.join(QLatin1Char('\n'))));
    }

    void checkerFindsSystemHeaders_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected"); // empty: allowed
        // The directives are put together here, so that this file itself includes nothing it names.
        const auto include = [](const char* header) { return QByteArray("#include <") + header + ">\n"; };
        QTest::newRow("xlib in a test") << "tests/mainwindow/a.cpp" << QByteArray("// x\n") + include("X11/Xlib.h")
                                        << "tests/mainwindow/a.cpp:2: includes X11/Xlib.h outside src/platform/";
        QTest::newRow("xcb in a bench, quoted") << "bench/b.cpp" << QByteArray("  #  include \"xcb/xcb.h\"\n")
                                                << "bench/b.cpp:1: includes xcb/xcb.h outside src/platform/";
        QTest::newRow("openssl in a tool") << "tools/servicehost/c.cpp" << include("openssl/evp.h")
                                           << "tools/servicehost/c.cpp:1: includes openssl/evp.h outside src/platform/";
        QTest::newRow("ffmpeg in the program")
            << "src/recorder/d.cpp" << include("libavcodec/avcodec.h")
            << "src/recorder/d.cpp:1: includes libavcodec/avcodec.h outside src/platform/";
        QTest::newRow("libarchive in the program")
            << "src/backup/e.cpp" << include("archive_entry.h")
            << "src/backup/e.cpp:1: includes archive_entry.h outside src/platform/";
        QTest::newRow("a test folder named platform")
            << "tests/platform/f.cpp" << include("xcb/xcb.h")
            << "tests/platform/f.cpp:1: includes xcb/xcb.h outside src/platform/";
        QTest::newRow("the platform layer") << "src/platform/g.cpp" << include("X11/Xlib.h") << QString();
        QTest::newRow("the video module")
            << "src/platform/videomodule/h.cpp" << include("libavformat/avformat.h") << QString();
        QTest::newRow("named in a comment")
            << "tests/i.cpp" << QByteArray("// reads <X11/Xlib.h> of its own\n") << QString();
        QTest::newRow("commented out") << "tests/j.cpp"
                                       << "// " + include("xcb/xcb.h") << QString();
        QTest::newRow("in a string") << "tests/k.cpp"
                                     << "const char* s = \"" + include("X11/Xlib.h").trimmed() + "\";\n"
                                     << QString();
        QTest::newRow("own header named like xcb")
            << "tests/l.cpp" << QByteArray("#include \"xcbfoo.h\"\n") << QString();
        QTest::newRow("own header named like archive")
            << "src/backup/m.cpp" << QByteArray("#include \"archivefile.h\"\n") << QString();
    }

    void checkerFindsSystemHeaders()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        const QString root = ktr::test::freshDir(QStringLiteral("system-headers"));
        writeSource(root, file, text);
        const QStringList violations = systemHeaderViolations(root);
        QCOMPARE(violations, expected.isEmpty() ? QStringList() : QStringList{expected});
    }
};

KTR_TEST_MAIN(TestLayers)
#include "tst_layers.moc"
