// The device confirmation dialog: its rows, quota badge and layout measured with the fonts, its buttons
// driven with synthetic clicks, and renders in both palettes and languages.

#include "account/accountpaint.h"
#include "account/kickconfirmdialog.h"
#include "accountshots.h"
#include "ui/dialogseams.h"

#include <QApplication>

using namespace ktr::test;
using Device = AuthManager::KickDevice;

namespace {

// Builds n devices named PC-1 to PC-n, with ip 10.0.0.i and a last-seen stamp whose final digit is
// the zero-based index. A count of 0 gives an empty list, which the dialog still shows as one
// generic row.
QList<Device> devicesOf(int n)
{
    QList<Device> out;
    for (int i = 0; i < n; ++i)
        out.append(Device{QStringLiteral("PC-%1").arg(i + 1), QStringLiteral("10.0.0.%1").arg(i + 1),
                          QStringLiteral("2026-10-31 15:42:0%1").arg(i)});
    return out;
}

// Width in pixels of s in the UI font at the given pixel size. The expected button, badge and ip
// widths below are derived from the same measure the dialog lays out with.
int advance(int px, const QString& s)
{
    return QFontMetrics(accountpaint::uiFont(px)).horizontalAdvance(s);
}

} // namespace

class TestKickConfirmDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Maps the number of devices given to the names the dialog lists. Zero yields one generic row.
    // Up to three are listed as given. Five show the first three plus a summary row counting the
    // two left over.
    void rowsAndLayout_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << 0 << QStringList{QStringLiteral("另一台电脑")};
        QTest::newRow("one") << 1 << QStringList{"PC-1"};
        QTest::newRow("three") << 3 << QStringList{"PC-1", "PC-2", "PC-3"};
        QTest::newRow("five") << 5 << QStringList{"PC-1", "PC-2", "PC-3", QStringLiteral("…另有 2 台")};
    }
    void rowsAndLayout()
    {
        QFETCH(int, given);
        QFETCH(QStringList, names);
        // The quota of 1 plays no part in the rows; only the device count does.
        KickConfirmDialog d(devicesOf(given), 1);
        QStringList shown;
        for (const Device& dev : d.devices())
            shown << dev.name;
        QCOMPARE(shown, names);
        const int rows = int(names.size());
        if (given == 0 || given == 5) // the stand-in and the summary rows carry no ip or time
            QVERIFY(d.devices().last().ip.isEmpty() && d.devices().last().lastSeen.isEmpty());

        // Rows are 46 px tall and stacked from y 76, which is 8 px inside the list. The list is 20
        // px taller than its rows, so three rows give a list of 46*3+20 = 158 px.
        QCOMPARE(d.rowRects().size(), rows);
        for (int i = 0; i < rows; ++i)
            QCOMPARE(d.rowRects()[i], QRect(44, 76 + 46 * i, 472, 46));
        QCOMPARE(d.listRect(), QRect(28, 68, 504, 46 * rows + 20));
        const QString warning =
            Lang::tr("继续登录后，以上电脑会退出该账户，正在运行的应用市场程序也会被关闭，需要重新登录。");
        const int h = QFontMetrics(accountpaint::uiFont(13))
                          .boundingRect(QRect(0, 0, 504, 100000), Qt::TextWordWrap, warning)
                          .height();
        // The list ends at 68 + 46*rows + 20, and the warning starts 17 px below it. Its height is
        // the word-wrapped height of the text at 13 px in the 504 px column, plus 4, and never
        // under 20.
        QCOMPARE(d.warningRect(), QRect(28, 46 * rows + 105, 504, std::max(h + 4, 20)));
        // l is the first pixel row below the warning, because QRect::bottom() would be one less.
        const int l = d.warningRect().top() + d.warningRect().height();
        // The dialog adds 83 px below the warning: a 21 px gap, 40 px buttons and a 22 px bottom
        // margin.
        QCOMPARE(d.size(), QSize(560, l + 83));
        // The devices button sits at the left margin with its label width plus 60, at least 150.
        // Both buttons share the same top.
        QCOMPARE(d.devicesRect(), QRect(28, l + 21, std::max(advance(13, Lang::tr("增加授权设备数")) + 60, 150), 40));
        // The confirm button is the label width plus 56, at least 112. It is right-aligned so its
        // last pixel is 531, leaving 28 px to the 560 px edge, as on the left.
        const int cw = std::max(advance(13, Lang::tr("继续登录")) + 56, 112);
        QCOMPARE(d.confirmRect(), QRect(532 - cw, l + 21, cw, 40));
        QCOMPARE(d.confirmRect().right(), 531);
    }

    // Any positive quota shows its count. Zero and negative values both give the unlimited text.
    void quotaBadge_data()
    {
        QTest::addColumn<int>("maxDevices");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << QStringLiteral("授权 1 台设备");
        QTest::newRow("five") << 5 << QStringLiteral("授权 5 台设备");
        QTest::newRow("zero") << 0 << QStringLiteral("不限设备数");
        QTest::newRow("negative") << -3 << QStringLiteral("不限设备数");
    }
    void quotaBadge()
    {
        QFETCH(int, maxDevices);
        QFETCH(QString, text);
        KickConfirmDialog d(devicesOf(1), maxDevices);
        QCOMPARE(d.quotaText(), text);
        const int w = advance(11, text);
        // The badge's right edge is fixed whatever the text. For example, w = 60 gives x 412 and
        // width 86, so right() = 412 + 86 - 1 = 497.
        QCOMPARE(d.quotaRect(), QRect(472 - w, 24, w + 26, 22));
        QCOMPARE(d.quotaRect().right(), 497);
        // The title takes what the badge leaves, less 121, with at least 140 px. With w = 60 that
        // is 512 - 60 - 121 = 331.
        QCOMPARE(d.titleRect(), QRect(69, 20, std::max(512 - w - 121, 140), 32));
    }

    // A long name gives way to the ip, which keeps its place at the row's end; the name box never
    // shrinks below 40 px.
    void longNamesAndIps()
    {
        // A 200-character name cannot fit beside the ip. A 500-digit ip squeezes the second name
        // to its minimum. The third device has no ip at all.
        const QString longName(200, QLatin1Char('N'));
        KickConfirmDialog d({Device{longName, "203.0.113.7", "t"}, Device{"short", QString(500, QLatin1Char('9')), ""},
                             Device{"no ip", "", ""}},
                            1);
        const QRect row = d.rowRects()[0];
        // The ip box is pinned to the row's right edge and is exactly its text width plus 8.
        QCOMPARE(d.ipBox(0).right(), row.right());
        QCOMPARE(d.ipBox(0).width(), advance(12, "203.0.113.7") + 8);
        QCOMPARE(d.nameBox(0).left(), row.left() + 24);
        // QRect::right() is inclusive, so the +1 shows that the name box ends exactly where the ip
        // box begins, with no gap or overlap.
        QCOMPARE(d.nameBox(0).right() + 1, d.ipBox(0).left());
        QCOMPARE(d.nameBox(1).width(), 40);
        // With no ip, the name runs to the row's end and the ip box is empty.
        QCOMPARE(d.nameBox(2).right(), d.rowRects()[2].right());
        QVERIFY(d.ipBox(2).isEmpty());
    }

    void buttons_data()
    {
        // The same numbers are what hoverId() and pressedId() report for these buttons.
        QTest::addColumn<int>("button"); // 1 confirm, 2 devices, 3 close
        QTest::addColumn<bool>("releaseOutside");
        QTest::addColumn<int>("result"); // -1 still open
        QTest::addColumn<QString>("url");
        QTest::newRow("confirm") << 1 << false << int(QDialog::Accepted) << QString();
        // Pressing confirm and then releasing over the list must not accept. A click counts only
        // when released on the pressed button.
        QTest::newRow("confirm, released outside") << 1 << true << -1 << QString();
        // The devices button leaves the dialog open and opens the service host's base followed by
        // /#devices.
        QTest::newRow("devices page") << 2 << false << -1 << QStringLiteral("/#devices");
        QTest::newRow("close") << 3 << false << int(QDialog::Rejected) << QString();
    }
    void buttons()
    {
        QFETCH(int, button);
        QFETCH(bool, releaseOutside);
        QFETCH(int, result);
        QFETCH(QString, url);
        // The expected URL below is built on this base, so the environment variable fixes it.
        qputenv("KTR_SERVICE_HOST", "http://127.0.0.1:9");
        UrlCatcher caught;
        QList<QUrl>& opened = caught.urls;
        KickConfirmDialog d(devicesOf(2), 1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QSignalSpy finished(&d, &QDialog::finished);
        const QRect target = button == 1 ? d.confirmRect() : button == 2 ? d.devicesRect() : d.closeRect();
        QTest::mouseMove(&d, QPoint(2, 2)); // a move to where the pointer already is would not arrive
        QTest::mouseMove(&d, target.center());
        // Hover must follow the pointer before any press; the move from (2, 2) guarantees the
        // event arrives.
        QCOMPARE(d.hoverId(), button);
        QTest::mousePress(&d, Qt::LeftButton, {}, target.center());
        QCOMPARE(d.pressedId(), button);
        const QPoint release = releaseOutside ? d.listRect().center() : target.center();
        QTest::mouseMove(&d, release);
        QTest::mouseRelease(&d, Qt::LeftButton, {}, release);
        // Release clears the pressed button whether or not it landed on it.
        QCOMPARE(d.pressedId(), 0);
        // A result of -1 means finished is never emitted and the dialog is still shown.
        if (result < 0) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(d.isVisible());
        } else {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(d.result(), result);
        }
        if (url.isEmpty()) {
            QVERIFY(opened.isEmpty());
        } else {
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened[0].toString(), QStringLiteral("http://127.0.0.1:9") + url);
        }
    }

    // Escape alone must reject and hide the dialog without any button.
    void escapeRejects()
    {
        KickConfirmDialog d(devicesOf(1), 1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
    }

    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("maxDevices");
        // Each of the four looks gets a one-device case with quota 1 and a five-device case with
        // no limit, so eight rows in all.
        for (bool dark : {false, true})
            for (bool english : {false, true}) {
                QTest::addRow("%s one", qPrintable(lookName(dark, english))) << dark << english << 1 << 1;
                QTest::addRow("%s five unlimited", qPrintable(lookName(dark, english))) << dark << english << 5 << 0;
            }
    }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(bool, english);
        QFETCH(int, count);
        QFETCH(int, maxDevices);
        LookScope look(dark, english);
        KickConfirmDialog d(devicesOf(count), maxDevices);
        const QImage img = render(d);
        // Sampled at x 20, left of the list (which starts at x 28), halfway down, where only the
        // card fill is drawn.
        const QColor card = dark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white);
        QVERIFY(near(pixelAt(img, 20, d.height() / 2), card, 2));
        QCOMPARE(pixelAt(img, 0, 0).alpha(), 0); // the rounded corner lets the desktop through
        const QColor badge = dark ? QColor(0x3B, 0x2C, 0x31) : QColor(0xFD, 0xED, 0xED);
        // Sampled 8 px in and 3 px down, inside the badge fill and clear of its text.
        QVERIFY(near(pixelAt(img, d.quotaRect().left() + 8, d.quotaRect().top() + 3), badge, 2));
        // More than five pixels within 40 of the red inside the badge shows the quota text was
        // painted, whatever its exact glyph positions.
        QVERIFY(countNear(img, d.quotaRect(), QColor(0xE5, 0x48, 0x4D), 40) > 5); // the quota text
        const QColor list = dark ? QColor(0x33, 0x38, 0x44) : QColor(0xF6, 0xF8, 0xFB);
        // The list background is sampled 6 px into the list, where no row text reaches.
        QVERIFY(near(pixelAt(img, d.listRect().left() + 6, d.listRect().center().y()), list, 2));
        // 5 px in from the confirm button's left edge is fill only, ahead of its label.
        QVERIFY(
            near(pixelAt(img, d.confirmRect().left() + 5, d.confirmRect().center().y()), QColor(0xE5, 0x48, 0x4D), 2));
        // Every row has its name in the body text colour.
        for (const QRect& r : d.rowRects())
            QVERIFY(countNear(img, QRect(r.x() + 24, r.y() + 5, 200, 20), theme::currentTheme().labelText, 40) > 5);
        // Shot names come from the data tag with spaces turned into hyphens, so each look and case
        // gets its own file.
        saveShot(img,
                 QStringLiteral("kickconfirm-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    }

    // Two dialogs are built before the switch. Both must update their texts on notifyChanged,
    // covering the singular and plural quota forms and the summary row.
    void followsLanguage()
    {
        KickConfirmDialog one(devicesOf(1), 1);
        KickConfirmDialog d(devicesOf(5), 2);
        const QRect zh = d.quotaRect();
        // Language 1 is English, going by the texts expected below; notifyChanged is what open
        // dialogs react to.
        Lang::setLanguage(1);
        Lang::notifyChanged();
        QCOMPARE(d.quotaText(), QStringLiteral("2 devices authorized"));
        QCOMPARE(one.quotaText(), QStringLiteral("1 device authorized"));
        QCOMPARE(d.devices().last().name, QStringLiteral("…and 2 more"));
        // The badge is re-measured for the new text with the same width plus 26 rule, so its
        // rectangle moves.
        QCOMPARE(d.quotaRect().width(), advance(11, d.quotaText()) + 26);
        QVERIFY(d.quotaRect() != zh);
        // Put back Chinese so the tests that follow start from language 0.
        Lang::setLanguage(0);
        Lang::notifyChanged();
    }

    // The title is read whole in both languages, whatever room the quota badge leaves it: it keeps to its
    // box, which stays clear of the badge, the close button and the list.
    void titleShownWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("maxDevices");
        QTest::newRow("Chinese") << 0 << 2;
        QTest::newRow("English, one device") << 1 << 1;
        QTest::newRow("English, two devices") << 1 << 2;
        QTest::newRow("English, no limit") << 1 << 0;
    }
    void titleShownWhole()
    {
        QFETCH(int, language);
        QFETCH(int, maxDevices);
        // The language is set before construction, so the dialog lays the title out in the
        // language being tested.
        Lang::setLanguage(language);
        Lang::notifyChanged();
        KickConfirmDialog d(devicesOf(3), maxDevices);
        const QString title = Lang::tr("该账户已在其他电脑登录");
        const KickConfirmDialog::TitleLayout layout = d.titleLayout();
        // Measures the title with the dialog's own font, box and flags, so any wrap or shrink the
        // dialog chose is reproduced.
        const QRect needed = QFontMetrics(layout.font).boundingRect(layout.box, layout.flags, title);
        // The language is restored before the checks, so a failed check below still leaves Chinese
        // for later tests.
        Lang::setLanguage(0);
        Lang::notifyChanged();
        QVERIFY2(layout.box.contains(needed), qPrintable(title));
        // The title may shrink to fit, but never below 13 px.
        QVERIFY(layout.font.pixelSize() >= 13);
        QVERIFY(!layout.box.intersects(d.quotaRect()));
        QVERIFY(!layout.box.intersects(d.closeRect()));
        QVERIFY(layout.box.bottom() < d.listRect().top());
    }
};

KTR_TEST_MAIN(TestKickConfirmDialog)
#include "tst_kickconfirmdialog.moc"
