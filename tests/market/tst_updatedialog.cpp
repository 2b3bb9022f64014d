/*
 * Tests the update card through its public calls: how release notes split into lines, how the card
 * sizes itself against a screen rectangle and its notes, where the filled part of the progress bar
 * ends, which part number each click area returns and which signals clicks emit, and how it looks
 * in each theme and language. Each test builds its own card and calls setUpdateInfo first, because
 * size, parts and status all follow from the offer. Rendered images are checked by sampling pixels
 * against theme colours, then saved as shots.
 */
#include "looktable.h"
#include "loopturn.h"
#include "market/updatedialog.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "widgetpicture.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace ktr::test;

namespace {

// Compares red, green and blue each within tolerance and ignores alpha, so blended edge pixels
// still match; at the default of 12, (100,50,0) and (110,40,12) are near.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// One run-on notes string with no line breaks, whose circled marks and full-width semicolons the
// split turns into three lines, as the first notesSplit row shows.
const QString kSample = QStringLiteral("新增应用市场分类①修复托盘图标在高分屏下模糊的问题；②优化启动速度；");

} // namespace

class TestUpdateDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and puts back the light theme and language 0, so settings
    // that looks() changes do not carry into later tests.
    void cleanup()
    {
        theme::setDarkTheme(false);
        Lang::setLanguage(0);
    }

    void notesSplit_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("lines");
        // Text before the first circled mark becomes its own line, each mark starts a new line,
        // and trailing full-width semicolons are dropped.
        QTest::newRow("run-on items") << kSample
                                      << QStringList{"新增应用市场分类", "①修复托盘图标在高分屏下模糊的问题",
                                                     "②优化启动速度"};
        // A leading mark leaves no empty first line; ② starts a new line, but a later ① stays
        // inside the ② line.
        QTest::newRow("starts with ①, second ① stays") << "①甲，②乙①丙" << QStringList{"①甲", "②乙①丙"};
        // Trailing commas and semicolons of either width, newlines and surrounding spaces are
        // stripped and blank lines dropped, leaving two lines.
        QTest::newRow("mixed trailing marks") << "one;，,；\n\n  two  " << QStringList{"one", "two"};
        // A line made only of marks stays as an empty string, unlike the blank lines in the row
        // above.
        QTest::newRow("only marks") << "a\n；;" << QStringList{"a", ""};
        // ⑳ starts a line as well, not just ① and ②.
        QTest::newRow("⑳ breaks too") << "x⑳y" << QStringList{"x", "⑳y"};
        // Empty notes give an empty list, not a list holding one empty line.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void notesSplit()
    {
        QFETCH(QString, notes);
        QFETCH(QStringList, lines);
        QCOMPARE(UpdateDialog::splitNotes(notes), lines);
    }

    void sizeFollowsScreenAndNotes()
    {
        UpdateDialog card;
        card.setUpdateInfo("1.0.137", QString(), QString());
        // Size is recomputed only by relayoutFor with the available screen rectangle; with no
        // notes the card is 440 wide and 300 high.
        card.relayoutFor(QRect(0, 0, 1280, 680));
        QCOMPARE(card.width(), 440);
        QCOMPARE(card.height(), 300); // one default line
        card.setUpdateInfo("1.0.137", QString("很长的更新说明。").repeated(400), QString());
        card.relayoutFor(QRect(0, 0, 1280, 680));
        // 400 repeats would overflow any height, so the height stops at 620 on a 680-high screen,
        // 60 short of it.
        QCOMPARE(card.size(), QSize(440, 620));
        card.relayoutFor(QRect(0, 0, 300, 320)); // too small: the floor wins
        // On a 300 by 320 screen the card is 320 wide, wider than the screen, and keeps its 300
        // height floor instead of fitting.
        QCOMPARE(card.size(), QSize(320, 300));
        // An empty rectangle leaves the width at 440 and holds the height to at most 840, however
        // long the notes are.
        card.relayoutFor(QRect());
        QCOMPARE(card.width(), 440);
        QVERIFY(card.height() <= 840);
    }

    void progressBar_data()
    {
        QTest::addColumn<int>("percent");
        QTest::newRow("37") << 37;
        QTest::newRow("0") << 0;
    }
    void progressBar()
    {
        QFETCH(int, percent);
        UpdateDialog card;
        card.setUpdateInfo("1.0.137", kSample, QString());
        card.setProgress(percent);
        // setProgress also sets the status line to the download text with the percent.
        QCOMPARE(card.statusText(), QStringLiteral("正在下载更新… %1%").arg(percent));
        const QImage img = render(card);
        const int w = card.width();
        // The fill runs from x 24 over max(3, (width − 48) × percent / 100) pixels with integer
        // division; on a 440-wide card, 37% gives 392 × 37 / 100 = 145, so x 167 must be accent
        // and x 172 track, and 0% still draws 3 pixels, so x 25 is accent and x 30 track.
        const int bar = std::max(3, (w - 48) * percent / 100);
        // The bar's row sits 145 pixels below the notes height, so it moves down as the notes
        // grow.
        const int y = card.notesHeight() + 145;
        const Theme& t = theme::currentTheme();
        QVERIFY2(near(img.pixelColor(24 + bar - 2, y), t.accent), qPrintable(img.pixelColor(24 + bar - 2, y).name()));
        QVERIFY2(near(img.pixelColor(24 + bar + 3, y), t.sliderTrack),
                 qPrintable(img.pixelColor(24 + bar + 3, y).name()));
        saveShot(img, QStringLiteral("updatedialog-progress-%1").arg(percent));
    }

    void clicks()
    {
        QStringList opened;
        ktr::dialogs::Seams seams;
        // The opener is replaced so the site link records its URL instead of opening it;
        // ScopedSeams installs the replacement only for this scope.
        seams.openUrl = [&](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        UpdateDialog card;
        card.setUpdateInfo("1.0.137", kSample, QString());
        // The card is rendered before its size is read and hit-tested.
        render(card);
        QSignalSpy update(&card, &UpdateDialog::updateClicked);
        QSignalSpy dismissed(&card, &UpdateDialog::dismissed);
        QSignalSpy minimized(&card, &UpdateDialog::minimized);
        const int w = card.width();
        const int h = card.height();
        // Button points are measured from the right or bottom edges, so they hold at any card
        // size; the site link is the one point measured from the left.
        const QPoint updateAt(w - 68, h - 33), laterAt(w - 156, h - 33), closeAt(w - 25, 25), minimizeAt(w - 53, 25),
            siteAt(60, h - 33);
        // partAt numbers the click areas: 1 update, 2 later, 3 close, 4 site link, 5 minimise, and
        // 0 elsewhere, such as the middle of the title strip.
        QCOMPARE(card.partAt(updateAt), 1);
        QCOMPARE(card.partAt(laterAt), 2);
        QCOMPARE(card.partAt(closeAt), 3);
        QCOMPARE(card.partAt(siteAt), 4);
        QCOMPARE(card.partAt(minimizeAt), 5);
        QCOMPARE(card.partAt(QPoint(w / 2, 20)), 0);

        // Pressed on one button, released on another: nothing.
        QTest::mousePress(&card, Qt::LeftButton, {}, updateAt);
        // A click counts only when press and release land on the same part.
        QTest::mouseRelease(&card, Qt::LeftButton, {}, laterAt);
        QVERIFY(ktr::test::loopTurned()); // the card answers a click on the next turn
        QCOMPARE(update.count() + dismissed.count(), 0);

        QTest::mouseClick(&card, Qt::LeftButton, {}, updateAt);
        // updateClicked is checked with wait rather than a count because the card answers on the
        // next loop turn.
        QVERIFY(update.wait(1000));
        QTest::mouseClick(&card, Qt::LeftButton, {}, laterAt);
        QTest::mouseClick(&card, Qt::LeftButton, {}, closeAt);
        // Later and close both emit dismissed, which gives two.
        QCOMPARE(dismissed.count(), 2);
        QTest::mouseClick(&card, Qt::LeftButton, {}, siteAt);
        QCOMPARE(opened.size(), 1);
        // The site link opens exactly one URL, and that URL ends with a slash.
        QVERIFY(opened.first().endsWith('/'));

        // Busy: the update button ignores clicks, later and minimise stay live.
        card.setStatusText(QStringLiteral("正在连接服务器…"));
        // A non-empty status text puts the card in its busy state.
        QTest::mouseClick(&card, Qt::LeftButton, {}, updateAt);
        QVERIFY(ktr::test::loopTurned()); // the card answers a click on the next turn
        // The count is still the 1 from the earlier click.
        QCOMPARE(update.count(), 1);
        QTest::mouseClick(&card, Qt::LeftButton, {}, minimizeAt);
        QCOMPARE(minimized.count(), 1);

        // A new offer clears the status line and brings the card back.
        card.setUpdateInfo("1.0.138", kSample, QString());
        // A new offer also resets progress to -1, meaning no bar, and undoes minimising.
        QVERIFY(card.statusText().isEmpty());
        QCOMPARE(card.progress(), -1);
        QVERIFY(!card.isMinimized());
        // The shown card is application modal, and hiding it returns it to NonModal.
        QCOMPARE(card.windowModality(), Qt::ApplicationModal);
        card.hide();
        QCOMPARE(card.windowModality(), Qt::NonModal);
    }

    // addThemeAndLanguageRows supplies the dark and language columns fetched below.
    void looks_data() { addThemeAndLanguageRows(); }
    void looks()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        UpdateDialog card;
        card.setUpdateInfo("1.0.137", kSample, QString());
        const Theme& t = theme::currentTheme();
        QImage img = render(card);
        const int w = card.width();
        const int h = card.height();
        // The card fill inside, the accent update button, the later button's fill.
        QVERIFY(near(img.pixelColor(w / 2, h / 2 + 40), t.windowBackground));
        QVERIFY(near(img.pixelColor(w - 110, h - 46), t.accent));
        QVERIFY(near(img.pixelColor(w - 190, h - 46), t.cardBackground));
        QCOMPARE(img.pixelColor(1, 1).alpha(), 0); // rounded, translucent corner
        saveShot(img, QStringLiteral("updatedialog-%1-%2").arg(dark ? "dark" : "light", language ? "en" : "zh"));
        // The same card is shot again while busy at 62%, then with a beta notice passed as the
        // third argument of setUpdateInfo.
        card.setProgress(62);
        saveShot(render(card),
                 QStringLiteral("updatedialog-busy-%1-%2").arg(dark ? "dark" : "light", language ? "en" : "zh"));
        card.setUpdateInfo("1.0.138", kSample, QStringLiteral("发现测试版 v1.0.138"));
        saveShot(render(card),
                 QStringLiteral("updatedialog-beta-%1-%2").arg(dark ? "dark" : "light", language ? "en" : "zh"));
    }
};

KTR_TEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
