// A picture chosen in the settings (a background, the logo, the lock screen's background, an icon of the icon page
// or of a bar button) that is too large to decode within a picture's budget is refused with a sentence and
// changes nothing; the same picture of the same size in the baseline form is taken.
#include "fakepagehost.h"
#include "picturefiles.h"
#include "settings/settingsids.h"
#include "settings/settingspage.h"
#include "settings/settingspages.h"
#include "settings/settingspagetable.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/userpicture.h"

#include <QDialog>
#include <QTest>

#include <memory>

namespace {

using settingspageid::Page;

QString g_progressive;
QString g_baseline;

QString chosenField(const AppSettings& s, int chooser)
{
    switch (chooser) {
    case settingsids::ChooseLogo:
        return s.customLogoPath;
    case settingsids::ChooseBackground:
        return s.bgImagePath;
    case settingsids::ChoosePortraitBackground:
        return s.bgImagePortrait;
    default:
        return s.lockBgPath;
    }
}

} // namespace

class TestPictureChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("chosen"));
        ktr::test::JpegLayout photo;
        photo.size = QSize(9000, 9000);
        g_baseline = dir + QStringLiteral("/baseline.jpg");
        QVERIFY(ktr::test::writeFile(g_baseline, ktr::test::flatJpeg(photo, Qt::darkCyan)));
        photo.progressive = true;
        g_progressive = dir + QStringLiteral("/progressive.jpg");
        QVERIFY(ktr::test::writeFile(g_progressive, ktr::test::flatJpeg(photo, Qt::darkCyan)));
    }

    void pageChoosers_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("chooser");
        QTest::addColumn<bool>("progressive");
        const QList<QPair<Page, int>> choosers = {{Page::Appearance, settingsids::ChooseLogo},
                                                  {Page::Appearance, settingsids::ChooseBackground},
                                                  {Page::Appearance, settingsids::ChoosePortraitBackground},
                                                  {Page::General, settingsids::ChooseLockBackground}};
        for (const auto& [page, chooser] : choosers) {
            for (const bool progressive : {true, false}) {
                QTest::addRow("%d %s", chooser, progressive ? "progressive: refused" : "baseline, the same size: taken")
                    << int(page) << chooser << progressive;
            }
        }
    }
    void pageChoosers()
    {
        QFETCH(int, page);
        QFETCH(int, chooser);
        QFETCH(bool, progressive);
        const QString picture = progressive ? g_progressive : g_baseline;
        QStringList told;
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return picture; };
        seams.information = [&](QWidget*, const QString&, const QString& text, int) { told << text; };
        ktr::dialogs::ScopedSeams scoped(seams);
        // The background's hint card is answered with its chooser.
        ScopedCardRunner cards([](QDialog&) { return int(QDialog::Accepted); });

        ktr::test::FakePageHost host;
        std::unique_ptr<SettingsPage> p(settingspagetable::entryOf(Page(page)).make({host, nullptr, nullptr}));
        p->relayout();
        p->show();
        const QRect r = p->elementRect(chooser);
        QVERIFY(!r.isNull());
        QTest::mouseClick(p.get(), Qt::LeftButton, {}, r.center());

        if (progressive) {
            QCOMPARE(told, QStringList{Lang::tr(userpicture::kTooLargeText)});
            QCOMPARE(chosenField(host.copy, chooser), QString());
            QCOMPARE(host.edits, 0);
        } else {
            QVERIFY(told.isEmpty());
            QVERIFY(chosenField(host.copy, chooser).endsWith(QLatin1String("baseline.jpg")));
        }
    }

    // The icon page's and the bar buttons' chooser.
    void rowPicture_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("progressive: refused") << true;
        QTest::newRow("baseline, the same size: taken") << false;
    }
    void rowPicture()
    {
        QFETCH(bool, progressive);
        const QString picture = progressive ? g_progressive : g_baseline;
        QStringList told;
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return picture; };
        seams.information = [&](QWidget*, const QString&, const QString& text, int) { told << text; };
        ktr::dialogs::ScopedSeams scoped(seams);
        QWidget dialog;
        const std::optional<QString> chosen = settingspages::choosePicture(&dialog, QStringLiteral("t"), QString());
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, progressive ? QString() : picture);
        QCOMPARE(told, progressive ? QStringList{Lang::tr(userpicture::kTooLargeText)} : QStringList());
    }
};

KTR_TEST_MAIN(TestPictureChoice)
#include "tst_picturechoice.moc"
