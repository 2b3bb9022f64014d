// The panel's windows when the screens change under them, on a real X server with a window manager (openbox and
// xfwm4, started here): two RANDR monitors on the one screen, side by side and stacked, of which one goes away
// while the settings dialog and floating icons are on it; and the screen itself made smaller for a while by a
// mode switch. Every window comes back whole inside the work area that remains, as the X server has it; the
// panel's size the small screen forced is neither kept nor saved, and the dialog is sized for the small screen
// and back. The test puts the display back as it found it (monitors and modes) when it ends.
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsbridge.h"
#include "panel/floaticon.h"
#include "platform/x11inspect.h"
#include "settings/settingsdialog.h"
#include "testenv.h"
#include "ui/screenfit.h"
#include "windowfixture.h"
#include "windowmanager.h"
#include "x11tools.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>

#include <memory>

using namespace ktr::test;

namespace {

// The window's rectangle on the root window as the X server has it (what xwininfo shows).
QRect xRect(const QWidget& w)
{
    const auto c = ktr::platform::x11inspect::Connection::application();
    c.sync();
    return c.geometry(quint32(w.winId())).value_or(QRect());
}

QString runXrandr(const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xrandr"), args);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        qWarning().noquote() << "xrandr" << args.join(' ') << "failed:" << p.readAllStandardError();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

bool xrandr(const QStringList& args)
{
    bool ok = false;
    runXrandr(args, &ok);
    return ok;
}

// A RANDR 1.5 monitor in xrandr's notation: width/mm x height/mm + x + y.
QString monitorSpec(const QRect& r)
{
    return QStringLiteral("%1/%2x%3/%4+%5+%6")
        .arg(r.width())
        .arg(r.width() / 4)
        .arg(r.height())
        .arg(r.height() / 4)
        .arg(r.x())
        .arg(r.y());
}

QList<QRect> screenGeometries()
{
    QList<QRect> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        out.append(s->geometry());
    return out;
}

const char kSmallMode[] = "ktr-test-800x600";

} // namespace

class TestScreenChangeX11 : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowManager> m_wm;
    bool m_foreignWm = false;
    QString m_output; // the X server's one output ("screen" on Xvfb)
    QString m_mode;   // its mode when the test began
    QSize m_full;     // the screen's size then
    bool m_modeAdded = false;
    int m_pairs = 0;

    bool useWindowManager(const QString& name, QString* why)
    {
        return m_foreignWm || ktr::test::switchWindowManager(m_wm, name, why);
    }

    // The display as the test found it: no monitors of ours, the output in its first mode.
    void restoreDisplay()
    {
        // " 0: KtrA1 640/160x1024/256+0+0  screen"
        const QString monitors = runXrandr({QStringLiteral("--listmonitors")});
        const QRegularExpression ours(QStringLiteral("^\\s*\\d+: [+*]*(Ktr\\w+) "),
                                      QRegularExpression::MultilineOption);
        bool removed = false;
        for (const QRegularExpressionMatch& m : ours.globalMatch(monitors)) {
            xrandr({QStringLiteral("--delmonitor"), m.captured(1)});
            removed = true;
        }
        if (removed)
            (void)QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, 15000);
        if (m_modeAdded) {
            xrandr({QStringLiteral("--output"), m_output, QStringLiteral("--mode"), m_mode});
            xrandr({QStringLiteral("--delmode"), m_output, QLatin1String(kSmallMode)});
            xrandr({QStringLiteral("--rmmode"), QLatin1String(kSmallMode)});
            m_modeAdded = false;
        }
    }

    // Two monitors where the screen was one; true once the program sees them. The second one's name is
    // returned in `second`. Each pair has names of its own: Qt takes a monitor that comes back under a name it
    // knew for the one it knew, at its old place.
    bool setMonitors(const QRect& a, const QRect& b, QString* second)
    {
        ++m_pairs;
        *second = QStringLiteral("KtrB%1").arg(m_pairs);
        if (!xrandr(
                {QStringLiteral("--setmonitor"), QStringLiteral("KtrA%1").arg(m_pairs), monitorSpec(a), m_output}) ||
            !xrandr({QStringLiteral("--setmonitor"), *second, monitorSpec(b), QStringLiteral("none")}))
            return false;
        // Qt may learn of the second monitor before it has both where they are: wait for the places themselves.
        if (QTest::qWaitFor(
                [&] {
                    const QList<QRect> seen = screenGeometries();
                    return seen.contains(a) && seen.contains(b);
                },
                15000))
            return true;
        qWarning() << "the program sees the screens" << screenGeometries() << "as xrandr lists"
                   << runXrandr({QStringLiteral("--listmonitors")});
        return false;
    }

    // The work area of the screen at `geometry`, once the window manager has set it.
    static QRect workAreaOf(const QRect& geometry)
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* s : screens) {
            if (s->geometry() == geometry)
                return s->availableGeometry();
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const char* why = missingX11())
            QSKIP(why);
        if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
            QSKIP("xrandr is not installed (scripts/deps.sh installs it)");
        m_foreignWm = windowManagerRuns();
        // "screen connected 1280x1024+0+0 ..." and its current mode, the one marked "*".
        const QString query = runXrandr({QStringLiteral("-q")});
        const QRegularExpressionMatch output =
            QRegularExpression(QStringLiteral("^(\\S+) connected"), QRegularExpression::MultilineOption).match(query);
        const QRegularExpressionMatch mode =
            QRegularExpression(QStringLiteral("^\\s+(\\S+)\\s+[0-9.]+\\*"), QRegularExpression::MultilineOption)
                .match(query);
        if (!output.hasMatch() || !mode.hasMatch())
            QSKIP("the X server has no RANDR output to change");
        m_output = output.captured(1);
        m_mode = mode.captured(1);
        m_full = QGuiApplication::primaryScreen()->geometry().size();
        if (m_full.width() < 1280 || m_full.height() < 1024)
            QSKIP("the screen is smaller than the 1280x1024 the test divides");
        useRedIconExtractor();
    }

    void cleanup() { restoreDisplay(); }

    void cleanupTestCase()
    {
        restoreDisplay();
        m_wm.reset();
    }

    // A monitor goes away while the settings dialog and floating icons are on it: they come back whole inside
    // the monitor left, and so does an icon that had one pixel on it. The panel stays on the monitor left.
    void windowsComeBackWhenAMonitorGoes_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<QRect>("removed");
        const QRect sideA(0, 0, 640, 1024), sideB(640, 0, 640, 1024);
        const QRect topA(0, 0, 1280, 512), bottomB(0, 512, 1280, 512);
        for (const char* wm : {"openbox", "xfwm4"}) {
            QTest::addRow("%s, side by side", wm) << QString::fromLatin1(wm) << sideA << sideB;
            QTest::addRow("%s, stacked", wm) << QString::fromLatin1(wm) << topA << bottomB;
        }
    }
    void windowsComeBackWhenAMonitorGoes()
    {
        QFETCH(QString, wm);
        QFETCH(QRect, kept);
        QFETCH(QRect, removed);
        QString why;
        if (!useWindowManager(wm, &why))
            QSKIP(qPrintable(why));
        QString second;
        QVERIFY(setMonitors(kept, removed, &second));
        QTRY_VERIFY(!workAreaOf(kept).isEmpty() && !workAreaOf(removed).isEmpty());

        auto w = shownWindow();
        QVERIFY(w);
        const QRect keptArea = workAreaOf(kept);
        w->move(keptArea.topLeft() + QPoint(10, 10));
        QTRY_VERIFY(keptArea.intersects(xRect(*w)));

        w->openSettings();
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The user moves it onto the other monitor, into its middle.
        const QRect removedArea = workAreaOf(removed);
        QRect middle(QPoint(), dialog->frameGeometry().size());
        middle.moveCenter(removedArea.center());
        dialog->move(middle.topLeft());
        QTRY_VERIFY(removedArea.contains(xRect(*dialog)));

        // A floating icon in the middle of the other monitor, and one with a single pixel on it.
        const QPixmap red = [] {
            QPixmap p(48, 48);
            p.fill(Qt::red);
            return p;
        }();
        FloatIcon far(red, QStringLiteral("far"), removedArea.center());
        const bool sideBySide = kept.top() == removed.top();
        const QPoint onePixel = sideBySide ? QPoint(keptArea.right() - FloatIcon::kSide + 2, keptArea.top() + 200)
                                           : QPoint(keptArea.left() + 200, keptArea.bottom() - FloatIcon::kSide + 2);
        FloatIcon edge(red, QStringLiteral("edge"), onePixel);
        far.show();
        edge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&far));
        QVERIFY(QTest::qWaitForWindowExposed(&edge));
        // Dragged there by the user once shown (it is shown whole on one screen).
        edge.move(onePixel);
        QTRY_VERIFY(removedArea.contains(xRect(far)));
        QTRY_COMPARE(xRect(edge).topLeft(), onePixel);

        QVERIFY(xrandr({QStringLiteral("--delmonitor"), second}));
        QTRY_COMPARE(screenGeometries(), QList<QRect>{kept});
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(kept.contains(area));
        QTRY_VERIFY2(area.contains(xRect(*dialog)), qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                                                                   .arg(xRect(*dialog).x())
                                                                   .arg(xRect(*dialog).y())
                                                                   .arg(xRect(*dialog).width())
                                                                   .arg(xRect(*dialog).height())));
        QTRY_VERIFY(area.contains(xRect(far)));
        // One pixel back, no more.
        const QPoint back = sideBySide ? onePixel - QPoint(1, 0) : onePixel - QPoint(0, 1);
        QTRY_COMPARE(xRect(edge).topLeft(), back);
        QTRY_VERIFY(area.contains(xRect(*w)));
        // The dialog is sized for the area it is in now.
        QTRY_COMPARE(dialog->size(), SettingsDialog::windowSizeFor(&area));
        ktr::test::saveShot(dialog->grab().toImage(),
                            QStringLiteral("screenchange-dialog-%1").arg(QTest::currentDataTag()));
        dialog->reject();
    }

    // The screen is made small for a while with the settings dialog open: the dialog shrinks to the small screen
    // with its buttons on it and grows back; the panel's saved size (1200x900) is forced down to the small
    // screen, yet stays the size saved, and comes back when the screen grows again. The same when the panel
    // starts on the small screen.
    void screenThatShrinksForAWhile_data()
    {
        QTest::addColumn<QString>("wm");
        QTest::addColumn<bool>("startsSmall");
        for (const char* wm : {"openbox", "xfwm4"}) {
            QTest::addRow("%s", wm) << QString::fromLatin1(wm) << false;
            QTest::addRow("%s, started on the small screen", wm) << QString::fromLatin1(wm) << true;
        }
    }
    void screenThatShrinksForAWhile()
    {
        QFETCH(QString, wm);
        QFETCH(bool, startsSmall);
        QString why;
        if (!useWindowManager(wm, &why))
            QSKIP(qPrintable(why));
        const QSize own(1200, 900);
        QVERIFY(writeFile(settingsFile(), QByteArrayLiteral("{\"rememberGeometry\":true,\"geometry\":[1200,900]}")));
        const auto makeSmall = [this] {
            QVERIFY(
                xrandr({QStringLiteral("--newmode"), QLatin1String(kSmallMode), QStringLiteral("40"),
                        QStringLiteral("800"), QStringLiteral("840"), QStringLiteral("968"), QStringLiteral("1056"),
                        QStringLiteral("600"), QStringLiteral("601"), QStringLiteral("605"), QStringLiteral("628")}));
            m_modeAdded = true;
            QVERIFY(xrandr({QStringLiteral("--addmode"), m_output, QLatin1String(kSmallMode)}));
            QVERIFY(
                xrandr({QStringLiteral("--output"), m_output, QStringLiteral("--mode"), QLatin1String(kSmallMode)}));
            QTRY_COMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
            QTRY_VERIFY(QRect(0, 0, 800, 600).contains(QGuiApplication::primaryScreen()->availableGeometry()));
        };
        if (startsSmall)
            makeSmall();
        if (QTest::currentTestFailed())
            return;
        auto w = shownWindow();
        QVERIFY(w);
        if (!startsSmall)
            QTRY_COMPARE(xRect(*w).size(), own);
        w->openSettings();
        SettingsDialog* dialog = w->settingsBridge()->dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QRect firstArea = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(dialog->size(), SettingsDialog::windowSizeFor(&firstArea));

        if (!startsSmall)
            makeSmall();
        if (QTest::currentTestFailed())
            return;
        const QRect smallArea = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY(smallArea.contains(xRect(*dialog)));
        QCOMPARE(dialog->size(), SettingsDialog::windowSizeFor(&smallArea));
        QTRY_VERIFY(smallArea.contains(xRect(*w)));
        QVERIFY(w->size().width() <= smallArea.width() && w->size().height() <= smallArea.height());
        // The size the screen forced is not the user's: the one saved is still his.
        QCOMPARE(w->ownWindowSize(), own);
        QVERIFY(w->saveSettings());
        QCOMPARE(readObject(settingsFile()).value(QStringLiteral("geometry")).toArray(), (QJsonArray{1200, 900}));

        QVERIFY(xrandr({QStringLiteral("--output"), m_output, QStringLiteral("--mode"), m_mode}));
        QTRY_COMPARE(QGuiApplication::primaryScreen()->geometry().size(), m_full);
        QTRY_COMPARE(xRect(*w).size(), own);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_VERIFY(area.contains(xRect(*w)));
        QTRY_COMPARE(dialog->size(), SettingsDialog::windowSizeFor(&area));
        QTRY_VERIFY(area.contains(xRect(*dialog)));
        dialog->reject();
        QVERIFY(w->saveSettings());
        QCOMPARE(readObject(settingsFile()).value(QStringLiteral("geometry")).toArray(), (QJsonArray{1200, 900}));
    }
};

KTR_TEST_MAIN(TestScreenChangeX11)
#include "tst_screenchangex11.moc"
