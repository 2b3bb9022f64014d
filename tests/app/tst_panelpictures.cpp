// The built panel started as the user would (offscreen, this test's own HOME and XDG folders) with a window background
// that is more than it says: a drawing naming a named pipe, a drawing naming a picture of 5600 x 5600 twenty times,
// icon files whose directory says 256 x 256 and which hold a PNG of 5600 x 5600. Its window shows and answers on its
// agent socket, SIGTERM ends it, and its peak resident memory stays within a picture's budget of the same panel's with
// a small picture behind its window.
#include "panelprocess.h"
#include "peakmemory.h"
#include "picturefiles.h"
#include "testenv.h"
#include "ui/userpicture.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ktr::test::iconHolding;
using ktr::test::kResidentMemoryIsOurs;
using ktr::test::peakBytes;

// What two starts of the same panel differ by in their peak memory, pictures aside (threads started, fonts cached).
constexpr double kStartNoise = 16 << 20;

bool panelAnswers()
{
    QLocalSocket client;
    client.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KestrunePanel_") +
                           QString::number(::getuid()));
    if (!client.waitForConnected(500))
        return false;
    client.write("{\"cmd\":\"ping\"}\n");
    client.waitForBytesWritten(1000);
    return client.waitForReadyRead(2000) && client.readAll().contains("\"ok\":true");
}

QByteArray drawingOf(const QByteArray& images)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" "
           "height=\"64\"><rect width=\"64\" height=\"64\" fill=\"#1e1ec8\"/>" +
           images + "</svg>";
}

QByteArray imageNaming(const QString& path)
{
    return "<image width=\"64\" height=\"64\" xlink:href=\"" + QFile::encodeName(path) + "\"/>";
}

} // namespace

class TestPanelPictures : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_pipe;
    double m_basePeak = -1;

    struct Run
    {
        bool shown = false;    // the window is in its event loop
        bool answered = false; // and answers on its agent socket
        double peak = -1;      // VmHWM when it answered
        bool ended = false;    // SIGTERM ended it, with code 0
        QStringList log;
    };

    // Starts the panel with `background` behind its window; what it did.
    Run runWithBackground(const QString& background)
    {
        Run run;
        const QString data = ktr::test::panelDataDir();
        QDir(data + QStringLiteral("/logs")).removeRecursively();
        QDir().mkpath(data);
        ktr::test::writeFile(data + QStringLiteral("/settings.json"),
                             "{\"bgImagePath\": \"" + QFile::encodeName(background) + "\"}");
        QProcess panel;
        panel.setProcessChannelMode(QProcess::ForwardedChannels);
        panel.start(QStringLiteral(KTR_PANEL_EXE), QStringList());
        if (!panel.waitForStarted(10000))
            return run;
        run.shown = QTest::qWaitFor(
            [] { return ktr::test::panelLogText().contains(QStringLiteral("main window shown, entering event loop")); },
            15000);
        run.answered = run.shown && QTest::qWaitFor([] { return panelAnswers(); }, 15000);
        run.peak = peakBytes(panel.processId());
        ::kill(pid_t(panel.processId()), SIGTERM);
        run.ended = panel.waitForFinished(15000) && panel.exitStatus() == QProcess::NormalExit && panel.exitCode() == 0;
        if (panel.state() != QProcess::NotRunning) {
            // A panel held by the pipe: a writer lets it go, and it is ended.
            const int fd = ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            panel.kill();
            panel.waitForFinished();
        }
        run.log = ktr::test::panelLogLines();
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = ktr::test::freshDir(QStringLiteral("backgrounds"));
        m_pipe = m_dir + QStringLiteral("/x.png");
        QCOMPARE(::mkfifo(QFile::encodeName(m_pipe).constData(), 0600), 0);
        QVERIFY(ktr::test::writeFile(m_dir + QStringLiteral("/big.png"),
                                     ktr::test::flatPng(QSize(5600, 5600), QColor(200, 30, 30))));
        const QString small = m_dir + QStringLiteral("/small.png");
        QVERIFY(ktr::test::writeFile(small, ktr::test::flatPng(QSize(64, 64), QColor(200, 30, 30))));
        const Run base = runWithBackground(small);
        QVERIFY(base.answered && base.ended);
        m_basePeak = base.peak;
    }

    void background_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // @DIR@: the folder of the pipe "x.png" and the picture "big.png"
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused"); // the log says it is not shown
        QTest::newRow("a drawing naming a named pipe") << drawingOf(imageNaming("@DIR@/x.png")) << "pipe.svg" << false;
        QTest::newRow("a drawing naming a picture of 5600 square 20 times")
            << drawingOf(imageNaming("@DIR@/big.png").repeated(20)) << "twenty.svg" << false;
        QTest::newRow("an icon file holding a PNG of 5600 square")
            << iconHolding(ktr::test::flatPng(QSize(5600, 5600), QColor(30, 160, 60))) << "big.ico" << false;
        QTest::newRow("an icon file holding a PNG of 5600 square with alpha")
            << iconHolding(ktr::test::flatPng(QSize(5600, 5600), QColor(30, 160, 60), true)) << "alpha.ico" << true;
    }
    void background()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(bool, refused);
        const QString path = m_dir + QLatin1Char('/') + name;
        QVERIFY(ktr::test::writeFile(path, bytes.replace("@DIR@", QFile::encodeName(m_dir))));
        const Run run = runWithBackground(path);
        QVERIFY2(run.shown, qPrintable(run.log.join(QLatin1Char('\n'))));
        QVERIFY(run.answered);
        QVERIFY(run.ended);
        const bool notShown = !run.log.filter(QStringLiteral("[appearance] background not shown: ") + path).isEmpty();
        QCOMPARE(notShown, refused);
        if (kResidentMemoryIsOurs) {
            const double rose = run.peak - m_basePeak;
            QVERIFY2(rose <= double(userpicture::kDecodeBudgetBytes) + kStartNoise,
                     qPrintable(QStringLiteral("%1 MiB more than with a small picture").arg(rose / (1 << 20))));
        }
    }
};

KTR_TEST_MAIN(TestPanelPictures)
#include "tst_panelpictures.moc"
