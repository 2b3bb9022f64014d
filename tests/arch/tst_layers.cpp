#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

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
    // The program's own sources keep to the table (those of KTR_LAYERS_SRC when set: the rules' checker
    // reads the checkout it is given, which need not be the one this test was built from).
    void sourcesKeepTheLayers()
    {
        const QStringList violations =
            layerViolations(qEnvironmentVariable("KTR_LAYERS_SRC", QStringLiteral(KTR_SOURCE_DIR)));
        QVERIFY2(violations.isEmpty(), qPrintable(QLatin1Char('\n') + violations.join(QLatin1Char('\n'))));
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
