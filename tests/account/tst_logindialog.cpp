// The login and registration dialog: its layout, hit test and input checks as tables, then driven end to
// end with synthetic clicks and keys against the service host with memory.

#include "account/accountpaint.h"
#include "account/kickconfirmdialog.h"
#include "account/logindialog.h"
#include "accountshots.h"
#include "connectlog.h"
#include "fakeservicehost.h"
#include "servicehoststate.h"
#include "ui/dialogseams.h"
#include "ui/servicehost.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

using namespace ktr::test;
using Host = FakeServiceHost;

namespace {

// Runs `act` on the first modal dialog of type T once it is up (inside its exec()).
template <typename T> void whenModal(std::function<void(T*)> act)
{
    // The timer has no parent and deletes itself once act has run. Polling every 5 ms works from
    // inside a nested exec() because that loop still runs timers.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // activeModalWidget() is the topmost modal. While another dialog type is on top the cast
        // gives null, and polling continues.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        // deleteLater is used because this code runs inside the timer's own timeout slot.
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

// Rejects the dialog after the time, so a script that went wrong fails instead of hanging in exec().
std::unique_ptr<QTimer> giveUpAfter(QDialog& dialog, int ms)
{
    // The caller holds the returned timer until exec() returns. Destroying it stops the timer, so
    // a finished test is not rejected late.
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, &dialog, &QDialog::reject);
    timer->start(ms);
    return timer;
}

// Runs `act` once `ready` holds, checked from the event loop (also inside a nested exec()).
void whenTrue(std::function<bool()> ready, std::function<void()> act)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    // ready is checked on every tick. act runs once, after which the timer stops and deletes
    // itself.
    QObject::connect(poll, &QTimer::timeout, [poll, ready, act] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

void click(QWidget* w, const QPoint& at)
{
    // The first move goes somewhere other than `at`, so the second is a real move and the dialog
    // updates its hover state before the click; for `at` equal to (1, 1) it goes to (2, 2).
    QTest::mouseMove(w, at == QPoint(1, 1) ? QPoint(2, 2) : QPoint(1, 1)); // a move in place would not arrive
    QTest::mouseMove(w, at);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

QString answerOf(const QString& question)
{
    // Only a question of exactly the form "a + b = ?" is answered. For example, "3 + 4 = ?" gives
    // "7"; anything else gives an empty string, which callers treat as no question loaded yet.
    static const QRegularExpression re(QStringLiteral("^(\\d+) \\+ (\\d+) = \\?$"));
    const auto m = re.match(question);
    return m.hasMatch() ? QString::number(m.captured(1).toInt() + m.captured(2).toInt()) : QString();
}

// The state of a service host: alice (password "secret66") signed in on another computer, quota 1.
QString aliceSignedInElsewhere()
{
    // A fresh state directory holds one account whose single session belongs to another device.
    // Any login by alice therefore has to ask before signing that session out.
    const QString dir = freshDir(QStringLiteral("state"));
    const QJsonObject alice{{"username", "alice"},
                            {"password", "secret66"},
                            {"sessions", QJsonArray{QJsonObject{{"token", "t-other"},
                                                                {"device", "other-device"},
                                                                {"name", QStringLiteral("书房电脑")},
                                                                {"ip", "198.51.100.4"},
                                                                {"lastSeen", "2026-10-31 15:42:07"}}}}};
    // The service host state reads its users from accounts.json in this directory.
    writeFile(dir + "/accounts.json", QJsonDocument(QJsonObject{{"users", QJsonArray{alice}}}).toJson());
    return dir;
}

// Keeps the host's recorded requests for one action in the order they arrived.
QList<Host::Request> requestsOf(const Host& host, const QString& action)
{
    QList<Host::Request> out;
    for (const Host::Request& r : host.requests())
        if (r.action == action)
            out << r;
    return out;
}

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    // Both members are set by startHost and reset in cleanup, so each test gets its own host.
    // Tests that never call startHost leave them null.
    std::unique_ptr<ServiceHostState> m_state;

    void startHost(const QString& stateDir)
    {
        // The state installs its routes on the HTTP host. The environment variable is set only
        // after listen() succeeds, so the dialog is pointed at the address being served.
        m_host = std::make_unique<Host>(Host::Scheme::Http);
        m_state = std::make_unique<ServiceHostState>(stateDir);
        m_state->install(*m_host);
        QVERIFY(m_host->listen());
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
    }

    // Switches to register mode with a click and waits for the captcha.
    static void toRegister(LoginDialog& d)
    {
        // The switch link changes the mode; register mode is 456 px tall instead of 364.
        click(&d, d.switchRect().center());
        QVERIFY(!d.isLoginMode());
        QCOMPARE(d.size(), QSize(360, 456));
        // The captcha comes back from the host asynchronously, so this waits until a parseable
        // question is shown.
        QTRY_VERIFY(!answerOf(d.captchaText()).isEmpty());
    }

    static void fillRegister(LoginDialog& d, const QString& user, const QString& pass)
    {
        // keyClicks appends, so the fields must be empty or hold text meant to be extended.
        QTest::keyClicks(d.userEdit(), user);
        QTest::keyClicks(d.passEdit(), pass);
        QTest::keyClicks(d.pass2Edit(), pass);
        QTest::keyClicks(d.captchaEdit(), answerOf(d.captchaText()));
        // Agreement is a box toggled by clicking, not a field. One click from off turns it on.
        click(&d, d.agreeRect().center());
        QVERIFY(d.agreed());
    }

private Q_SLOTS:
    void cleanup()
    {
        // Destroys this test's host and state so the next test starts clean.
        m_host.reset();
        m_state.reset();
    }

    void layout_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QRect>("rect");
        // Each row holds a name, the rectangle in login mode and the rectangle in register mode.
        // An empty QRect means the element is absent in that mode, which editRect reports for
        // hidden edits.
        const QList<std::tuple<const char*, QRect, QRect>> rows = {
            {"user", {24, 132, 312, 42}, {24, 136, 312, 40}},
            {"password", {24, 182, 312, 42}, {24, 184, 312, 40}},
            {"password again", {}, {24, 232, 312, 40}},
            {"captcha answer", {}, {24, 280, 170, 40}},
            {"captcha box", {}, {206, 280, 130, 40}},
            {"remember", {24, 234, 110, 16}, {}},
            {"auto login", {226, 234, 110, 16}, {}},
            {"agree", {}, {24, 332, 16, 16}},
            {"message", {24, 260, 312, 18}, {24, 352, 312, 18}},
            {"submit", {24, 286, 312, 44}, {24, 374, 312, 44}},
            {"switch", {24, 340, 312, 18}, {24, 430, 312, 18}},
            {"close", {326, 14, 24, 24}, {326, 14, 24, 24}},
        };
        // Every element gets one login row and one register row.
        for (const auto& [name, login, reg] : rows) {
            QTest::addRow("login %s", name) << true << QString::fromLatin1(name) << login;
            QTest::addRow("register %s", name) << false << QString::fromLatin1(name) << reg;
        }
    }
    void layout()
    {
        QFETCH(bool, login);
        QFETCH(QString, element);
        QFETCH(QRect, rect);
        qputenv("KTR_SERVICE_HOST", "http://127.0.0.1:9"); // the captcha request of register mode fails fast
        LoginDialog d;
        if (!login)
            d.setRegisterMode(true);
        d.show();
        // Visibility is judged relative to the parent, so only the mode's hiding of a field
        // matters, not whether the window is exposed yet.
        const auto editRect = [](QLineEdit* e) { return e->isVisibleTo(e->parentWidget()) ? e->geometry() : QRect(); };
        const QHash<QString, QRect> got = {
            {"user", editRect(d.userEdit())},
            {"password", editRect(d.passEdit())},
            {"password again", editRect(d.pass2Edit())},
            {"captcha answer", editRect(d.captchaEdit())},
            {"captcha box", d.captchaRect()},
            {"remember", d.rememberRect()},
            {"auto login", d.autoLoginRect()},
            {"agree", d.agreeRect()},
            {"message", d.messageRect()},
            {"submit", d.submitRect()},
            {"switch", d.switchRect()},
            {"close", d.closeRect()},
        };
        // A name missing from the hash would also yield an empty QRect.
        QCOMPARE(got.value(element), rect);
        QCOMPARE(d.size(), QSize(360, login ? 364 : 456));
    }

    void hitTest_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("id");
        // Hit ids: 1 submit, 2 switch, 3 close, 4 captcha box, 5 user terms link, 6 agree box, 7
        // remember, 8 auto login, 0 nothing.
        QTest::newRow("login submit") << true << QPoint(180, 300) << 1;
        QTest::newRow("login switch") << true << QPoint(180, 349) << 2;
        QTest::newRow("login close") << true << QPoint(338, 26) << 3;
        QTest::newRow("login remember") << true << QPoint(30, 240) << 7;
        QTest::newRow("login auto login") << true << QPoint(300, 240) << 8;
        QTest::newRow("login between the toggles") << true << QPoint(180, 240) << 0;
        // The captcha area answers only in register mode; in login mode that spot is empty.
        QTest::newRow("login captcha place is nothing") << true << QPoint(270, 280) << 0;
        QTest::newRow("register submit") << false << QPoint(180, 390) << 1;
        QTest::newRow("register captcha") << false << QPoint(270, 300) << 4;
        QTest::newRow("register agree") << false << QPoint(32, 340) << 6;
        // The agree box is at (24, 332) and 16 px square. (21, 329) lies 3 px above and left of it
        // yet hits, because the target extends 4 px on each side; (19, 340) is 5 px left and
        // misses.
        QTest::newRow("register agree grown by 4") << false << QPoint(21, 329) << 6;
        QTest::newRow("register beside agree") << false << QPoint(19, 340) << 0;
        QTest::newRow("register remember place is nothing") << false << QPoint(30, 240) << 0;
    }
    void hitTest()
    {
        QFETCH(bool, login);
        QFETCH(QPoint, point);
        QFETCH(int, id);
        qputenv("KTR_SERVICE_HOST", "http://127.0.0.1:9");
        LoginDialog d;
        if (!login)
            d.setRegisterMode(true);
        QCOMPARE(d.hitTest(point), id);
    }

    void termsLinks()
    {
        qputenv("KTR_SERVICE_HOST", "http://127.0.0.1:9");
        UrlCatcher caught;
        QList<QUrl>& opened = caught.urls;
        LoginDialog d;
        d.setRegisterMode(true);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The links sit where the sentence puts them: after "我已阅读并同意", then after "和".
        const QFontMetrics fm(accountpaint::uiFont(12));
        // The sentence starts 24 px right of the agree box's left edge.
        const int x0 = d.agreeRect().left() + 24;
        const int userLeft = x0 + fm.horizontalAdvance(QStringLiteral("我已阅读并同意"));
        // Each link's rectangle starts one pixel left of where its text begins.
        QCOMPARE(d.userTermsRect().left(), userLeft - 1);
        const int privacyLeft = userLeft + fm.horizontalAdvance(QStringLiteral("《用户协议》")) +
                                fm.horizontalAdvance(QStringLiteral("和"));
        QCOMPARE(d.privacyTermsRect().left(), privacyLeft - 1);
        QCOMPARE(d.hitTest(d.userTermsRect().center()), 5);
        click(&d, d.userTermsRect().center());
        click(&d, d.privacyTermsRect().center());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[0].toString(), QStringLiteral("http://127.0.0.1:9/protocol.php?type=user"));
        QCOMPARE(opened[1].toString(), QStringLiteral("http://127.0.0.1:9/protocol.php?type=privacy"));
        // The link clicks open two pages but leave the agreement unchecked.
        QVERIFY(!d.agreed()); // a link is not the box
    }

    void validateInput_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("pass2");
        QTest::addColumn<QString>("captcha");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("message"); // empty = valid
        const QString ok = QStringLiteral("secret66");
        QTest::newRow("empty") << true << ""
                               << ""
                               << ""
                               << "" << false << "请输入用户名和密码";
        QTest::newRow("spaces only name") << true << "   " << ok << ""
                                          << "" << false << "请输入用户名和密码";
        QTest::newRow("one character") << true << "a" << ok << ""
                                       << "" << false << "用户名需 2~24 个字符";
        QTest::newRow("25 characters") << true << QString(25, 'a') << ok << ""
                                       << "" << false << "用户名需 2~24 个字符";
        // Twelve letters, a space and twelve letters make 25 characters. This fails the length
        // rule, not the character rule, so length is checked first.
        QTest::newRow("25 with a space, length first") << true << QString(12, 'a') + " " + QString(12, 'a') << ok << ""
                                                       << "" << false << "用户名需 2~24 个字符";
        QTest::newRow("space inside") << true << "a b" << ok << ""
                                      << "" << false << "用户名仅支持中文、字母、数字、下划线、中划线";
        QTest::newRow("punctuation") << true << "al!ce" << ok << ""
                                     << "" << false << "用户名仅支持中文、字母、数字、下划线、中划线";
        QTest::newRow("chinese, digits, _ and -") << true << QStringLiteral("青岚_舟-9") << ok << ""
                                                  << "" << false << "";
        // Leading and trailing spaces are trimmed before the length check, so 24 characters pass.
        QTest::newRow("24 characters, trimmed") << true << "  " + QString(24, 'x') + " " << ok << ""
                                                << "" << false << "";
        QTest::newRow("password of 5") << true << "alice"
                                       << "12345"
                                       << ""
                                       << "" << false << "密码需 6~64 位";
        QTest::newRow("password of 65") << true << "alice" << QString(65, 'p') << ""
                                        << "" << false << "密码需 6~64 位";
        QTest::newRow("password of 64") << true << "alice" << QString(64, 'p') << ""
                                        << "" << false << "";
        // Six spaces pass, because the password is not trimmed and only its length is checked.
        QTest::newRow("password of spaces") << true << "alice"
                                            << "      "
                                            << ""
                                            << "" << false << "";
        // Login mode does not check the repeat, the captcha or the agreement.
        QTest::newRow("login ignores register fields") << true << "alice" << ok << ""
                                                       << "" << false << "";
        QTest::newRow("register, no repeat") << false << "alice" << ok << ""
                                             << "7" << true << "请再次输入密码";
        QTest::newRow("register, repeat differs") << false << "alice" << ok << "secret67"
                                                  << "7" << true << "两次输入的密码不一致";
        // A captcha answer of only spaces counts as missing.
        QTest::newRow("register, no captcha") << false << "alice" << ok << ok << "  " << true << "请输入验证码计算结果";
        QTest::newRow("register, not agreed")
            << false << "alice" << ok << ok << "7" << false << "请先阅读并同意《用户协议》与《隐私政策》";
        QTest::newRow("register, all valid") << false << "alice" << ok << ok << "7" << true << "";
    }
    void validateInput()
    {
        QFETCH(bool, login);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, pass2);
        QFETCH(QString, captcha);
        QFETCH(bool, agree);
        QFETCH(QString, message);
        qputenv("KTR_SERVICE_HOST", "http://127.0.0.1:9");
        LoginDialog d;
        d.show();
        if (!login)
            d.setRegisterMode(true);
        d.userEdit()->setText(user);
        d.passEdit()->setText(pass);
        d.pass2Edit()->setText(pass2);
        d.captchaEdit()->setText(captcha);
        // The agreement can be set only by clicking its box, which starts unchecked.
        if (agree)
            click(&d, d.agreeRect().center());
        QString got;
        // validateInput returns true exactly when it writes no message.
        QCOMPARE(d.validateInput(&got), message.isEmpty());
        QCOMPARE(got, message);
        if (!message.isEmpty()) {
            // Submitting shows the same text in red and sends nothing.
            d.submit();
            QCOMPARE(d.message(), message);
            QVERIFY(d.messageIsError());
            QVERIFY(!d.isBusy());
        }
    }

    // Login with the device quota: cancel keeps the dialog open, "继续登录" repeats with the confirmation
    // flag; exec() returns Accepted with token, user name, the toggles and the password.
    void loginWithConfirmation()
    {
        startHost(aliceSignedInElsewhere());
        LoginDialog d;
        const auto guard = giveUpAfter(d, 15000);

        int kickDialogs = 0;
        QStringList shownNames;
        QString quota;
        // The zero-delay timer runs the script once exec() has started its loop, so the kick
        // dialogs open modally over a running login dialog.
        QTimer::singleShot(0, &d, [&] {
            QTest::keyClicks(d.userEdit(), "alice");
            QTest::keyClicks(d.passEdit(), "secret66");
            click(&d, d.autoLoginRect().center()); // automatic login turns remember on too
            QVERIFY(d.autoLogin() && d.remember());
            // Registered before submitting; the kick dialog opens only when the host's login reply
            // arrives.
            whenModal<KickConfirmDialog>([&](KickConfirmDialog* k) {
                ++kickDialogs;
                for (const auto& dev : k->devices())
                    shownNames << dev.name + "|" + dev.ip;
                quota = k->quotaText();
                QCOMPARE(d.message(), QStringLiteral("该账户已在其他电脑登录，请确认"));
                click(k, k->closeRect().center()); // cancel first
                // Waits until the kick dialog is gone, the login dialog is the top modal again and
                // the cancel text is shown, before submitting a second time.
                whenTrue(
                    [&] {
                        return QApplication::activeModalWidget() == &d &&
                               d.message() == QStringLiteral("已取消登录，其他电脑不受影响");
                    },
                    [&] {
                        QCOMPARE(d.message(), QStringLiteral("已取消登录，其他电脑不受影响"));
                        QVERIFY(d.messageIsError());
                        QVERIFY(d.isVisible());
                        QVERIFY(!d.isBusy());
                        // Registered before the second submit so it catches the next kick dialog.
                        whenModal<KickConfirmDialog>([&](KickConfirmDialog* again) {
                            ++kickDialogs;
                            click(again, again->confirmRect().center());
                        });
                        click(&d, d.submitRect().center()); // submit again, confirm this time
                    });
            });
            // Return in the password field submits. The busy state and progress text are set at
            // once, before any reply arrives.
            QTest::keyClick(d.passEdit(), Qt::Key_Return);
            QVERIFY(d.isBusy());
            QCOMPARE(d.message(), QStringLiteral("正在登录…"));
        });
        // exec() blocks until the confirmed login accepts, or the guard rejects after 15 s.
        const int code = d.exec();
        QCOMPARE(code, int(QDialog::Accepted));
        QCOMPARE(kickDialogs, 2);
        QCOMPARE(shownNames, QStringList{QStringLiteral("书房电脑|198.51.100.4")});
        QCOMPARE(quota, QStringLiteral("授权 1 台设备"));
        QVERIFY(!d.token().isEmpty());
        QCOMPARE(d.username(), QStringLiteral("alice"));
        QVERIFY(d.remember());
        QVERIFY(d.autoLogin());
        QCOMPARE(d.password(), QStringLiteral("secret66"));

        const QList<Host::Request> logins = requestsOf(*m_host, "login");
        // There are three logins: the first submit, the submit after cancelling, and the confirmed
        // repeat. All carry precheck 1, and only the last carries confirm.
        QCOMPARE(logins.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(logins[i].json.value("precheck").toInt(), 1);
            QCOMPARE(logins[i].json.contains("confirm"), i == 2);
            QVERIFY(!logins[i].json.contains("captcha_id"));
            QVERIFY(!logins[i].json.contains("agree"));
        }
        QCOMPARE(logins[2].json.value("confirm").toInt(), 1);
        // The other computer was signed out; ours holds the token.
        const QJsonArray sessions = m_state->user("alice").value("sessions").toArray();
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions[0].toObject().value("token").toString(), d.token());
    }

    void loginRefusedShowsTheServiceText()
    {
        startHost(aliceSignedInElsewhere());
        LoginDialog d;
        d.show();
        d.setCredentials("alice", "wrong-pw", false);
        click(&d, d.submitRect().center());
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.message(), QStringLiteral("用户名或密码错误"));
        QVERIFY(d.messageIsError());
        QVERIFY(d.isVisible());
        QVERIFY(requestsOf(*m_host, "captcha").isEmpty()); // login mode asks for no captcha
    }

    // Enter while a request runs sends nothing more; Escape in a field closes.
    void enterWhileBusyAndEscape()
    {
        startHost(aliceSignedInElsewhere());
        // A refusal delayed 200 ms keeps the dialog busy long enough to try sending again.
        Host::Reply slow = Host::Reply::json(QJsonObject{{"ok", 0}, {"msg", "x"}});
        slow.delayMs = 200;
        m_host->route("POST", "/api/auth.php", "login", slow);
        LoginDialog d;
        d.show();
        d.setCredentials("alice", "secret66", true);
        // Return in both fields and a submit click, all while busy, must add no request beyond the
        // first.
        QTest::keyClick(d.passEdit(), Qt::Key_Return);
        QTest::keyClick(d.userEdit(), Qt::Key_Return);
        click(&d, d.submitRect().center());
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(requestsOf(*m_host, "login").size(), 1);
        QSignalSpy finished(&d, &QDialog::finished);
        // Escape pressed inside a line edit still reaches the dialog and rejects it.
        QTest::keyClick(d.userEdit(), Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void setCredentialsAndToggles()
    {
        LoginDialog d;
        d.show();
        d.passEdit()->setText("typed");
        // The empty password keeps the typed text, and true turns remember on.
        d.setCredentials("bob", QString(), true);
        QCOMPARE(d.userEdit()->text(), QStringLiteral("bob"));
        QCOMPARE(d.password(), QStringLiteral("typed")); // an empty password leaves the field
        // Turning automatic login on also turns remember on.
        click(&d, d.autoLoginRect().center());
        QVERIFY(d.autoLogin() && d.remember());
        d.setCredentials("bob", "pw", false); // remember off takes automatic login with it
        QVERIFY(!d.remember() && !d.autoLogin());
        click(&d, d.rememberRect().center());
        click(&d, d.autoLoginRect().center());
        // Remember, then automatic login, then remember again: switching remember off while
        // automatic login is on switches both off.
        click(&d, d.rememberRect().center()); // remember off: automatic login off too
        QVERIFY(!d.remember() && !d.autoLogin());
    }

    // The register mode opens with empty password fields though the login was filled with the remembered one;
    // going back to the login gives that password back.
    void registerStartsWithoutTheRememberedPassword()
    {
        // An empty state directory means no accounts exist; only the captcha needs to work here.
        startHost(freshDir("state"));
        LoginDialog d;
        d.show();
        d.setCredentials("alice", "secret66", true);
        toRegister(d);
        QCOMPARE(d.userEdit()->text(), QStringLiteral("alice"));
        QVERIFY(d.passEdit()->text().isEmpty());
        QVERIFY(d.pass2Edit()->text().isEmpty());
        QTest::keyClicks(d.passEdit(), "newpass1");
        click(&d, d.switchRect().center());
        QVERIFY(d.isLoginMode());
        QCOMPARE(d.password(), QStringLiteral("secret66"));
    }

    // Register: the captcha is fetched on the switch, the welcome shows, and the dialog closes when the
    // 900 ms timer fires.
    void registerWelcomesAndCloses()
    {
        startHost(freshDir("state"));
        LoginDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::keyClicks(d.userEdit(), "bob");
        // Submitting with no password shows a validation message, which the switch to register
        // mode must clear.
        d.submit(); // a message to be cleared by the switch
        QVERIFY(!d.message().isEmpty());
        toRegister(d);
        QVERIFY(d.message().isEmpty());
        QCOMPARE(d.userEdit()->text(), QStringLiteral("bob")); // typed text stays
        // Cleared because fillRegister types, and typing appends to the name already there.
        d.userEdit()->clear();
        fillRegister(d, QStringLiteral("bob"), QStringLiteral("bobpass1"));
        QSignalSpy finished(&d, &QDialog::finished);
        // Return in the captcha field submits the registration.
        QTest::keyClick(d.captchaEdit(), Qt::Key_Return);
        QCOMPARE(d.message(), QStringLiteral("正在注册…"));
        QTRY_COMPARE(d.message(), QStringLiteral("注册成功，欢迎你，bob"));
        QVERIFY(!d.messageIsError());
        // The dialog stays busy while the welcome is shown, until the close timer fires.
        QVERIFY(d.isBusy());
        QCOMPARE(d.closeTimer()->interval(), 900);
        QVERIFY(d.closeTimer()->isActive() && d.closeTimer()->isSingleShot());
        QCOMPARE(finished.count(), 0);
        // Fires the timeout at once instead of waiting 900 ms.
        QMetaObject::invokeMethod(d.closeTimer(), "timeout");
        QCOMPARE(finished.count(), 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isBusy());
        QVERIFY(!d.token().isEmpty());
        QCOMPARE(d.username(), QStringLiteral("bob"));
        const auto regs = requestsOf(*m_host, "register");
        QCOMPARE(regs.size(), 1);
        // Bob has no other sessions, so one request with the agreement flag and no confirm is
        // enough.
        QCOMPARE(regs[0].json.value("agree").toInt(), 1);
        QVERIFY(!regs[0].json.contains("confirm"));
        QVERIFY(!m_state->user("bob").isEmpty());
    }

    // A wrong answer shows the service's text and brings a new captcha; a failed captcha request says
    // so in the box and a click asks again.
    void captchaRefusedAndRefreshed()
    {
        startHost(freshDir("state"));
        LoginDialog d;
        d.show();
        toRegister(d);
        // The first captcha id is kept to prove the refusal brings a new one.
        const QString first = d.captchaId();
        fillRegister(d, "carol", "carolpw1");
        // The wrong answer replaces the one fillRegister typed.
        d.captchaEdit()->setText("999");
        click(&d, d.submitRect().center());
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.message(), QStringLiteral("验证码错误，请重新计算"));
        QTRY_VERIFY(!d.isCaptchaLoading() && d.captchaId() != first && !d.captchaId().isEmpty());
        QVERIFY(d.captchaEdit()->text().isEmpty()); // the new question clears the answer

        // From here the captcha route fails with HTTP 500 until the routes are installed again.
        m_host->route("GET", "/api/auth.php", "captcha", Host::Reply::raw(500, "down"));
        click(&d, d.captchaRect().center());
        // The loading text appears synchronously on the click, before any reply.
        QCOMPARE(d.captchaText(), QStringLiteral("获取中…"));
        QTRY_COMPARE(d.captchaText(), QStringLiteral("获取失败 点击刷新"));
        QVERIFY(d.captchaId().isEmpty());
        QCOMPARE(d.message(), QStringLiteral("服务器返回 HTTP 500，请稍后重试"));
        // installAccounts puts the normal routes back, so the next click gets a real captcha.
        m_state->installAccounts(*m_host);
        click(&d, d.captchaRect().center());
        QTRY_VERIFY(!answerOf(d.captchaText()).isEmpty());
        // Four captcha requests: on the switch, after the refusal, the failed one, and the retry.
        QCOMPARE(requestsOf(*m_host, "captcha").size(), 4);
    }

    // The mended fault: the service spends a captcha on the pre-check, so the confirmed repeat of a
    // registration is refused. The dialog fetches a new captcha, says so, and the next submit goes out
    // confirmed with the new captcha instead of asking (and failing) again.
    void confirmedRegistrationGetsANewCaptcha()
    {
        startHost(aliceSignedInElsewhere());
        LoginDialog d;
        const auto guard = giveUpAfter(d, 15000);
        int kickDialogs = 0;
        QString firstCaptcha;
        // Registering as alice, who already has a session elsewhere, brings up the kick dialog
        // after the pre-check.
        QTimer::singleShot(0, &d, [&] {
            toRegister(d);
            firstCaptcha = d.captchaId();
            fillRegister(d, "alice", "secret66");
            whenModal<KickConfirmDialog>([&](KickConfirmDialog* k) {
                ++kickDialogs;
                click(k, k->confirmRect().center());
            });
            click(&d, d.submitRect().center());
        });
        // step polls until the expired-captcha message shows, a new captcha has loaded and the
        // dialog is idle. It then answers the new captcha and submits, and it stops once the
        // dialog finishes.
        QTimer step;
        step.setInterval(10);
        connect(&step, &QTimer::timeout, &d, [&] {
            if (d.message() != QStringLiteral("验证码已失效，请计算新的验证码后再次提交") || d.isCaptchaLoading() ||
                d.captchaId() == firstCaptcha || d.isBusy())
                return;
            step.stop();
            QVERIFY(d.isVisible());
            QVERIFY(d.messageIsError());
            QTest::keyClicks(d.captchaEdit(), answerOf(d.captchaText()));
            click(&d, d.submitRect().center());
        });
        step.start();
        connect(&d, &LoginDialog::finished, &step, &QTimer::stop);
        // As soon as the close timer starts, its timeout is fired without waiting.
        QTimer welcome;
        welcome.setInterval(10);
        connect(&welcome, &QTimer::timeout, &d, [&] {
            if (d.closeTimer()->isActive()) {
                welcome.stop();
                QCOMPARE(d.message(), QStringLiteral("注册成功，欢迎你，alice"));
                QMetaObject::invokeMethod(d.closeTimer(), "timeout");
            }
        });
        welcome.start();
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(kickDialogs, 1); // the user confirmed once
        const auto regs = requestsOf(*m_host, "register");
        // Three register requests: the pre-check without confirm, the confirmed repeat carrying
        // the first captcha, and the resubmission carrying the new one.
        QCOMPARE(regs.size(), 3);
        QVERIFY(!regs[0].json.contains("confirm"));
        QCOMPARE(regs[1].json.value("confirm").toInt(), 1);
        QCOMPARE(regs[1].json.value("captcha_id").toString(), firstCaptcha); // spent by the pre-check
        QCOMPARE(regs[2].json.value("confirm").toInt(), 1);
        QVERIFY(regs[2].json.value("captcha_id").toString() != firstCaptcha);
        QVERIFY(!d.token().isEmpty());
        // Only one session remains, so the other computer's session ended when the registration
        // went through.
        QCOMPARE(m_state->user("alice").value("sessions").toArray().size(), 1);
    }

    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("login");
        for (bool dark : {false, true})
            for (bool english : {false, true})
                for (bool login : {true, false})
                    QTest::addRow("%s %s", qPrintable(lookName(dark, english)), login ? "login" : "register")
                        << dark << english << login;
    }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(bool, english);
        QFETCH(bool, login);
        startHost(freshDir("state"));
        LookScope look(dark, english);
        LoginDialog d;
        d.show();
        if (!login) {
            toRegister(d);
            // The agreement is checked in register mode so its drawn state is part of the shot.
            click(&d, d.agreeRect().center());
        } else {
            d.setCredentials("alice", "secret66", true);
        }
        // With the name cleared, submit fails validation in either mode and draws the red message
        // line.
        d.userEdit()->clear();
        d.submit(); // the red message line
        const QImage img = render(d);
        const Theme& t = theme::currentTheme();
        // The card fill is sampled 12 px from the left edge, halfway down.
        QVERIFY(near(pixelAt(img, 12, d.height() / 2), t.windowBackground, 2));
        QVERIFY(near(pixelAt(img, d.submitRect().left() + 6, d.submitRect().center().y()), t.accent, 2));
        // The fields follow the theme too: no white field on the dark card.
        const QRect field = d.passEdit()->geometry();
        const QColor fieldFill = pixelAt(img, field.right() - 12, field.center().y());
        QVERIFY2(dark ? fieldFill.lightnessF() < 0.3 : fieldFill.lightnessF() > 0.9, qPrintable(fieldFill.name()));
        const QString msg = d.message();
        const int k = QFontMetrics(accountpaint::uiFont(12)).horizontalAdvance(msg);
        // The dot and the text are centred together as one group: 13 px of dot, a gap, then text
        // starting at dotX + 14. For example, width 360 and k = 200 give (359 - 213) / 2 = 73.
        const int dotX = (d.width() - 1 - k - 13) / 2;
        QVERIFY(near(pixelAt(img, dotX + 3, d.messageRect().center().y()), QColor(0xE8, 0x11, 0x23), 30));
        QVERIFY(countNear(img, QRect(dotX + 14, d.messageRect().y(), k, 18), QColor(0xE8, 0x11, 0x23), 40) > 5);
        if (login) {
            // setCredentials with true checked remember, so its box is drawn in the accent colour.
            QVERIFY(near(pixelAt(img, d.rememberRect().x() + 3, d.rememberRect().y() + 13), t.accent, 4));
            // Both labels fit: the second toggle ends at W - 25 and the first ends before it starts.
            const QFontMetrics fm(accountpaint::uiFont(12));
            QCOMPARE(d.autoLoginRect().right(), d.width() - 25);
            QVERIFY(d.autoLoginRect().left() + 22 + fm.horizontalAdvance(Lang::tr("自动登录")) <= d.width() - 24);
            QVERIFY(d.rememberRect().left() + 22 + fm.horizontalAdvance(Lang::tr("记住密码")) <
                    d.autoLoginRect().left());
        } else {
            // The captcha box's own fill is sampled 4 px in from its left edge, clear of its text.
            QVERIFY(near(pixelAt(img, d.captchaRect().left() + 4, d.captchaRect().center().y()),
                         dark ? QColor(0x1C, 0x20, 0x27) : QColor(0xF4, 0xF6, 0xFA), 2));
            QVERIFY(countNear(img, d.userTermsRect(), t.accent, 40) > 5);
            QVERIFY(countNear(img, d.privacyTermsRect(), t.accent, 40) > 5);
            QVERIFY(d.privacyTermsRect().right() < d.width() - 8); // the sentence fits
        }
        saveShot(img, QStringLiteral("login-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    }

    // The message line stays inside the card, 24 px from either edge, in both languages and themes: the
    // refusal of a registration without the agreement is drawn whole, its dot where the line's group of dot and
    // text is centred at the largest size from 12 px down to 9 px at which the text fits beside the dot. A text
    // of the service too long even at 9 px stays inside the card too.
    void messageLineFitsTheCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("serviceText");
        for (bool dark : {false, true})
            for (bool english : {false, true})
                QTest::addRow("%s refusal", qPrintable(lookName(dark, english))) << dark << english << false;
        // Only one long service text case is added, in English and the light theme.
        QTest::addRow("english-light long service text") << false << true << true;
    }
    void messageLineFitsTheCard()
    {
        QFETCH(bool, dark);
        QFETCH(bool, english);
        QFETCH(bool, serviceText);
        startHost(freshDir("state"));
        LookScope look(dark, english);
        LoginDialog d;
        d.show();
        if (serviceText) {
            const QString msg = QStringLiteral("The service refused this sign-in because the account has been "
                                               "locked by its administrator until further notice");
            m_host->route("POST", QStringLiteral("/api/auth.php"), QStringLiteral("login"),
                          Host::Reply::json(QJsonObject{{"ok", 0}, {"code", "LOCKED"}, {"msg", msg}}));
            d.setCredentials("alice", "secret66", false);
            click(&d, d.submitRect().center());
            QTRY_VERIFY(!d.isBusy());
            QCOMPARE(d.message(), msg);
        } else {
            toRegister(d);
            QTest::keyClicks(d.userEdit(), "alice");
            QTest::keyClicks(d.passEdit(), "secret66");
            QTest::keyClicks(d.pass2Edit(), "secret66");
            QTest::keyClicks(d.captchaEdit(), answerOf(d.captchaText()));
            click(&d, d.submitRect().center());
            QCOMPARE(d.message(), Lang::tr("请先阅读并同意《用户协议》与《隐私政策》"));
        }
        const QImage img = render(d);
        saveShot(
            img,
            QStringLiteral("login-message-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
        const QColor red(0xE8, 0x11, 0x23);
        const QRect band = d.messageRect();
        int left = -1;
        int right = -1;
        // Scans every column for any pixel within 60 of the message red inside the message band.
        // left and right end as the first and last inked columns.
        for (int x = 0; x < img.width(); ++x)
            if (countNear(img, QRect(x, band.top(), 1, band.height()), red, 60) > 0) {
                left = left < 0 ? x : left;
                right = x;
            }
        QVERIFY2(left >= 24 && right <= d.width() - 25, qPrintable(QStringLiteral("ink %1..%2").arg(left).arg(right)));
        if (serviceText)
            return;
        const QString text = d.message();
        // Repeats the dialog's shrink rule: from 12 px down to 9 px, stopping at the first size
        // where the text fits the band width minus 14 px kept for the dot.
        int size = 12;
        while (size > 9 && QFontMetrics(accountpaint::uiFont(size)).horizontalAdvance(text) > band.width() - 14)
            --size;
        const int k = QFontMetrics(accountpaint::uiFont(size)).horizontalAdvance(text);
        QVERIFY(k <= band.width() - 14);
        const int dotX = (d.width() - 1 - k - 13) / 2;
        // One pixel of slack allows for rounding where the dot's first ink lands.
        QVERIFY2(left >= dotX && left <= dotX + 1, qPrintable(QStringLiteral("dot at %1, not %2").arg(left).arg(dotX)));
        QVERIFY(near(pixelAt(img, dotX + 3, band.center().y()), red, 30));
        // The text's last glyph reaches the end of the whole text.
        QVERIFY2(right >= dotX + 14 + k - 8,
                 qPrintable(QStringLiteral("ink ends at %1 of %2").arg(right).arg(dotX + 14 + k)));
    }

    // A dialog opened without a service (the panel does not open one, another caller might) sends neither the
    // captcha request of registering nor the login with its name and password, and says why in its message.
    void noServiceSendsNothing_data()
    {
        QTest::addColumn<bool>("login");
        QTest::newRow("login") << true;
        QTest::newRow("register") << false;
    }
    void noServiceSendsNothing()
    {
        QFETCH(bool, login);
        // Saves the environment variable, removes it, clears the default host and resets the
        // connection log, so the dialog has no service at all.
        const QByteArray saved = qgetenv("KTR_SERVICE_HOST");
        qunsetenv("KTR_SERVICE_HOST");
        ktr::setDefaultServiceHostForTesting(QUrl());
        clearConnectAttempts();
        {
            LoginDialog d;
            d.show();
            if (login) {
                d.setCredentials(QStringLiteral("alice"), QStringLiteral("secret66"), false);
                d.submit();
            } else {
                d.setRegisterMode(true);
            }
            // Both the login submit and the switch to register mode report the no-service text
            // instead of sending anything.
            QTRY_COMPARE(d.message(), ktr::noServiceText());
            QVERIFY(d.token().isEmpty());
        }
        ktr::resetDefaultServiceHostForTesting();
        qputenv("KTR_SERVICE_HOST", saved);
        // An empty list shows no connection was attempted in either mode.
        QCOMPARE(connectAttempts(), QStringList());
    }
};

KTR_TEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
