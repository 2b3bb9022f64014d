/*
 * Tests the dialogs seam layer: question and file-chooser replacements installed through
 * dialogs::Seams and scoped by dialogs::ScopedSeams, the default cards used when no replacement is
 * set, the UiSignals broadcasts for language and theme, and the real QFileDialog choosers. The
 * tests put back what they install, so later tests meet the real dialogs again. The chooser test
 * drives a real modal dialog. A zero-delay timer inspects and rejects whichever file dialog is
 * modal once its event loop runs.
 */
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/uisignals.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTimer>

#include <optional>

using namespace ktr;

class TestDialogSeams : public QObject
{
    Q_OBJECT
private slots:
    // A replacement answers instead of the real dialog, and the scope puts the previous one back.
    void replacementsAnswerAndScopeRestores()
    {
        // Records which replacement answered each question and in what order, so the final
        // comparison shows that the inner one took "a" and the outer one took "b".
        QStringList asked;
        dialogs::Seams outer;
        outer.question = [&](QWidget*, const QString& title, const QString&) {
            asked << title;
            return dialogs::Answer::No;
        };
        dialogs::ScopedSeams outerScope(outer);
        {
            dialogs::Seams inner;
            inner.question = [&](QWidget*, const QString& title, const QString&) {
                asked << QStringLiteral("inner:") + title;
                return dialogs::Answer::Yes;
            };
            inner.openFile = [](QWidget*, const QString&, const QString& folder, const QString&) {
                return folder + QStringLiteral("/chosen.txt");
            };
            // Installs inner over outer for this block only; leaving the block at the closing
            // brace must bring outer back, which the next question checks.
            dialogs::ScopedSeams innerScope(inner);
            QCOMPARE(dialogs::question(nullptr, QStringLiteral("a"), QString()), dialogs::Answer::Yes);
            QCOMPARE(dialogs::openFile(nullptr, QString(), QStringLiteral("/x"), QString()),
                     QStringLiteral("/x/chosen.txt"));
        }
        QCOMPARE(dialogs::question(nullptr, QStringLiteral("b"), QString()), dialogs::Answer::No);
        QCOMPARE(asked, (QStringList{QStringLiteral("inner:a"), QStringLiteral("b")}));
        // Only inner set openFile, so an empty openFile after the block shows that the scope
        // restores the whole Seams value rather than merging fields.
        QVERIFY(!dialogs::seams().openFile);
    }

    // A replacement that installs other seams while it runs keeps running on its own copy.
    void replacementMayReplaceItself()
    {
        int calls = 0;
        dialogs::Seams s;
        s.question = [&](QWidget*, const QString&, const QString&) {
            ++calls;
            // Clearing all seams here would destroy this very lambda if question() ran the
            // installed function in place; getting Yes with calls == 1 shows the call finished on
            // its own copy.
            dialogs::setSeams(dialogs::Seams{});
            return calls == 1 ? dialogs::Answer::Yes : dialogs::Answer::No;
        };
        dialogs::ScopedSeams scope(s);
        QCOMPARE(dialogs::question(nullptr, QString(), QString()), dialogs::Answer::Yes);
        QCOMPARE(calls, 1);
    }

    // Without a replacement, the default cards serve before Qt's own message boxes.
    void defaultCardsServeWhenNothingIsInstalled()
    {
        std::optional<dialogs::CardKind> shown;
        // The first card answers questions, here always Dismissed, and the second shows
        // information, here recording the kind it was asked to show.
        dialogs::setDefaultCards(
            [](QWidget*, const QString&, const QString&) { return dialogs::Answer::Dismissed; },
            [&](QWidget*, const QString&, const QString&, dialogs::CardKind kind) { shown = kind; });
        QCOMPARE(dialogs::question(nullptr, QString(), QString()), dialogs::Answer::Dismissed);
        dialogs::information(nullptr, QString(), QString(), dialogs::CardKind::Error);
        QCOMPARE(shown, std::optional(dialogs::CardKind::Error));
        // Clearing both defaults lets later tests fall through to Qt's message boxes again.
        dialogs::setDefaultCards({}, {});
    }

    // Any number of windows follow a language or theme change.
    void languageAndThemeChangesReachEveryListener()
    {
        // Two spies on the same signal act as two windows; each must see every change.
        QSignalSpy lang1(&UiSignals::instance(), &UiSignals::languageChanged);
        QSignalSpy lang2(&UiSignals::instance(), &UiSignals::languageChanged);
        QSignalSpy theme(&UiSignals::instance(), &UiSignals::themeChanged);
        // Two setLanguage and two notifyChanged calls must give exactly two signals per spy, one
        // per language change.
        Lang::setLanguage(1);
        Lang::notifyChanged();
        Lang::setLanguage(0);
        Lang::notifyChanged();
        QCOMPARE(lang1.count(), 2);
        QCOMPARE(lang2.count(), 2);
        // Three calls give two signals, because repeating true changes nothing; each signal's
        // first argument is the new dark flag, checked below.
        theme::setDarkTheme(true);
        theme::setDarkTheme(true); // no change, no signal
        theme::setDarkTheme(false);
        QCOMPARE(theme.count(), 2);
        QCOMPARE(theme.at(0).at(0).toBool(), true);
        QCOMPARE(theme.at(1).at(0).toBool(), false);
    }

    // The real file choosers: where they open (never the process's working folder) and in which colours.
    void realChoosersOpenInASensibleFolderInTheTheme_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("given"); // "@" stands for a fresh existing folder, "~" for home
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("dark");
        QTest::newRow("open, no folder: home") << "open"
                                               << ""
                                               << "~" << false;
        QTest::newRow("open, a missing folder: home") << "open"
                                                      << "~/Desktop"
                                                      << "~" << true;
        QTest::newRow("open, an existing folder") << "open"
                                                  << "@"
                                                  << "@" << false;
        // For save, the given value is a file path, and the chooser is expected to open in its
        // folder, so "@/b.json" expects "@".
        QTest::newRow("save, in a missing folder: home") << "save"
                                                         << "~/Desktop/b.json"
                                                         << "~" << true;
        QTest::newRow("save, in an existing folder") << "save"
                                                     << "@/b.json"
                                                     << "@" << false;
        QTest::newRow("folder, none given: home") << "folder"
                                                  << ""
                                                  << "~" << true;
    }
    void realChoosersOpenInASensibleFolderInTheTheme()
    {
        QFETCH(QString, kind);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QFETCH(bool, dark);
        const QString fresh = ktr::test::freshDir(QStringLiteral("chooser"));
        // Only a leading marker is replaced, so "@/b.json" becomes fresh + "/b.json" and "~"
        // becomes the home path.
        const auto expand = [&](QString s) {
            if (s.startsWith(QLatin1Char('@')))
                s.replace(0, 1, fresh);
            else if (s.startsWith(QLatin1Char('~')))
                s.replace(0, 1, QDir::homePath());
            return s;
        };
        QVERIFY(QDir::setCurrent(fresh)); // the working folder is never where a chooser opens unasked
        theme::setDarkTheme(dark);
        QString folder;
        QColor window;
        // The chooser calls are modal and block; this zero-delay timer fires inside the dialog's
        // event loop, reads its folder and window colour, then rejects it so the call returns. If
        // no QFileDialog is active, folder and window stay empty and the comparisons fail.
        QTimer::singleShot(0, [&] {
            if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                folder = chooser->directory().absolutePath();
                window = chooser->palette().color(QPalette::Window);
                chooser->reject();
            }
        });
        const QString path = expand(given);
        if (kind == QLatin1String("open"))
            ktr::dialogs::openFile(nullptr, QStringLiteral("t"), path, QStringLiteral("*"));
        else if (kind == QLatin1String("save"))
            ktr::dialogs::saveFile(nullptr, QStringLiteral("t"), path, QStringLiteral("*"));
        else
            ktr::dialogs::chooseFolder(nullptr, QStringLiteral("t"), path);
        // The theme is reset before the comparisons, because a failing QCOMPARE returns early and
        // would leave the dark theme on for later rows.
        theme::setDarkTheme(false);
        QCOMPARE(folder, QDir(expand(expected)).absolutePath());
        // The dialog's palette must carry the window background of the default theme that matches
        // this row's dark flag.
        QCOMPARE(window, theme::defaultTheme(dark).windowBackground);
    }
};

KTR_TEST_MAIN(TestDialogSeams)
#include "tst_dialogseams.moc"
