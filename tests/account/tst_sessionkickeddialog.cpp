// The signed-out dialog: the reason from the service's message, its texts and layout, its buttons, its
// placement by showKicked, and the setters called from a worker thread.

#include "account/accountpaint.h"
#include "account/sessionkickeddialog.h"
#include "accountshots.h"
#include "logcapture.h"
#include "ui/dialogseams.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>

#include <thread>

using namespace ktr::test;
using Reason = SessionKickedDialog::Reason;

namespace {

// The service's other-device message. It serves as the Elsewhere case throughout, and it is the
// longest reason text the tests use. It is kept as UTF-8 bytes, and each use turns it into a
// QString with fromUtf8.
const char* const kElsewhere =
    "账号已在其他设备登录（当前授权 1 台设备），本机已下线，如需多台电脑同时登录，可增加授权设备数";

// Returns the height of text word-wrapped at width in the dialog's own UI font of size px and the
// given weight. The 100000-pixel height makes only the width limit the wrap, so the full wrapped
// height comes back. The layout tests rebuild the dialog's expected geometry from it.
int wrapped(int px, bool bold, int width, const QString& text)
{
    return QFontMetrics(accountpaint::uiFont(px, bold))
        .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text)
        .height();
}

// Sends a real move onto the target and then clicks there, so hover-driven state is set before the
// press. The first point is (2, 2) only when the target itself is (1, 1), so the two moves always
// differ.
void click(QWidget* w, const QPoint& at)
{
    QTest::mouseMove(w, at == QPoint(1, 1) ? QPoint(2, 2) : QPoint(1, 1)); // a move in place would not arrive
    QTest::mouseMove(w, at);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

} // namespace

// Lets Reason be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SessionKickedDialog::Reason)

class TestSessionKickedDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Chooses the reason from the service's wording. When a text has both the administrator word
    // and an elsewhere word, Admin wins. Empty text and English text both fall back to Expired, so
    // only the Chinese words are matched.
    void reasonFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("administrator") << QStringLiteral("账号已被管理员强制下线，请重新登录") << Reason::Admin;
        QTest::newRow("other device") << QString::fromUtf8(kElsewhere) << Reason::Elsewhere;
        QTest::newRow("other computer") << QStringLiteral("您的账户已在其他电脑登录，本机已退出") << Reason::Elsewhere;
        QTest::newRow("elsewhere") << QStringLiteral("已在别处登录") << Reason::Elsewhere;
        QTest::newRow("both: administrator wins") << QStringLiteral("管理员在其他设备上结束了会话") << Reason::Admin;
        QTest::newRow("expired") << QStringLiteral("登录已失效，请重新登录") << Reason::Expired;
        QTest::newRow("empty") << QString() << Reason::Expired;
        QTest::newRow("english text") << QStringLiteral("signed in elsewhere") << Reason::Expired;
    }
    void reasonFromText()
    {
        QFETCH(QString, text);
        QFETCH(Reason, reason);
        // The static reasonFor and a constructed dialog must agree on every row.
        QCOMPARE(SessionKickedDialog::reasonFor(text), reason);
        SessionKickedDialog d(text, {});
        QCOMPARE(d.reason(), reason);
        // Only Expired has no hint box, so its hint rect is empty and the later layout skips that
        // block.
        QCOMPARE(d.hintRect().isEmpty(), reason == Reason::Expired);
        // Only Elsewhere gets the password-page label on its primary button; Admin and Expired get
        // the acknowledge label.
        QCOMPARE(d.primaryLabel(),
                 reason == Reason::Elsewhere ? QStringLiteral("去官网改密码") : QStringLiteral("我知道了"));
    }

    // The status line has up to two parts: a line about the market apps, then a server-message
    // line that repeats the text as sent. Pending replaces the app list with the "ending" line. An
    // empty text adds no server line, so Expired with no apps has no status at all.
    void statusAndLayout_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("status");
        const QString elsewhere = QString::fromUtf8(kElsewhere);
        QTest::newRow("elsewhere with apps")
            << elsewhere << QStringList{"Notes.exe", "DemoApp.exe"} << false
            << QStringLiteral("已结束正在运行的应用市场程序：Notes.exe、DemoApp.exe\n服务端提示：") + elsewhere;
        QTest::newRow("pending, no apps yet")
            << elsewhere << QStringList() << true
            << QStringLiteral("正在结束正在运行的应用市场程序…\n服务端提示：") + elsewhere;
        // Pending wins even when apps are given, and the empty text leaves only the pending line.
        QTest::newRow("pending hides the apps")
            << QString() << QStringList{"A.exe"} << true << QStringLiteral("正在结束正在运行的应用市场程序…");
        QTest::newRow("admin, no apps") << QStringLiteral("账号已被管理员强制下线，请重新登录") << QStringList()
                                        << false << QStringLiteral("服务端提示：账号已被管理员强制下线，请重新登录");
        QTest::newRow("expired, empty") << QString() << QStringList() << false << QString();
    }
    void statusAndLayout()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, apps);
        QFETCH(bool, pending);
        QFETCH(QString, status);
        SessionKickedDialog d(text, apps);
        d.setPending(pending);
        QCOMPARE(d.statusText(), status);

        // The card is 560 wide. The close button, title and logo sit at fixed places whatever the
        // text; only the blocks below the title move.
        QCOMPARE(d.closeRect(), QRect(512, 18, 28, 28));
        QCOMPARE(d.titleRect(), QRect(28, 83, 504, 30));
        QCOMPARE(d.logoRect(), QRect(258, 26, 44, 44));
        // The body is its wrapped height plus 4, with a floor of 22. For example, a one-line body
        // 19 px tall gives max(23, 22) = 23, so it starts at 122 and the cursor below moves to 122
        // + 23 + 15 = 160.
        const int b = std::max(wrapped(14, false, 504, d.bodyText()) + 4, 22);
        QCOMPARE(d.bodyRect(), QRect(28, 122, 504, b));
        int y = 122 + b + 15;
        if (!d.hintText().isEmpty()) {
            // The hint text wraps at 464, which is 20 px in from each side of its 504-wide box.
            // The box is h + 26 tall and the next block starts h + 39 below, which leaves a 13 px
            // gap.
            const int h = wrapped(14, true, 464, d.hintText());
            QCOMPARE(d.hintRect(), QRect(28, y, 504, h + 26));
            y += h + 39;
        }
        if (status.isEmpty()) {
            QVERIFY(d.statusRect().isEmpty());
        } else {
            // The status sits at x 48 with width 464 and is h + 2 tall. The next block starts h +
            // 17 lower, a 15 px gap.
            const int h = wrapped(12, false, 464, status);
            QCOMPARE(d.statusRect(), QRect(48, y, 464, h + 2));
            y += h + 17;
        }
        const QFontMetrics fm(accountpaint::uiFont(13));
        // Each button is its label's advance plus padding, with a minimum width: 60 and 150 for
        // the devices button, 56 and 130 for the primary. The two buttons, with 12 px between
        // them, are centred in 560. With both at their minimums, the devices button starts at (560
        // - 292) / 2 = 134.
        const int f = std::max(fm.horizontalAdvance(QStringLiteral("增加授权设备数")) + 60, 150);
        const int p = std::max(fm.horizontalAdvance(d.primaryLabel()) + 56, 130);
        QCOMPARE(d.devicesRect(), QRect((560 - (f + p + 12)) / 2, y + 4, f, 40));
        // QRect::right() is left + width - 1, so the +13 gives a 12 px gap and matches the 12 in
        // the centring sum.
        QCOMPARE(d.primaryRect(), QRect(d.devicesRect().right() + 13, y + 4, p, 40));
        // The buttons are 40 tall at y + 4, and 24 px of margin follow them, giving a total height
        // of y + 68.
        QCOMPARE(d.size(), QSize(560, y + 68));
    }

    // Button 1 is the primary, 2 is the devices button and 3 is close. The url column is the path
    // added to the service host, and an empty url means nothing may be opened.
    void buttons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("url");
        const QString elsewhere = QString::fromUtf8(kElsewhere);
        QTest::newRow("elsewhere primary: security page, closes") << elsewhere << 1 << true << "/uc.html#security";
        // The administrator word alone is enough to choose Admin.
        QTest::newRow("admin primary: closes only") << QStringLiteral("管理员") << 1 << true << "";
        QTest::newRow("expired primary: closes only") << QString() << 1 << true << "";
        QTest::newRow("devices page stays open") << elsewhere << 2 << false << "/#devices";
        QTest::newRow("close") << elsewhere << 3 << true << "";
    }
    void buttons()
    {
        QFETCH(QString, text);
        QFETCH(int, button);
        QFETCH(bool, closes);
        QFETCH(QString, url);
        // A fixed loopback service host gives opened URLs a known base for the compare below. What
        // was opened is read from caught.urls.
        qputenv("KTR_SERVICE_HOST", "http://127.0.0.1:9");
        UrlCatcher caught;
        QList<QUrl>& opened = caught.urls;
        // The dialog deletes itself on close, so a QPointer turns null and shows whether a click
        // closed it.
        QPointer<SessionKickedDialog> d = SessionKickedDialog::showKicked(text, {});
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const QRect target = button == 1 ? d->primaryRect() : button == 2 ? d->devicesRect() : d->closeRect();
        // A press and a release elsewhere does nothing.
        QTest::mousePress(d, Qt::LeftButton, {}, target.center());
        // pressedId uses the same numbering as the button column.
        QCOMPARE(d->pressedId(), button);
        // Releasing over the body must neither run nor close anything.
        QTest::mouseRelease(d, Qt::LeftButton, {}, d->bodyRect().center());
        QVERIFY(d->isVisible());
        QVERIFY(opened.isEmpty());
        click(d, target.center());
        // Only the devices button leaves the dialog open.
        if (closes)
            QTRY_VERIFY(d.isNull()); // deleted on close
        else
            QVERIFY(d->isVisible());
        if (url.isEmpty()) {
            QVERIFY(opened.isEmpty());
        } else {
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened[0].toString(), QStringLiteral("http://127.0.0.1:9") + url);
        }
        // Deleting a null QPointer does nothing, so rows where the dialog closed pass here too;
        // the devices row removes the dialog that is still open.
        delete d;
    }

    // The 600x300 parent leaves too little room to centre the dialog vertically; the 900x800 one
    // leaves enough.
    void showKickedPlacesOverTheParent_data()
    {
        QTest::addColumn<QSize>("parentSize");
        QTest::addColumn<bool>("small");
        QTest::newRow("large window: centred") << QSize(900, 800) << false;
        QTest::newRow("small window: 60 px below its top") << QSize(600, 300) << true;
    }
    void showKickedPlacesOverTheParent()
    {
        QFETCH(QSize, parentSize);
        QFETCH(bool, small);
        QWidget parent;
        parent.setGeometry(100, 80, parentSize.width(), parentSize.height());
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        LogCapture log;
        QPointer<SessionKickedDialog> d =
            SessionKickedDialog::showKicked(QString::fromUtf8(kElsewhere), {"A.exe", "B.exe"}, &parent);
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(d->windowModality(), Qt::NonModal);
        const QRect ref = parent.frameGeometry();
        // free is the room left in the parent's frame. Below 122 the dialog sits 60 px under the
        // parent's top, otherwise it is centred vertically. Horizontally it is always centred on
        // the frame.
        const int free = ref.height() - d->height();
        QCOMPARE(small, free < 122);
        QCOMPARE(d->pos(), QPoint(ref.x() + (ref.width() - d->width()) / 2, ref.top() + (small ? 60 : free / 2)));
        // showKicked logs the raw reason and the app names joined by commas, and also a timing
        // line from the constructor.
        QVERIFY(log.contains(QStringLiteral("session kicked dialog: reason = ") + QString::fromUtf8(kElsewhere) +
                             " killedApps = A.exe,B.exe"));
        QVERIFY(log.contains("session kicked dialog timing: ctor"));
        delete d;
    }

    // While another application-modal dialog is active, the kicked dialog becomes ApplicationModal
    // rather than the NonModal seen over an ordinary parent.
    void modalWhileAnotherModalIsUp()
    {
        QDialog modal;
        modal.setModal(true);
        modal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&modal));
        QTRY_VERIFY(QApplication::activeModalWidget() == &modal);
        QPointer<SessionKickedDialog> d = SessionKickedDialog::showKicked(QString(), {});
        QCOMPARE(d->windowModality(), Qt::ApplicationModal);
        delete d;
    }

    // From a worker the setters only queue: nothing changes until the GUI thread runs its events.
    void settersFromAnotherThread()
    {
        SessionKickedDialog d(QString::fromUtf8(kElsewhere), {});
        const int before = d.height();
        // The setters are called from a thread that does not own the dialog.
        std::thread worker([&] {
            d.setPending(true);
            d.setPending(false);
            d.setKilledApps({"Notes.exe", "DemoApp.exe"});
        });
        worker.join();
        // Right after the join, neither the pending flag, the app list nor the height has moved,
        // because the calls are still waiting in the GUI thread's queue.
        QVERIFY(!d.isPending());
        QVERIFY(d.killedApps().isEmpty());
        QCOMPARE(d.height(), before);
        // QTRY_COMPARE spins the event loop, and the queued calls then run in the order they were
        // made. Pending therefore ends false, and the app list is the last one set.
        QTRY_COMPARE(d.killedApps(), (QStringList{"Notes.exe", "DemoApp.exe"}));
        QVERIFY(!d.isPending());
        QVERIFY(d.statusText().startsWith(QStringLiteral("已结束正在运行的应用市场程序：Notes.exe、DemoApp.exe")));
        QVERIFY(d.height() >= before); // re-laid out for the longer status
        // On its own thread a setter acts at once.
        d.setPending(true);
        QVERIFY(d.isPending());
    }

    // There are four cases (elsewhere, admin, expired, pending) in each of the four looks (light
    // or dark, Chinese or English), 16 rows in all. The look's name starts each tag.
    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<bool>("pending");
        const QString elsewhere = QString::fromUtf8(kElsewhere);
        for (bool dark : {false, true})
            for (bool english : {false, true}) {
                const QString look = lookName(dark, english);
                QTest::addRow("%s elsewhere", qPrintable(look))
                    << dark << english << elsewhere << QStringList{"Notes.exe", "DemoApp.exe"} << false;
                QTest::addRow("%s admin", qPrintable(look))
                    << dark << english << QStringLiteral("账号已被管理员强制下线，请重新登录") << QStringList()
                    << false;
                QTest::addRow("%s expired", qPrintable(look)) << dark << english << QString() << QStringList() << false;
                QTest::addRow("%s pending", qPrintable(look)) << dark << english << elsewhere << QStringList() << true;
            }
    }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(bool, english);
        QFETCH(QString, text);
        QFETCH(QStringList, apps);
        QFETCH(bool, pending);
        LookScope look(dark, english);
        SessionKickedDialog d(text, apps);
        d.setPending(pending);
        const QImage img = render(d);
        const Theme& t = theme::currentTheme();
        // The card fill is expected per theme. The pixel 14 px in at half height is plain card,
        // away from every text block.
        const QColor card = dark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white);
        QVERIFY(near(pixelAt(img, 14, d.height() / 2), card, 2));
        // 5 px inside the primary button's left edge, at mid height, the pixel must carry the
        // accent fill within a tolerance of 2.
        QVERIFY(near(pixelAt(img, d.primaryRect().left() + 5, d.primaryRect().center().y()), t.accent, 2));
        QVERIFY(countNear(img, d.titleRect(), t.strongText, 40) > 10);
        if (!d.hintRect().isEmpty()) {
            // The hint box has its own tinted fill per theme. Its text, measured with 20 px
            // trimmed from each side to skip the padding, must show more than 10 red pixels.
            QVERIFY(near(pixelAt(img, d.hintRect().left() + 6, d.hintRect().center().y()),
                         dark ? QColor(0x3B, 0x2C, 0x31) : QColor(0xFD, 0xED, 0xED), 2));
            QVERIFY(countNear(img, d.hintRect().adjusted(20, 0, -20, 0), QColor(0xE5, 0x48, 0x4D), 40) > 10);
        }
        if (!d.statusRect().isEmpty())
            QVERIFY(countNear(img, d.statusRect(), t.hintText, 30) > 10);
        // The shot is named after the data tag with spaces turned into dashes, for example
        // "kicked-" plus the look's name and "-admin".
        saveShot(img, QStringLiteral("kicked-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    }

    // The service words its reasons in Chinese. In English the reason is still chosen from those words, and the
    // server line gives the service's sentence in English where the table knows it; a sentence it doesn't know,
    // even one character off a known one, is shown as sent.
    void serverReasonInEnglish_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::newRow("administrator") << QStringLiteral("账号已被管理员强制下线，请重新登录") << Reason::Admin
                                       << QStringLiteral("Account forcibly signed out")
                                       << QStringLiteral("Server message: Your account was signed out by an "
                                                         "administrator. Please sign in again.");
        QTest::newRow("administrator, the staff's revoke")
            << QStringLiteral("您的账户已被管理员强制下线") << Reason::Admin
            << QStringLiteral("Account forcibly signed out")
            << QStringLiteral("Server message: Your account was signed out by an administrator");
        QTest::newRow("other device")
            << QString::fromUtf8(kElsewhere) << Reason::Elsewhere << QStringLiteral("Account signed in elsewhere")
            << QStringLiteral("Server message: Your account was signed in on another device (1 device authorized), so "
                              "this PC has been signed out. To stay signed in on several PCs "
                              "at once, add authorized devices.");
        // The reason still comes out as Admin because it is matched on words. The English line
        // needs the whole sentence, so one extra character leaves the text as sent.
        QTest::newRow("one character more") << QStringLiteral("您的账户已被管理员强制下线。") << Reason::Admin
                                            << QStringLiteral("Account forcibly signed out")
                                            << QStringLiteral("Server message: 您的账户已被管理员强制下线。");
        // No known word means Expired, and the unknown text is passed on unchanged after the
        // English prefix.
        QTest::newRow("unknown") << QStringLiteral("账号已停用") << Reason::Expired << QStringLiteral("Session expired")
                                 << QStringLiteral("Server message: 账号已停用");
    }
    void serverReasonInEnglish()
    {
        QFETCH(QString, text);
        QFETCH(Reason, reason);
        QFETCH(QString, title);
        QFETCH(QString, status);
        SessionKickedDialog d(text, {});
        const QString chinese = d.statusText();
        // In Chinese the status is the server prefix followed by the text exactly as sent.
        QCOMPARE(chinese, QStringLiteral("服务端提示：") + text);
        // Language 1 is English here. The scope guard below puts Chinese back even if a QCOMPARE
        // fails and returns early, so later tests start in Chinese.
        Lang::setLanguage(1);
        Lang::notifyChanged();
        const auto back = qScopeGuard([] {
            Lang::setLanguage(0);
            Lang::notifyChanged();
        });
        // The existing dialog re-reads its texts when the language change is announced, and its
        // reason stays the same.
        QCOMPARE(d.reason(), reason);
        QCOMPARE(d.titleText(), title);
        QCOMPARE(d.statusText(), status);
        // The box grows with the longer English line.
        QCOMPARE(d.statusRect().height(), wrapped(12, false, 464, status) + 2);
        // Made while English is on, the same.
        SessionKickedDialog english(text, {});
        QCOMPARE(english.reason(), reason);
        QCOMPARE(english.statusText(), status);
    }

    void followsLanguage()
    {
        // The administrator word alone makes this an Admin dialog with the acknowledge button.
        SessionKickedDialog d(QStringLiteral("管理员"), {});
        Lang::setLanguage(1);
        Lang::notifyChanged();
        QCOMPARE(d.titleText(), QStringLiteral("Account forcibly signed out"));
        const QFontMetrics fm(accountpaint::uiFont(13));
        // On the language switch the button widths are recomputed from the English labels with the
        // same padding and minimums as in Chinese.
        QCOMPARE(d.primaryRect().width(), std::max(fm.horizontalAdvance(QStringLiteral("Got it")) + 56, 130));
        QCOMPARE(d.devicesRect().width(),
                 std::max(fm.horizontalAdvance(QStringLiteral("Add Authorized Devices")) + 60, 150));
        Lang::setLanguage(0);
        Lang::notifyChanged();
    }
};

KTR_TEST_MAIN(TestSessionKickedDialog)
#include "tst_sessionkickeddialog.moc"
