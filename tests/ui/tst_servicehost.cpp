/*
 * Tests how the program chooses where its service requests go: which candidate URLs are
 * acceptable, the address built in at configure time, the KTR_SERVICE_HOST variable that overrides
 * it, the one-line notice shown when no service is set, and opening a service page. Rows that
 * change the built-in host, the variable or the language depend on cleanup() undoing all three, so
 * no row inherits another's setup. Logged warnings are caught with LogCapture, and browser
 * openings and notices go through replaced dialog seams, so no browser or message box appears.
 */
#include "logcapture.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/servicehost.h"

#include <QApplication>

#ifndef KTR_EXPECTED_BUILTIN_HOST
#error "KTR_EXPECTED_BUILTIN_HOST must carry the build's service address"
#endif

class TestServiceHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs cleanup() after every test function, and after each data row of a data-driven
    // one. That matters because overrideAndRefusal sets the variable only for rows with a value,
    // so a leftover variable would make the "nothing set" row resolve the previous row's host.
    void cleanup()
    {
        qunsetenv("KTR_SERVICE_HOST");
        // Undoes any setDefaultServiceHostForTesting from an earlier row, so
        // builtInAddressIsTheBuilds sees the address the build really carries.
        ktr::resetDefaultServiceHostForTesting();
        // notConfiguredLine switches to language 1; later tests expect language 0 again.
        Lang::setLanguage(0);
    }

    void acceptable_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("https") << "https://example.com" << true;
        QTest::newRow("https with port and path") << "https://example.com:8443/base" << true;
        QTest::newRow("http remote") << "http://example.com" << false;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8765" << true;
        QTest::newRow("http 127.5.6.7") << "http://127.5.6.7" << true;
        QTest::newRow("http ::1") << "http://[::1]:80" << true;
        QTest::newRow("http localhost") << "http://LocalHost:1" << true;
        // The host must equal localhost as a whole; a host that only begins with it is remote.
        QTest::newRow("http localhost lookalike") << "http://localhost.example.com" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1" << false;
        QTest::newRow("http 10.0.0.1") << "http://10.0.0.1" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("credentials") << "https://user:pw@example.com" << false;
        QTest::newRow("not a URL") << "127.0.0.1:80" << false;
        QTest::newRow("empty") << "" << false;
    }
    void acceptable()
    {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        // StrictMode makes QUrl report malformed input as invalid instead of quietly correcting
        // it, so the check runs on what was actually typed.
        QCOMPARE(ktr::acceptableServiceHost(QUrl(url, QUrl::StrictMode)), acceptable);
    }

    // The address the configure step was given is the one the program carries; a default build carries none.
    void builtInAddressIsTheBuilds()
    {
        // The macro holds the configured address as a string; an empty string stands for a build
        // without one, which must give an empty QUrl rather than QUrl("").
        const QString expected = QString::fromUtf8(KTR_EXPECTED_BUILTIN_HOST);
        QCOMPARE(ktr::defaultServiceHost(), expected.isEmpty() ? QUrl() : QUrl(expected));
        // Checked separately so that a default build also reports an empty host, not merely a URL
        // that compares equal.
        QCOMPARE(ktr::defaultServiceHost().isEmpty(), expected.isEmpty());
    }

    // Where the requests go: the run-time variable over the built-in address, and nowhere when neither names
    // an acceptable host (a refused variable never falls back to a host nobody chose).
    void overrideAndRefusal_data()
    {
        QTest::addColumn<QString>("builtIn"); // the build's address; empty = a build without one
        QTest::addColumn<QString>("env");     // empty = unset
        QTest::addColumn<QString>("url");     // of /api/auth.php?action=me; empty = none at all
        QTest::addColumn<bool>("warned");
        // Appended to every expected host. A trailing slash on the host's path is dropped before
        // the request path is joined: ".../svc/" gives ".../svc/api/auth.php?action=me" with a
        // single slash.
        const QString me = QStringLiteral("/api/auth.php?action=me");
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "" << false;
        QTest::newRow("built in only") << "https://built.example"
                                       << ""
                                       << "https://built.example" + me << false;
        QTest::newRow("built in with prefix") << "https://built.example/svc/"
                                              << ""
                                              << "https://built.example/svc" + me << false;
        QTest::newRow("loopback http") << ""
                                       << "http://127.0.0.1:8765"
                                       << "http://127.0.0.1:8765" + me << false;
        QTest::newRow("variable over built in") << "https://built.example"
                                                << "http://127.0.0.1:8765"
                                                << "http://127.0.0.1:8765" + me << false;
        // Spaces around the variable are trimmed and its trailing slash dropped, as in the
        // built-in case.
        QTest::newRow("trailing slash") << ""
                                        << " https://h.example/ "
                                        << "https://h.example" + me << false;
        QTest::newRow("path prefix") << ""
                                     << "https://h.example/svc/"
                                     << "https://h.example/svc" + me << false;
        // The variable's own query and fragment are discarded; only the query the request passes
        // survives.
        QTest::newRow("query dropped") << ""
                                       << "https://h.example/?x=1#f"
                                       << "https://h.example" + me << false;
        // A variable that is blank after trimming counts as unset: no host and no warning.
        QTest::newRow("blank variable") << ""
                                        << "   "
                                        << "" << false;
        QTest::newRow("remote http refused, none built in") << ""
                                                            << "http://h.example"
                                                            << "" << true;
        // A refused variable is logged, and the request falls back to the built-in address rather
        // than to the refused host.
        QTest::newRow("remote http refused, built in used") << "https://built.example"
                                                            << "http://h.example"
                                                            << "https://built.example" + me << true;
        QTest::newRow("garbage refused") << ""
                                         << "::::"
                                         << "" << true;
    }
    void overrideAndRefusal()
    {
        QFETCH(QString, builtIn);
        QFETCH(QString, env);
        QFETCH(QString, url);
        QFETCH(bool, warned);
        // An empty column value becomes an empty QUrl, which stands for a build without an
        // address.
        ktr::setDefaultServiceHostForTesting(builtIn.isEmpty() ? QUrl() : QUrl(builtIn));
        // Left unset for empty rows; that relies on cleanup() having removed the previous row's
        // value.
        if (!env.isEmpty())
            qputenv("KTR_SERVICE_HOST", env.toUtf8());
        // Created after the variable is set and before the first lookup, so any warning the lookup
        // logs falls inside the capture.
        ktr::test::LogCapture log;
        QCOMPARE(ktr::serviceUrl(QStringLiteral("/api/auth.php"), QStringLiteral("action=me")),
                 url.isEmpty() ? QUrl() : QUrl(url));
        // All three views of the same decision must agree: configured exactly when a request URL
        // comes out, and the host empty exactly when none does.
        QCOMPARE(ktr::serviceConfigured(), !url.isEmpty());
        QCOMPARE(ktr::serviceHost().isEmpty(), url.isEmpty());
        QCOMPARE(log.contains(QStringLiteral("KTR_SERVICE_HOST refused")), warned);
    }

    // The one line the entry points show names the variable, in both languages.
    void notConfiguredLine_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh") << 0;
        QTest::newRow("en") << 1;
    }
    void notConfiguredLine()
    {
        QFETCH(int, language);
        Lang::setLanguage(language);
        const QString text = ktr::noServiceText();
        QVERIFY(text.contains(QStringLiteral("KTR_SERVICE_HOST")));
        QVERIFY(!text.contains(QLatin1Char('\n')));
        // In language 0 the text is noServiceSource() decoded as UTF-8 unchanged; in language 1 it
        // must differ, since it is translated.
        QCOMPARE(text == QString::fromUtf8(ktr::noServiceSource()), language == 0);
        if (language == 1)
            QVERIFY(text.startsWith(QStringLiteral("No online service")));
    }

    // A page of the service opens in the browser; without a service the user is told so and nothing opens.
    void servicePage_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("opened"); // empty = nothing opened, the notice shown
        QTest::newRow("service") << "http://127.0.0.1:8765"
                                 << "http://127.0.0.1:8765/forgot-lock.html";
        QTest::newRow("no service") << ""
                                    << "";
    }
    void servicePage()
    {
        QFETCH(QString, env);
        QFETCH(QString, opened);
        // With no built-in address, only the variable decides whether a service exists.
        ktr::setDefaultServiceHostForTesting(QUrl());
        if (!env.isEmpty())
            qputenv("KTR_SERVICE_HOST", env.toUtf8());
        QList<QUrl> urls;
        QStringList notices;
        ktr::dialogs::Seams seams;
        // Records each URL instead of launching a browser; returning true reports the open as
        // successful.
        seams.openUrl = [&](const QUrl& url) {
            urls << url;
            return true;
        };
        // Records the notice text in place of showing an information card.
        seams.information = [&](QWidget*, const QString&, const QString& text, ktr::dialogs::CardKind) {
            notices << text;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        // Returns true only when the page was opened. The page path is appended straight to the
        // host with no extra slash.
        QCOMPARE(ktr::openServicePage(nullptr, QStringLiteral("/forgot-lock.html")), !opened.isEmpty());
        QCOMPARE(urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        // Without a service exactly one notice appears, carrying the same text noServiceText()
        // gives, and nothing is opened.
        QCOMPARE(notices, opened.isEmpty() ? QStringList{ktr::noServiceText()} : QStringList());
    }
};

KTR_TEST_MAIN(TestServiceHost)
#include "tst_servicehost.moc"
