// What a picture the user feeds the panel costs in memory, measured: a process of its own plays a GIF as the window's
// background for a number of its frames, or loads a JPEG as an item's icon as the loader's threads do, and says how
// far its peak resident memory rose. An animation's frames cost no more than the animations' budget, a picture's
// decoding no more than a picture's, whatever the frame count or the picture's size.
#include "icons/iconextract.h"
#include "mainwindow/windowbackground.h"
#include "peakmemory.h"
#include "picturefiles.h"
#include "testenv.h"
#include "ui/userpicture.h"

#include <QApplication>
#include <QFile>
#include <QMovie>
#include <QProcess>
#include <QWidget>

#include <cstdio>

namespace {

using ktr::test::kResidentMemoryIsOurs;
using ktr::test::peakBytes;

const QColor kLeft(200, 30, 30);
const QColor kRight(30, 30, 200);

// The child's background: a window of the panel's size plays the GIF until `frames` frames were shown.
int playBackground(const QString& path, int frames)
{
    QWidget host;
    host.resize(680, 496);
    host.show();
    WindowBackground background(&host);
    const double before = peakBytes();
    background.apply(path);
    if (!background.movie())
        return 3;
    int shown = 0;
    QObject::connect(background.movie(), &QMovie::frameChanged, [&shown] { ++shown; });
    if (!QTest::qWaitFor([&] { return shown >= frames; }, 60000))
        return 4;
    std::printf("%.0f\n", peakBytes() - before);
    return 0;
}

// The child's item: the icon of a picture file as a loader thread makes it.
int loadItem(const QString& path)
{
    // The readers' plugins loaded first, so the figure is the picture's own.
    const QString warm = path + QStringLiteral(".small.jpg");
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(kLeft);
    if (!small.save(warm, "JPEG"))
        return 3;
    iconextract::loadIconImage(warm);
    const double before = peakBytes();
    const QImage icon = iconextract::loadIconImage(path);
    const double after = peakBytes();
    const auto near = [&icon](int x, const QColor& c) {
        const QColor p = icon.pixelColor(x, icon.height() / 2);
        return qAbs(p.red() - c.red()) <= 8 && qAbs(p.green() - c.green()) <= 8 && qAbs(p.blue() - c.blue()) <= 8;
    };
    const bool picture = !icon.isNull() && near(icon.width() / 4, kLeft) && near(icon.width() * 3 / 4, kRight);
    std::printf("%.0f %d\n", after - before, picture ? 1 : 0);
    return 0;
}

} // namespace

class TestPictureMemory : public QObject
{
    Q_OBJECT

    // Runs the child on a file of `bytes`; its figures.
    QList<QByteArray> child(const QString& kind, const QByteArray& bytes, int frames)
    {
        const QString path =
            ktr::test::freshDir(QStringLiteral("memory")) +
            (kind == QLatin1String("item") ? QStringLiteral("/picture.jpg") : QStringLiteral("/bg.gif"));
        if (!ktr::test::writeFile(path, bytes))
            return {};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KTR_MEMORY_CHILD"), kind);
        env.insert(QStringLiteral("KTR_MEMORY_PATH"), path);
        env.insert(QStringLiteral("KTR_MEMORY_FRAMES"), QString::number(frames));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning() << "child" << kind << "ended with" << p.exitCode() << p.readAllStandardError();
            return {};
        }
        return p.readAllStandardOutput().trimmed().split(' ');
    }

private slots:
    // A GIF of many small frames played behind the window: its frames are not kept at the window's size.
    void animatedBackground_data()
    {
        QTest::addColumn<QByteArray>("gif");
        QTest::newRow("1000 frames of 100 x 100") << ktr::test::animatedGif(QSize(100, 100), 1000, 2);
        QTest::newRow("10000 frames of 8 x 8") << ktr::test::animatedGif(QSize(8, 8), 10000, 2);
        QTest::newRow("300 frames of 200 x 150") << ktr::test::animatedGif(QSize(200, 150), 300, 2);
        // Frames kept at the GIF's own size, the window's: all of them would be over the budget.
        QTest::newRow("120 frames of 680 x 496") << ktr::test::animatedGif(QSize(680, 496), 120, 2);
    }
    void animatedBackground()
    {
        if (!kResidentMemoryIsOurs)
            QSKIP("the sanitizer's allocator keeps its own books");
        QFETCH(QByteArray, gif);
        const QList<QByteArray> figures = child(QStringLiteral("background"), gif, 100);
        QCOMPARE(figures.size(), 1);
        const double rose = figures[0].toDouble();
        // The animations' budget, and the few pictures the window keeps of a frame (it scaled to the window, the
        // first frame as the still one).
        const double allowed = double(userpicture::kMovieCacheBytes) + (32 << 20);
        QVERIFY2(rose <= allowed, qPrintable(QStringLiteral("rose %1 MiB").arg(rose / (1 << 20))));
    }

    // A photo of 16000 x 16000 as an item's picture: progressive, it is refused before decoding (its decoder would
    // hold every coefficient of it) and the item shows its type's icon; the same picture baseline is decoded at an
    // eighth. Either costs at most a picture's budget.
    void largePhotoAsItem_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("progressive") << true;
        QTest::newRow("baseline, the same picture") << false;
    }
    void largePhotoAsItem()
    {
        QFETCH(bool, progressive);
        ktr::test::JpegLayout l;
        l.size = QSize(16000, 16000);
        l.progressive = progressive;
        const QByteArray jpeg = ktr::test::blockJpeg(l, [](int x, int) { return x < 8000 ? kLeft : kRight; });
        const QList<QByteArray> figures = child(QStringLiteral("item"), jpeg, 0);
        QCOMPARE(figures.size(), 2);
        const double rose = figures[0].toDouble();
        QCOMPARE(figures[1] == "1", !progressive);
        if (kResidentMemoryIsOurs)
            QVERIFY2(rose <= double(userpicture::kDecodeBudgetBytes),
                     qPrintable(QStringLiteral("rose %1 MiB").arg(rose / (1 << 20))));
    }
};

int main(int argc, char** argv)
{
    const QString kind = qEnvironmentVariable("KTR_MEMORY_CHILD");
    if (!kind.isEmpty()) {
        QApplication app(argc, argv);
        const QString path = qEnvironmentVariable("KTR_MEMORY_PATH");
        return kind == QLatin1String("item") ? loadItem(path)
                                             : playBackground(path, qEnvironmentVariableIntValue("KTR_MEMORY_FRAMES"));
    }
    ktr::test::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrunePanel"));
    QApplication::setOrganizationName(QStringLiteral("Kestrune"));
    TestPictureMemory tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_picturememory.moc"
