// An item's picture too large to decode within a picture's budget: the item shows its type's icon, and one line in
// the log says why, written by the thread that hands the icon on, never by one of the lowest priority (whose lock of
// the log the window would wait for).
#include "icons/iconextract.h"
#include "icons/iconloader.h"
#include "picturefiles.h"
#include "testenv.h"

#include <QApplication>
#include <QMutex>

#include <sys/resource.h>

#include <thread>

namespace {

const QColor kPicture(200, 30, 30);

struct Line
{
    QString text;
    int nice = 0;
};

QMutex g_linesMutex;
QList<Line> g_lines;

void recordLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // The nice level of the thread that writes the line (Linux keeps one per thread).
    const int nice = getpriority(PRIO_PROCESS, 0);
    QMutexLocker lock(&g_linesMutex);
    g_lines.append({text, nice});
}

QList<Line> linesNaming(const QString& path)
{
    QMutexLocker lock(&g_linesMutex);
    QList<Line> found;
    for (const Line& l : g_lines)
        if (l.text.contains(QLatin1String("[icons] picture shown by its type's icon")) && l.text.contains(path))
            found << l;
    return found;
}

bool isThePicture(const QImage& icon)
{
    const QColor c = icon.isNull() ? QColor() : icon.pixelColor(icon.width() / 2, icon.height() / 2);
    return c.isValid() && qAbs(c.red() - kPicture.red()) <= 8 && qAbs(c.green() - kPicture.green()) <= 8 &&
           qAbs(c.blue() - kPicture.blue()) <= 8;
}

} // namespace

class TestPictureRefusal : public QObject
{
    Q_OBJECT

    QByteArray m_progressive;
    QByteArray m_baseline;
    int m_files = 0;

    // A file of its own for each load, so no cache or snapshot answers for it.
    QString fresh(bool progressive)
    {
        const QString path =
            ktr::test::freshDir(QStringLiteral("refused")) + QStringLiteral("/photo%1.jpg").arg(++m_files);
        return ktr::test::writeFile(path, progressive ? m_progressive : m_baseline) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        ktr::test::JpegLayout photo;
        photo.size = QSize(9000, 9000);
        m_baseline = ktr::test::flatJpeg(photo, kPicture);
        photo.progressive = true;
        m_progressive = ktr::test::flatJpeg(photo, kPicture);
        qInstallMessageHandler(recordLine);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void refusedOnceInTheLog_data()
    {
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<bool>("progressive");
        QTest::newRow("the group on show, progressive") << false << true;
        QTest::newRow("the group on show, the same picture baseline") << false << false;
        QTest::newRow("a group loaded ahead, progressive") << true << true;
        QTest::newRow("a group loaded ahead, the same picture baseline") << true << false;
    }
    void refusedOnceInTheLog()
    {
        QFETCH(bool, ahead);
        QFETCH(bool, progressive);
        const QString path = fresh(progressive);
        QVERIFY(!path.isEmpty());
        QObject context;
        QImage icon;
        bool arrived = false;
        if (ahead) {
            iconloader::loadIconAhead(path, &context, [&](const QString&, const QImage& image, bool) {
                icon = image;
                arrived = true;
            });
        } else {
            iconloader::loadIconAsync(path, &context, [&](const QString&, const QImage& image) {
                icon = image;
                arrived = true;
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 30000);
        QCOMPARE(isThePicture(icon), !progressive);
        const QList<Line> lines = linesNaming(path);
        QCOMPARE(lines.size(), progressive ? 1 : 0);
        for (const Line& l : lines)
            QVERIFY2(l.nice < 19, qPrintable(QStringLiteral("written at nice %1").arg(l.nice)));
    }

    // The reason waits for the thread that loaded the picture, and is taken once.
    void refusalKeptForItsThread()
    {
        const QString path = fresh(true);
        std::thread other([path] { iconextract::loadIconImage(path); });
        other.join();
        QVERIFY(iconextract::takePictureRefusal().isEmpty());
        QVERIFY(!isThePicture(iconextract::loadIconImage(path)));
        const QString refusal = iconextract::takePictureRefusal();
        QVERIFY2(refusal.contains(path) && refusal.contains(QLatin1String("MiB")), qPrintable(refusal));
        QVERIFY(iconextract::takePictureRefusal().isEmpty());
    }
};

KTR_TEST_MAIN(TestPictureRefusal)
#include "tst_picturerefusal.moc"
