/*
 * Tests the lock card through its password fields, its clicks and keys, and its animation ticks.
 * Each case builds a LockDialog in one of four modes and often gives it a verifier made with one
 * round, so checks stay cheap. It then submits with tryAccept or with Return and waits on isBusy
 * while the check or the new hash runs on the thread pool. Each case asserts the error text, the
 * focused field, the closing state, result, madeHash, upgradedHash and the onVerified and
 * onRemoveConfirmed callbacks. Helpers find fields by object name, count pool jobs, click, and
 * play the five-tick fade-out.
 */
#include "lock/lockdialog.h"
#include "lock/passwordhash.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/servicehost.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <utility>

namespace {

QLineEdit* edit(LockDialog& d, const char* name)
{
    // findChild yields null when no field has that name, which is why the second field is looked
    // up conditionally for modes that lack it.
    return d.findChild<QLineEdit*>(QLatin1String(name));
}

// The jobs the card has on the pool (a check, or the new password's hash).
int watchers(LockDialog& d)
{
    // Each pool job is tracked by a QFutureWatcherBase parented to the card, so this count shows
    // how many jobs are in flight, as used by doubleReturnChecksOnce.
    return int(d.findChildren<QFutureWatcherBase*>().size());
}

// Salt "ab" and the SHA-256 of "ab" + "abcd": the older form of a hash of "abcd".
const QString kOlderHash = QStringLiteral("ab$828cc4ccd2abfcd659e946ce64a37fc7dc69cd4f312f9d24eff923c7738eea4a");

void click(QWidget& w, QPoint at)
{
    // The pointer moves first so that press and release land where it is. The card acts only when
    // both fall on the same target, as pressOkReleaseElsewhere shows.
    QTest::mouseMove(&w, at);
    QTest::mousePress(&w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, at);
}

// Runs the five ticks of the fade-out close.
void tickClose(LockDialog& d)
{
    // fadeInShakeAndClose shows that the card is still visible after four ticks of a close and
    // hidden after the fifth.
    for (int i = 0; i < 5; ++i)
        d.animationTick();
}

} // namespace

class TestLockDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function, so a case that switches language or theme does not leak into
    // the next.
    void cleanup()
    {
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
    }

    // Each row gives a mode, an optional stored password, the two fields' texts, the expected
    // error and the object name of the field that should hold focus on error. An empty error means
    // the card accepts and closes.
    void input_data()
    {
        QTest::addColumn<LockDialog::Mode>("mode");
        QTest::addColumn<QString>("stored"); // the password the verifier was made from; null = no verifier
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("error"); // empty = accepted
        QTest::addColumn<QString>("focus");
        const QString a3 = QStringLiteral("abc"), a4 = QStringLiteral("abcd");
        const QString a32(32, QLatin1Char('x')), a33(33, QLatin1Char('x'));
        // This emoji is a surrogate pair, so length is counted in UTF-16 units. "ab" plus the
        // emoji is 4 units and passes, while "a" plus the emoji is 3 and is refused like "abc".
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        const QString len = QString::fromUtf8("密码长度需在 4~32 位之间");
        const QString pw = QStringLiteral("lockPassword"), second = QStringLiteral("lockSecond");
        QTest::newRow("set, 3") << LockDialog::Mode::Set << QString() << a3 << a3 << len << pw;
        QTest::newRow("set, 4") << LockDialog::Mode::Set << QString() << a4 << a4 << QString() << QString();
        QTest::newRow("set, 32") << LockDialog::Mode::Set << QString() << a32 << a32 << QString() << QString();
        QTest::newRow("set, 33") << LockDialog::Mode::Set << QString() << a33 << a33 << len << pw;
        QTest::newRow("set, 2 + emoji = 4")
            << LockDialog::Mode::Set << QString() << "ab" + emoji << "ab" + emoji << QString() << QString();
        QTest::newRow("set, 1 + emoji = 3")
            << LockDialog::Mode::Set << QString() << "a" + emoji << "a" + emoji << len << pw;
        QTest::newRow("set, empty") << LockDialog::Mode::Set << QString() << QString() << QString()
                                    << QString::fromUtf8("密码不能为空") << pw;
        // A mismatch moves focus to the repeat field, not the first one.
        QTest::newRow("set, mismatch") << LockDialog::Mode::Set << QString() << a4 << QStringLiteral("abce")
                                       << QString::fromUtf8("两次输入的密码不一致") << second;
        // A null stored value means setVerifier is never called. Verify, change and remove then
        // refuse even a well-formed password, and focus stays on the first field.
        const QString noVerifier = QString::fromUtf8("校验器未初始化，操作被拒绝");
        QTest::newRow("verify, no verifier")
            << LockDialog::Mode::Verify << QString() << a4 << QString() << noVerifier << pw;
        QTest::newRow("change, no verifier")
            << LockDialog::Mode::Change << QString() << a4 << QString() << noVerifier << pw;
        QTest::newRow("remove, no verifier")
            << LockDialog::Mode::Remove << QString() << a4 << QString() << noVerifier << pw;
        QTest::newRow("verify, wrong") << LockDialog::Mode::Verify << a4 << QStringLiteral("abce") << QString()
                                       << QString::fromUtf8("密码错误，请重试") << pw;
        QTest::newRow("change, wrong") << LockDialog::Mode::Change << a4 << QStringLiteral("abce") << QString()
                                       << QString::fromUtf8("旧密码错误，请重试") << pw;
        QTest::newRow("remove, wrong") << LockDialog::Mode::Remove << a4 << QStringLiteral("abce") << QString()
                                       << QString::fromUtf8("密码错误，无法移除") << pw;
        QTest::newRow("verify, right") << LockDialog::Mode::Verify << a4 << a4 << QString() << QString() << QString();
        QTest::newRow("remove, right") << LockDialog::Mode::Remove << a4 << a4 << QString() << QString() << QString();
        // A change card accepts a right old password with an empty new field. It then reports an
        // empty newPassword and makes no hash, per the madeHash check below.
        QTest::newRow("change, right, new empty")
            << LockDialog::Mode::Change << a4 << a4 << QString() << QString() << QString();
        QTest::newRow("change, right, new 4")
            << LockDialog::Mode::Change << a4 << a4 << QStringLiteral("wxyz") << QString() << QString();
        QTest::newRow("change, right, new 3") << LockDialog::Mode::Change << a4 << a4 << a3 << len << second;
        QTest::newRow("change, right, new 33") << LockDialog::Mode::Change << a4 << a4 << a33 << len << second;
    }
    void input()
    {
        QFETCH(LockDialog::Mode, mode);
        QFETCH(QString, stored);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, error);
        QFETCH(QString, focus);
        // The stack card is never shown. tryAccept and the state getters work on the hidden
        // widget.
        LockDialog d(mode);
        if (!stored.isNull())
            d.setVerifier(passwordhash::makePasswordHash(stored, 1));
        QStringList verified;
        d.onVerified = [&](const QString& p) { verified << p; };
        edit(d, "lockPassword")->setText(first);
        if (auto* s = edit(d, "lockSecond"))
            s->setText(second);
        // Submits without any key event. Work that goes to the pool finishes later, so the QTRY
        // below waits for isBusy to clear before any assertion.
        d.tryAccept(false);
        QTRY_VERIFY(!d.isBusy());
        QCOMPARE(d.errorText(), error);
        // Closing starts exactly when no error was shown, so every accepted row must be closing
        // and every refused row must not be.
        QCOMPARE(d.isClosing(), error.isEmpty());
        if (!error.isEmpty()) {
            QVERIFY(d.focusWidget());
            QCOMPARE(d.focusWidget()->objectName(), focus);
        } else {
            // The result is only set once the fade-out has run. Reading it before the five ticks
            // would not show acceptance.
            tickClose(d);
            QCOMPARE(d.result(), 1);
            QCOMPARE(d.newPassword(), mode == LockDialog::Mode::Set      ? first
                                      : mode == LockDialog::Mode::Change ? second
                                                                         : QString());
        }
        // A new password leaves the card as its hash; nothing else leaves one.
        const QString newPassword = mode == LockDialog::Mode::Set      ? first
                                    : mode == LockDialog::Mode::Change ? second
                                                                       : QString();
        if (error.isEmpty() && !newPassword.isEmpty()) {
            // A made hash must verify the new password and be in the current form, never the older
            // two-part one.
            QVERIFY(passwordhash::verifyPasswordHash(d.madeHash(), newPassword));
            QVERIFY(!passwordhash::isLegacyPasswordHash(d.madeHash()));
        } else {
            QCOMPARE(d.madeHash(), QString());
        }
        // Only a successful check tells the owner the password.
        QCOMPARE(verified, (mode != LockDialog::Mode::Set && !stored.isNull() && first == stored) ? QStringList{first}
                                                                                                  : QStringList{});
    }

    void doubleReturnChecksOnce()
    {
        // Two Return presses arrive while the first check is still on the pool. The second must
        // not start another job, so exactly one watcher exists and the field is disabled.
        LockDialog d(LockDialog::Mode::Verify);
        d.setVerifier(passwordhash::makePasswordHash(QStringLiteral("abcd"), 1));
        int verified = 0;
        d.onVerified = [&](const QString&) { ++verified; };
        QLineEdit* e = edit(d, "lockPassword");
        e->setText(QStringLiteral("abcd"));
        QTest::keyClick(e, Qt::Key_Return);
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(watchers(d), 1);
        QVERIFY(d.isBusy());
        QVERIFY(!e->isEnabled());
        // Waits for the pool check to come back and the card to begin closing. The callback must
        // have fired once, not twice.
        QTRY_VERIFY(d.isClosing());
        QCOMPARE(verified, 1);
    }

    // The new password's hash of 100,000 rounds is made on the pool: the card stays busy and refuses a second
    // submit meanwhile, and hands the hash on only when it is still open to take it.
    void newPasswordHashedOnThePool_data()
    {
        QTest::addColumn<LockDialog::Mode>("mode");
        QTest::addColumn<QString>("ending"); // what happens while the hash is made
        // Three endings for each of the two modes that make a new hash: let it finish, Escape
        // while busy, or destroy the card while busy.
        for (const LockDialog::Mode mode : {LockDialog::Mode::Set, LockDialog::Mode::Change}) {
            const char* name = mode == LockDialog::Mode::Set ? "set" : "change";
            QTest::addRow("%s, waited for", name) << mode << QStringLiteral("wait");
            QTest::addRow("%s, closed meanwhile", name) << mode << QStringLiteral("escape");
            QTest::addRow("%s, card gone meanwhile", name) << mode << QStringLiteral("delete");
        }
    }
    void newPasswordHashedOnThePool()
    {
        QFETCH(LockDialog::Mode, mode);
        QFETCH(QString, ending);
        const QString current = passwordhash::makePasswordHash(QStringLiteral("abcd"), 1);
        // Held by unique_ptr so the "delete" ending can destroy the card while its hash job is
        // still running.
        auto d = std::make_unique<LockDialog>(mode);
        d->setVerifier(current);
        bool checked = false;
        d->onVerified = [&checked](const QString&) { checked = true; };
        // A set card takes the new password in both fields. A change card takes the old password
        // "abcd" first and the new one in the second field.
        edit(*d, "lockPassword")
            ->setText(mode == LockDialog::Mode::Set ? QStringLiteral("wxyz") : QStringLiteral("abcd"));
        QLineEdit* second = edit(*d, "lockSecond");
        second->setText(QStringLiteral("wxyz"));
        // Returns false because the work is handed to the pool rather than finished here.
        QVERIFY(!d->tryAccept(false));
        // The change card checks the old password first; then, like the set card, makes the new hash.
        QTRY_VERIFY(mode == LockDialog::Mode::Set || checked);
        QVERIFY(d->isBusy());
        QVERIFY(!d->isClosing());
        QVERIFY(!second->isEnabled());
        // While busy the card sets an application override cursor. The last line of the test
        // requires it to be gone in every ending.
        QVERIFY(QApplication::overrideCursor());
        // Neither Return on the disabled field nor a direct tryAccept may start a second job; the
        // watcher count stays at one.
        QTest::keyClick(second, Qt::Key_Return); // a second submit waits for the first
        QVERIFY(!d->tryAccept(false));
        QCOMPARE(watchers(*d), 1);
        if (ending == QLatin1String("wait")) {
            QTRY_VERIFY(d->isClosing());
            // The one-letter case change must fail, so the hash is of the exact text typed.
            QVERIFY(passwordhash::verifyPasswordHash(d->madeHash(), QStringLiteral("wxyz")));
            QVERIFY(!passwordhash::verifyPasswordHash(d->madeHash(), QStringLiteral("wxyZ")));
            tickClose(*d);
            QCOMPARE(d->result(), 1);
        } else if (ending == QLatin1String("escape")) {
            // Escape while busy closes at once. The job still finishes, but its hash must not be
            // kept by a card that is closing, so madeHash stays empty and the result is 0.
            QTest::keyClick(edit(*d, "lockPassword"), Qt::Key_Escape);
            QVERIFY(d->isClosing());
            QTRY_COMPARE(watchers(*d), 0); // the hash came back to a closing card
            QCOMPARE(d->madeHash(), QString());
            tickClose(*d);
            QCOMPARE(d->result(), 0);
        } else {
            // Destroys the card mid-hash, waits for every pool job, then delivers queued events. A
            // result handed to the gone card would be exercised here.
            d.reset();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // A verify card replaces a hash of the older form: its check makes the current form on the pool, handed on
    // with onVerified, and only for the right password.
    void olderHashUpgradedWithTheCheck_data()
    {
        QTest::addColumn<LockDialog::Mode>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("upgraded");
        const QString current = passwordhash::makePasswordHash(QStringLiteral("abcd"), 1);
        // Only a verify card upgrades, and only for the exact password. A near miss or a case
        // change fails the check, and a current-form hash needs no upgrade.
        QTest::newRow("older hash, right") << LockDialog::Mode::Verify << kOlderHash << QStringLiteral("abcd") << true;
        QTest::newRow("older hash, last character off")
            << LockDialog::Mode::Verify << kOlderHash << QStringLiteral("abce") << false;
        QTest::newRow("older hash, other case")
            << LockDialog::Mode::Verify << kOlderHash << QStringLiteral("ABCD") << false;
        QTest::newRow("current hash") << LockDialog::Mode::Verify << current << QStringLiteral("abcd") << false;
        // A remove card checks the older hash but does not replace it.
        QTest::newRow("older hash, remove card")
            << LockDialog::Mode::Remove << kOlderHash << QStringLiteral("abcd") << false;
    }
    void olderHashUpgradedWithTheCheck()
    {
        QFETCH(LockDialog::Mode, mode);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, upgraded);
        LockDialog d(mode);
        d.setVerifier(stored);
        QString handedOn = QStringLiteral("not called");
        // Reads upgradedHash inside onVerified, so the upgrade must already be set when the
        // callback runs.
        d.onVerified = [&](const QString&) { handedOn = d.upgradedHash(); };
        edit(d, "lockPassword")->setText(typed);
        d.tryAccept(false);
        QTRY_VERIFY(!d.isBusy());
        if (upgraded) {
            QVERIFY(!passwordhash::isLegacyPasswordHash(handedOn));
            QVERIFY(passwordhash::verifyPasswordHash(handedOn, QStringLiteral("abcd")));
        } else {
            // A non-upgrading row may still call onVerified, with an empty upgradedHash, or may
            // not call it at all.
            QVERIFY(handedOn.isEmpty() || handedOn == QLatin1String("not called"));
            QCOMPARE(d.upgradedHash(), QString());
        }
    }

    void fadeInShakeAndClose()
    {
        LockDialog d(LockDialog::Mode::Set);
        // The card opens 14 px below its place and rises. Six ticks in total bring it to its spot
        // at full opacity.
        d.move(200, 200);
        d.show();
        const QPoint base(200, 200);
        QCOMPARE(d.pos(), base + QPoint(0, 14));
        d.animationTick();
        // 1 - (1 - 11/60)^3 = 0.455: the card is 8 px below its place and half visible.
        QCOMPARE(d.pos(), base + QPoint(0, 8));
        QVERIFY(qAbs(d.windowOpacity() - 0.455) < 0.01);
        for (int i = 0; i < 5; ++i)
            d.animationTick();
        QCOMPARE(d.pos(), base);
        QCOMPARE(d.windowOpacity(), 1.0);

        edit(d, "lockPassword")->setText(QStringLiteral("abc"));
        edit(d, "lockSecond")->setText(QStringLiteral("abc"));
        // "abc" is three characters, so the set card refuses it and starts the shake instead of
        // closing.
        QVERIFY(!d.tryAccept(false));
        // Two swings each way of at most 6 px, over within 11 ticks.
        QList<int> offsets;
        // Thirteen ticks sample the horizontal offset. The card must never leave its row, and
        // offsets from the eleventh tick on must be zero.
        for (int i = 0; i < 13; ++i) {
            d.animationTick();
            offsets << d.pos().x() - base.x();
            QCOMPARE(d.pos().y(), base.y());
        }
        QVERIFY(*std::max_element(offsets.begin(), offsets.end()) >= 3);
        QVERIFY(*std::min_element(offsets.begin(), offsets.end()) <= -3);
        for (int o : offsets)
            QVERIFY(qAbs(o) <= 6);
        QCOMPARE(offsets.mid(10), (QList<int>{0, 0, 0}));

        // Unlike the Escape during fade-in below, a reject after the fade-in has finished animates
        // out over five ticks.
        d.reject();
        for (int i = 0; i < 4; ++i)
            d.animationTick();
        QVERIFY(d.isVisible());
        d.animationTick();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), 0);
    }

    void closeDuringFadeInIsImmediate()
    {
        LockDialog d(LockDialog::Mode::Verify);
        // Only one of the six fade-in ticks has run when Escape arrives.
        d.show();
        d.animationTick();
        QTest::keyClick(edit(d, "lockPassword"), Qt::Key_Escape);
        // A close during fade-in skips the fade-out: the card hides at once and its opacity is put
        // back to 1.0.
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), 0);
        QCOMPARE(d.windowOpacity(), 1.0);
    }

    void pressOkReleaseElsewhere()
    {
        LockDialog d(LockDialog::Mode::Set);
        d.show();
        // Pressing on OK and releasing elsewhere must not submit. The empty fields would otherwise
        // produce the empty-password error.
        QTest::mousePress(&d, Qt::LeftButton, {}, d.okRect().center());
        QTest::mouseMove(&d, QPoint(10, 10));
        QTest::mouseRelease(&d, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(d.errorText().isEmpty()); // an empty password would have been refused had it acted
        click(d, d.okRect().center());
        QCOMPARE(d.errorText(), QString::fromUtf8("密码不能为空"));
    }

    void removeLinkRunsNestedRemoveDialog()
    {
        LockDialog d(LockDialog::Mode::Verify);
        d.setVerifier(passwordhash::makePasswordHash(QStringLiteral("abcd"), 1));
        int removed = 0, verified = 0;
        d.onRemoveConfirmed = [&] { ++removed; };
        d.onVerified = [&](const QString&) { ++verified; };
        d.show();
        // Completes the fade-in so the link is clickable at its final place.
        for (int i = 0; i < 6; ++i)
            d.animationTick();
        std::optional<LockDialog::Mode> nestedMode;
        // Stands in for running the nested card modally. It records the nested card's mode and
        // returns 1 as that card's result.
        ScopedCardRunner runner([&](QDialog& card) {
            auto* nested = qobject_cast<LockDialog*>(&card);
            if (nested)
                nestedMode = nested->mode();
            return 1;
        });
        // The link runs a nested remove card. Its result 1 fires onRemoveConfirmed once and closes
        // the outer card with result 1, without calling onVerified or starting a pool check.
        click(d, d.removeLinkRect().center());
        QCOMPARE(nestedMode, std::optional(LockDialog::Mode::Remove));
        QCOMPARE(removed, 1);
        QVERIFY(d.isClosing());
        tickClose(d);
        QCOMPARE(d.result(), 1);
        QCOMPARE(verified, 0);
        QCOMPARE(watchers(d), 0);
    }

    // The forgot link opens the service's page over https; a build without a service says so instead.
    void forgotLinkOpensPage_data()
    {
        QTest::addColumn<QString>("builtIn"); // the build's address; empty = none
        QTest::newRow("built-in service") << "https://service.example";
        QTest::newRow("no service") << "";
    }
    void forgotLinkOpensPage()
    {
        QFETCH(QString, builtIn);
        QList<QUrl> opened;
        QStringList notices;
        // Replaces opening a URL and showing a notice with recorders, so nothing leaves the test.
        ktr::dialogs::Seams seams;
        seams.openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        seams.information = [&](QWidget*, const QString&, const QString& text, ktr::dialogs::CardKind) {
            notices << text;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        // The variable is saved and cleared so the built-in host set below is used. It is put back
        // right after the click.
        const QByteArray host = qgetenv("KTR_SERVICE_HOST");
        qunsetenv("KTR_SERVICE_HOST"); // the built-in page; only opened through the seam
        // An empty column clears the built-in host, which should make the card show noServiceText
        // instead of opening a page.
        ktr::setDefaultServiceHostForTesting(builtIn.isEmpty() ? QUrl() : QUrl(builtIn));
        LockDialog d(LockDialog::Mode::Verify);
        d.show();
        click(d, d.forgotLinkRect().center());
        ktr::resetDefaultServiceHostForTesting();
        qputenv("KTR_SERVICE_HOST", host);
        if (builtIn.isEmpty()) {
            QCOMPARE(opened.size(), 0);
            QCOMPARE(notices, QStringList{ktr::noServiceText()});
            return;
        }
        QCOMPARE(notices.size(), 0);
        QCOMPARE(opened.size(), 1);
        // The page path is appended to the built-in host.
        QCOMPARE(opened[0], QUrl(QStringLiteral("https://service.example/forgot-lock.html")));
    }

    // The line under the button speaks of a new password only on a card that has a field for one.
    void hintMatchesTheFields_data()
    {
        QTest::addColumn<LockDialog::Mode>("mode");
        QTest::addColumn<int>("language");
        // Language 0 is the Chinese text and 1 the English one, matching the "zh" and "en" row
        // names.
        for (int language : {0, 1})
            for (const auto& [mode, name] :
                 {std::pair{LockDialog::Mode::Set, "set"}, std::pair{LockDialog::Mode::Change, "change"},
                  std::pair{LockDialog::Mode::Remove, "remove"}})
                QTest::addRow("%s %s", name, language ? "en" : "zh") << mode << language;
    }
    void hintMatchesTheFields()
    {
        QFETCH(LockDialog::Mode, mode);
        QFETCH(int, language);
        Lang::setLanguage(language);
        LockDialog d(mode);
        // The change card's second field is the new password; the set card's repeats the first.
        const bool hasNewField =
            mode == LockDialog::Mode::Change && d.findChild<QLineEdit*>(QStringLiteral("lockSecond"));
        const QString hint = d.bottomHint();
        QVERIFY(!hint.isEmpty());
        const bool speaksOfNew =
            hint.contains(QStringLiteral("新密码")) || hint.contains(QStringLiteral("new password"));
        QCOMPARE(speaksOfNew, hasNewField);
    }

    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("language");
        QTest::newRow("light zh") << false << 0;
        QTest::newRow("dark en") << true << 1;
    }
    void render()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        // Renders a set card showing an error and a verify card, each after its fade-in has
        // finished.
        for (const LockDialog::Mode mode : {LockDialog::Mode::Set, LockDialog::Mode::Verify}) {
            LockDialog d(mode);
            d.show();
            for (int i = 0; i < 6; ++i)
                d.animationTick();
            if (mode == LockDialog::Mode::Set)
                d.setError(Lang::tr("两次输入的密码不一致"));
            for (int i = 0; i < 5; ++i)
                d.animationTick();
            // Filled transparent so any pixel the card does not paint stays distinguishable from
            // its own fill.
            QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            d.render(&img);
            // The card fill and the OK button's accent, each at a point of its own.
            QCOMPARE(img.pixelColor(170, 110).rgb(), (dark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white)).rgb());
            QCOMPARE(img.pixelColor(d.okRect().left() + 6, d.okRect().center().y()).rgb(),
                     theme::currentTheme().accent.rgb());
            // Names each shot by mode number, theme and language so every combination is kept
            // separately.
            ktr::test::saveShot(img, QStringLiteral("lockdialog_mode%1_%2_%3")
                                         .arg(int(mode))
                                         .arg(dark ? "dark" : "light")
                                         .arg(language ? "en" : "zh"));
        }
    }
};

// Supplies the test's main function, which runs every slot of TestLockDialog.
KTR_TEST_MAIN(TestLockDialog)
#include "tst_lockdialog.moc"
