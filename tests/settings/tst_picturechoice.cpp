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

#include <iterator>
#include <memory>

namespace {

using settingspageid::Page;

// Paths of the two test pictures, set once by initTestCase and read by every row of both tests.
QString g_progressive;
QString g_baseline;

// The pictures the pages choose, each with its page.
struct Chooser
{
    Page page;
    // Pointer to the AppSettings member that holds the chosen path. It is used both to build the
    // chooser's element id and to read the result from the host's copy.
    QString AppSettings::*field;
    const char* name;
};
// Each chooser is crossed with both picture forms in pageChoosers_data, so four choosers give
// eight rows.
const Chooser kChoosers[] = {{Page::Appearance, &AppSettings::customLogoPath, "logo"},
                             {Page::Appearance, &AppSettings::bgImagePath, "background"},
                             {Page::Appearance, &AppSettings::bgImagePortrait, "portrait background"},
                             {Page::General, &AppSettings::lockBgPath, "lock background"}};

} // namespace

class TestPictureChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString dir = ktr::test::freshDir(QStringLiteral("chosen"));
        ktr::test::JpegLayout photo;
        // Both files share this 9000 x 9000 size and colour. The only difference between them is
        // the progressive flag set below, so any difference in outcome comes from the encoding
        // form alone.
        photo.size = QSize(9000, 9000);
        g_baseline = dir + QStringLiteral("/baseline.jpg");
        QVERIFY(ktr::test::writeFile(g_baseline, ktr::test::flatJpeg(photo, Qt::darkCyan)));
        // The same layout is reused after the baseline file is written, so only the flag changes.
        photo.progressive = true;
        g_progressive = dir + QStringLiteral("/progressive.jpg");
        QVERIFY(ktr::test::writeFile(g_progressive, ktr::test::flatJpeg(photo, Qt::darkCyan)));
    }

    void pageChoosers_data()
    {
        QTest::addColumn<int>("chooser");
        QTest::addColumn<bool>("progressive");
        // The row stores an index into kChoosers rather than the Chooser itself, and pageChoosers
        // looks the entry up again.
        for (int chooser = 0; chooser < int(std::size(kChoosers)); ++chooser) {
            for (const bool progressive : {true, false}) {
                QTest::addRow("%s %s", kChoosers[chooser].name,
                              progressive ? "progressive: refused" : "baseline, the same size: taken")
                    << chooser << progressive;
            }
        }
    }
    void pageChoosers()
    {
        QFETCH(int, chooser);
        QFETCH(bool, progressive);
        const Chooser& c = kChoosers[chooser];
        const QString picture = progressive ? g_progressive : g_baseline;
        QStringList told;
        ktr::dialogs::Seams seams;
        // The file dialog is replaced: whatever the filter or title, it answers with this row's
        // picture. The information seam collects each shown text so it can be compared afterwards.
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return picture; };
        seams.information = [&](QWidget*, const QString&, const QString& text, ktr::dialogs::CardKind) {
            told << text;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        // The background's hint card is answered with its chooser.
        ScopedCardRunner cards([](QDialog&) { return int(QDialog::Accepted); });

        ktr::test::FakePageHost host;
        // The page is built through the page table with a FakePageHost. The test then reads the
        // page's edits from host.copy and counts them in host.edits.
        std::unique_ptr<SettingsPage> p(settingspagetable::entryOf(c.page).make({host, nullptr, nullptr, c.page}));
        p->relayout();
        p->show();
        // A null rect means the page placed no chooser for this field, and the row fails before
        // clicking.
        const QRect r = p->elementRect(settingsids::of(c.field, settingsids::kChoose));
        QVERIFY(!r.isNull());
        QTest::mouseClick(p.get(), Qt::LeftButton, {}, r.center());

        if (progressive) {
            QCOMPARE(told, QStringList{Lang::tr(userpicture::kTooLargeText)});
            // A refused picture leaves the field at its default empty string and records no edit
            // on the host.
            QCOMPARE((host.copy.*c.field), QString());
            QCOMPARE(host.edits, 0);
        } else {
            QVERIFY(told.isEmpty());
            // Only the file name's end is checked, not the whole path.
            QVERIFY((host.copy.*c.field).endsWith(QLatin1String("baseline.jpg")));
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
        seams.information = [&](QWidget*, const QString&, const QString& text, ktr::dialogs::CardKind) {
            told << text;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        QWidget dialog;
        // choosePicture answers with a value in both rows. A refusal is an empty string, not an
        // empty optional, and the refusal is told through the information seam.
        const std::optional<QString> chosen = settingspages::choosePicture(&dialog, QStringLiteral("t"), QString());
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, progressive ? QString() : picture);
        QCOMPARE(told, progressive ? QStringList{Lang::tr(userpicture::kTooLargeText)} : QStringList());
    }
};

KTR_TEST_MAIN(TestPictureChoice)
#include "tst_picturechoice.moc"
