// The interface-buttons section, the icon management page and the protection page of the settings dialog: their
// layout, every row action as a click on the real dialog offscreen, the right-click exports, the password
// gate, and the stale-index fault (the panel rebuilds the lists while a chooser is open). Renders of a
// 600-item layout in both palettes and languages are saved for a person to look at.
#include "icons/iconcache.h"
#include "icons/iconloader.h"
#include "lock/lockdialog.h"
#include "lock/passwordhash.h"
#include "looktable.h"
#include "model/panelmodel.h"
#include "palettepicture.h"
#include "quietactions.h"
#include "settings/settingsappearancepage.h"
#include "settings/settingsdialog.h"
#include "settings/settingsiconspage.h"
#include "settings/settingsids.h"
#include "settings/settingsprotectpage.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "windowmouse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QTest>

#include <memory>

namespace {

// Counters and logs shared by RecordingActions and recordingSeams. Each test runs one action on
// the dialog, then reads these to see what reached the program side and which cards or choosers
// were shown.
struct Calls
{
    // Number of previewSettings calls. lastChanged keeps the settings of the most recent call, so
    // a test can compare it with the dialog's edited copy.
    int changed = 0;
    AppSettings lastChanged;
    int iconsChanged = 0;
    // One entry per protectionCommitted call: the password hash and the whole rule map, handed on
    // together. Checks index into it in commit order.
    QList<QPair<QString, QMap<QString, QString>>> commits;
    // Card texts, split by kind in recordingSeams: CardKind::Information goes to notices, every
    // other kind goes to warnings.
    QStringList warnings;
    QStringList notices;
    // Caption of every open, save or folder chooser, in call order. Its size tells whether a
    // chooser ran at all, since the answers queue alone cannot show that.
    QStringList openCaptions;
};

// The program's side of the dialog: records in Calls the previews, icon changes and protection commits.
struct RecordingActions : ktr::test::QuietActions
{
    // Both pointers are borrowed. Fixture declares calls and groups before actions, so they are
    // built first and destroyed last.
    Calls* c;
    QList<Group>* groups;
    RecordingActions(Calls* calls, QList<Group>* panelGroups) : c(calls), groups(panelGroups) {}
    void previewSettings(const AppSettings& s) override
    {
        // Counts previews and keeps a copy of the settings, so a later test can see exactly what
        // the panel was sent.
        ++c->changed;
        c->lastChanged = s;
    }
    // Edits the list the dialog shows, as the panel's model does.
    bool editPanelItem(int group, int item, const std::function<void(Item&)>& edit) override
    {
        // Indexes outside the list return false without calling edit. A row that no longer exists
        // therefore changes nothing instead of reaching past the list.
        if (group < 0 || group >= groups->size() || item < 0 || item >= (*groups)[group].items.size())
            return false;
        // The edit runs on the element inside Fixture::groups, so a test sees the dialog's change
        // right after the click, with no copy step.
        edit((*groups)[group].items[item]);
        return true;
    }
    void iconsChanged() override { ++c->iconsChanged; }
    void protectionCommitted(const QString& hash, const QMap<QString, QString>& map) override
    {
        c->commits.append({hash, map});
    }
};

// Owns everything one test needs: the live settings, the panel groups, the call log, the recording
// actions and a dialog built over all of them. Member order matters because actions takes the
// addresses of calls and groups.
struct Fixture
{
    AppSettings live;
    QList<Group> groups;
    Calls calls;
    RecordingActions actions{&calls, &groups};
    std::unique_ptr<SettingsDialog> dialog;

    // With withGroups false the dialog gets null instead of the list. iconPageLayout and
    // protectLayoutWithoutEntries use this to check the cards drawn when there are no panel
    // groups.
    explicit Fixture(QList<Group> start = {}, const AppSettings& settings = AppSettings(), bool withGroups = true)
        : live(settings), groups(std::move(start))
    {
        dialog = std::make_unique<SettingsDialog>(&live, QStringLiteral("/tmp/ktr-data"), &actions,
                                                  withGroups ? &groups : nullptr);
        // The dialog is shown and exposed before any test reads hit rectangles or grabs pixels, so
        // layout and rendering come from a real window. If exposure fails, QVERIFY returns from
        // the constructor and the test fails.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QPoint at(const settingsids::Element& id) const
    {
        const QRect r = dialog->hitRectInWindow(id);
        // An element with no registered hit rectangle maps to a point outside the window. Clicking
        // it then lands on nothing, rather than on whatever control sits at the origin.
        return r.isNull() ? QPoint(-100, -100) : r.center();
    }
    void click(const settingsids::Element& id)
    {
        const QPoint p = at(id);
        // The mouse moves first so any hover state is set before the click, the same order a
        // person's pointer gives.
        QTest::mouseMove(dialog.get(), p);
        ktr::test::clickAt(dialog.get(), p);
    }
    // Scrolls until the hit rectangle of id lies inside the page area.
    void reveal(const settingsids::Element& id)
    {
        // At most 400 wheel notches, each one step down. The loop stops once the rectangle lies
        // clear of the 60-pixel top band and the 64-pixel bottom band. A null rectangle has top 0,
        // so it keeps scrolling until the limit and then returns silently; later checks in the
        // test catch that.
        for (int i = 0; i < 400; ++i) {
            const QRect r = dialog->hitRectInWindow(id);
            if (r.top() > 60 && r.bottom() < dialog->height() - 64)
                return;
            // The wheel is sent at (400, 300), inside the page area, with an angle delta of -120,
            // one notch downwards.
            QWheelEvent wheel(QPointF(400, 300), dialog->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(dialog.get(), &wheel);
        }
    }
    // Grabs the whole dialog as an image, including anything painted after the last event. Pixel
    // checks read window coordinates from it.
    QImage render() const { return dialog->grab().toImage(); }
};

// A cell of the bar buttons' list, of the icon list, a protection target's button.
settingsids::Element buttonCell(int row, int column)
{
    // Column meanings, as the tests below use them: 0 is visibility, 1 the light image, 2 that
    // image's clear badge, 3 hover, 4 pressed, 7 night.
    return {settingsids::Kind::ButtonCell, row, column};
}

settingsids::Element iconCell(int row, int column)
{
    // Column 0 hides the item, 1 is the image tile that asks for a custom icon, and 2 is the clear
    // badge, which appears only once a custom icon is set.
    return {settingsids::Kind::IconCell, row, column};
}

settingsids::Element target(int row, int button)
{
    // Button 0 opens the choose menu for the row's rule target; button 1 clears that row's rule.
    return {settingsids::Kind::ProtectTarget, row, button};
}

// Builds a group of numbered items whose paths hold the prefix and the group name. For example,
// group("G", 3) gives /opt/G/app0 to /opt/G/app2, and a prefix keeps paths apart between groups of
// the same name.
Group group(const QString& name, int items, const QString& prefix = QString())
{
    Group g;
    g.name = name;
    for (int i = 0; i < items; ++i) {
        Item item;
        item.name = QStringLiteral("%1项目 %2").arg(prefix).arg(i);
        item.path = QStringLiteral("/opt/%1%2/app%3").arg(prefix, name).arg(i);
        g.items.append(item);
    }
    return g;
}

QString writePng(const QString& name, const QColor& colour)
{
    // Writes a 32 by 32 PNG filled with one colour and returns its path. The save result is not
    // checked; a later compare fails instead.
    const QString path = ktr::test::freshDir(QStringLiteral("img")) + QLatin1Char('/') + name;
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

// Seams that answer the file choosers from a queue and record every notice.
ktr::dialogs::Seams recordingSeams(Calls* calls, QStringList* answers, std::function<void()> during = {})
{
    ktr::dialogs::Seams seams;
    // Each chooser call logs its caption, then runs during, which lets a test change the model
    // while the chooser would be open. It then takes the next queued answer. An empty queue gives
    // an empty string, which the dialog treats as cancelled.
    auto answer = [calls, answers, during](const QString& caption) {
        calls->openCaptions.append(caption);
        if (during)
            during();
        return answers->isEmpty() ? QString() : answers->takeFirst();
    };
    // Open, save and folder choosers all draw from the same queue, so the order of the answers
    // must match the order in which the dialog asks.
    seams.openFile = [answer](QWidget*, const QString& caption, const QString&, const QString&) {
        return answer(caption);
    };
    seams.saveFile = [answer](QWidget*, const QString& caption, const QString&, const QString&) {
        return answer(caption);
    };
    seams.folder = [answer](QWidget*, const QString& caption, const QString&) { return answer(caption); };
    // Information cards are logged rather than shown, so no modal loop blocks the test.
    seams.information = [calls](QWidget*, const QString&, const QString& text, ktr::dialogs::CardKind kind) {
        (kind == ktr::dialogs::CardKind::Information ? calls->notices : calls->warnings).append(text);
    };
    return seams;
}

// Answers a password card the way a person would: types the texts and presses OK, or closes it.
CardRunner passwordRunner(QList<LockDialog::Mode>* modes, QString first, QString second = QString(),
                          bool cancel = false)
{
    // Cards that are not LockDialog return 0. The mode is recorded before the cancel check, so a
    // cancelled card still appears in modes.
    return [=](QDialog& card) {
        auto* lock = qobject_cast<LockDialog*>(&card);
        if (!lock)
            return 0;
        modes->append(lock->mode());
        if (cancel)
            return 0;
        // In Set mode the second field repeats the first as its confirmation. In other modes the
        // second field gets second, for example the new password on a Change card while first
        // holds the current one.
        lock->findChild<QLineEdit*>(QStringLiteral("lockPassword"))->setText(first);
        if (auto* e = lock->findChild<QLineEdit*>(QStringLiteral("lockSecond")))
            e->setText(lock->mode() == LockDialog::Mode::Set ? first : second);
        // tryAccept(false) starts the check, then the runner waits up to five seconds for the card
        // to close or show an error. It returns 1 only when the card is closing, meaning it was
        // accepted.
        lock->tryAccept(false);
        if (!QTest::qWaitFor([lock] { return lock->isClosing() || !lock->errorText().isEmpty(); }, 5000))
            return 0;
        return lock->isClosing() ? 1 : 0;
    };
}

// Reads one pixel's colour in image coordinates; callers translate hit rectangles by the scroll
// offset first.
QColor pixel(const QImage& image, const QPoint& p)
{
    return image.pixelColor(p);
}

} // namespace

class TestSettingsPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Language, theme and the icon extractor are global. renders and iconArrivalsRepaintCoalesced
    // change them, so each test resets them to start from the defaults.
    void cleanup()
    {
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
        iconloader::setIconExtractorForTesting({});
    }

    // Checks the bar-buttons section geometry against fixed numbers. A layout change in the
    // section must update them.
    void buttonSectionLayout()
    {
        Fixture f;
        f.dialog->setPage(settingspageid::Page::Appearance);
        const SettingsDialog& d = *f.dialog;
        // One row per bar button, the same count as the 11-entry image arrays in AppSettings.
        QCOMPARE(d.appearancePage()->buttonsSection().rows().size(), 11);
        const QRect s = d.appearancePage()->buttonsSection().sectionRect();
        const int w = d.width() - 200;
        // The section spans x 176 to width minus 25. Its height is 57 plus 56 per row, so with 11
        // rows its bottom lies 57 + 616 = 673 below its top.
        QCOMPARE(s, QRect(QPoint(176, s.top()), QPoint(w + 175, s.top() + 57 + 56 * 11)));
        // Rows are inset 16 pixels on each side. Row 3 starts 46 + 3 × 56 = 214 below the section
        // top and ends 47 further down.
        QCOMPARE(d.appearancePage()->buttonsSection().rowRects().at(3),
                 QRect(QPoint(192, s.top() + 46 + 168), QPoint(w + 159, s.top() + 46 + 168 + 47)));
        // The page's scrollable content ends 12 pixels below the section.
        QCOMPARE(d.contentBottom(), s.bottom() + 12);
        // The settings button has no visibility control; without images no clear badge is registered.
        QVERIFY(d.hitRectInWindow(buttonCell(1, 0)).isNull());
        QVERIFY(!d.hitRectInWindow(buttonCell(0, 0)).isNull());
        for (int column : {2, 5, 6, 8})
            QVERIFY(d.hitRectInWindow(buttonCell(0, column)).isNull());
    }

    // Each row is one cell of one bar button, with the preview count and warning count it should
    // cause.
    void buttonRowActions_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("answer"); // "png", "text", "" (cancelled), "-" (no chooser)
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("warnings");
        // Column 0 hides any button except 1. For button 1 no preview is sent and the button stays
        // visible.
        QTest::newRow("hide") << 3 << 0 << "-" << 1 << 0;
        QTest::newRow("settings button stays") << 1 << 0 << "-" << 0 << 0;
        QTest::newRow("light image") << 5 << 1 << "png" << 1 << 0;
        QTest::newRow("night image") << 5 << 7 << "png" << 1 << 0;
        QTest::newRow("hover image") << 0 << 3 << "png" << 1 << 0;
        QTest::newRow("pressed image") << 10 << 4 << "png" << 1 << 0;
        QTest::newRow("cancelled") << 5 << 1 << "" << 0 << 0;
        // A file that is not an image gives a warning and one preview, and the slot stays empty,
        // since expected is empty for this case.
        QTest::newRow("not an image") << 5 << 1 << "text" << 1 << 1;
    }
    void buttonRowActions()
    {
        QFETCH(int, button);
        QFETCH(int, column);
        QFETCH(QString, answer);
        QFETCH(int, sends);
        QFETCH(int, warnings);
        Fixture f;
        f.dialog->setPage(settingspageid::Page::Appearance);
        // "-" leaves the queue empty and expects no chooser. "" queues an empty answer, the same
        // as a cancelled chooser.
        QStringList answers;
        if (answer == QLatin1String("png"))
            answers << writePng(QStringLiteral("b.png"), Qt::red);
        else if (answer == QLatin1String("text")) {
            answers << ktr::test::testRoot() + QStringLiteral("/notimage.png");
            QVERIFY(ktr::test::writeFile(answers.first(), "plain text"));
        } else if (answer.isEmpty())
            answers << QString();
        // Only a real PNG is expected to be stored, with native separators; every other case
        // leaves all four image lists empty.
        const QString expected = answer == QLatin1String("png") ? QDir::toNativeSeparators(answers.first()) : QString();
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        // Calls the section's action directly rather than clicking, so the row and column reach it
        // unchanged whatever the scroll position.
        f.dialog->appearancePage()->buttonsSection().applyButtonRowAction(button, column);
        QCOMPARE(f.calls.changed, sends);
        QCOMPARE(f.calls.warnings.size(), warnings);
        QCOMPARE(f.calls.openCaptions.size(), answer == QLatin1String("-") ? 0 : 1);
        const AppSettings& s = f.dialog->editedSettings();
        // A button ends up invisible only for column 0 on a button other than 1.
        QCOMPARE(s.btnVisible[button], !(column == 0 && button != 1));
        const std::array<QString, 11>* lists[] = {&s.btnIcons, &s.btnIconsHover, &s.btnIconsActive, &s.btnIconsNight};
        // Maps a column to an index in lists; any other column gives -1, so every list stays
        // empty. For example, column 7 gives 3, which checks btnIconsNight, and column 4 gives 2,
        // btnIconsActive.
        const int listOf = column == 1 ? 0 : column == 3 ? 1 : column == 4 ? 2 : column == 7 ? 3 : -1;
        for (int l = 0; l < 4; ++l)
            QCOMPARE((*lists[l])[button], l == listOf ? expected : QString());
        // The preview carried the visibility as it is now, so the panel saw the edited copy and
        // not the one from before the click.
        if (sends)
            QCOMPARE(f.calls.lastChanged.btnVisible, s.btnVisible); // the panel got the copy as it is now
    }

    // Button 4 starts with both a light and a hover image. A click on column 2, the light image's
    // clear badge, must clear only the light image, without opening a chooser, and the badge then
    // disappears.
    void clearBadgeWinsOverSlot()
    {
        AppSettings start;
        start.btnIcons[4] = writePng(QStringLiteral("light.png"), Qt::blue);
        start.btnIconsHover[4] = writePng(QStringLiteral("hover.png"), Qt::green);
        Fixture f({}, start);
        f.dialog->setPage(settingspageid::Page::Appearance);
        QStringList answers;
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        f.reveal(buttonCell(4, 2));
        f.click(buttonCell(4, 2));
        QVERIFY(f.calls.openCaptions.isEmpty());
        QCOMPARE(f.dialog->editedSettings().btnIcons[4], QString());
        QCOMPARE(f.dialog->editedSettings().btnIconsHover[4], start.btnIconsHover[4]);
        QCOMPARE(f.calls.changed, 1);
        QVERIFY(f.dialog->hitRectInWindow(buttonCell(4, 2)).isNull());
        // The hidden row's chip is tinted.
        f.click(buttonCell(4, 0));
        f.reveal(buttonCell(4, 0));
        QTest::mouseMove(f.dialog.get(), QPoint(5, f.dialog->height() / 2));
        const QRect chip = f.dialog->hitRectInWindow(buttonCell(4, 0));
        // Four pixels inside the chip's corner, the hidden row is painted in the palette's
        // accentTint.
        QCOMPARE(pixel(f.render(), QPoint(chip.left() + 4, chip.top() + 4)), settingskit::dialogRoles().accentTint);
    }

    // Two cards are built: an empty group A and group B with three items in two columns.
    void iconPageLayout()
    {
        {
            Fixture f({group(QStringLiteral("A"), 0), group(QStringLiteral("B"), 3)});
            f.dialog->setPage(settingspageid::Page::Icons);
            const QList<QRect>& cards = f.dialog->iconsPage()->groupCardRects();
            QCOMPARE(cards.size(), 2);
            QCOMPARE(cards[0].height(), 98); // an empty group still gets its card
            // A 17-pixel gap separates consecutive cards.
            QCOMPARE(cards[1].top(), cards[0].bottom() + 17);
            // Three items in two columns make two lines, giving 50 + 96 = 146 pixels.
            QCOMPARE(cards[1].height(), 50 + 96);
            QCOMPARE(f.dialog->iconsPage()->iconRows().size(), 3);
            // The column width is half of width minus 248. Item 1 sits in the second column, 46
            // below its card's top. For example, a width of 848 gives c = 300 and x = 192 + 300 +
            // 16 = 508.
            const int c = (f.dialog->width() - 248) / 2;
            QCOMPARE(f.dialog->iconsPage()->iconRowRects()[1], QRect(192 + c + 16, cards[1].top() + 46, c, 40));
            // Content ends 28 pixels below the last card.
            QCOMPARE(f.dialog->contentBottom(), cards[1].bottom() + 28);
        }
        // With no group list, one card is drawn from x 176 to width minus 25 and y 78 to 175, and
        // the content ends 12 below it, at 187.
        Fixture none({}, AppSettings(), false);
        none.dialog->setPage(settingspageid::Page::Icons);
        QCOMPARE(none.dialog->iconsPage()->groupCardRects(),
                 QList<QRect>{QRect(QPoint(176, 78), QPoint(none.dialog->width() - 25, 175))});
        QCOMPARE(none.dialog->contentBottom(), 187);
    }

    // Row actions edit the panel list in place through editPanelItem, so f.groups shows each
    // change and every edit reports iconsChanged once.
    void iconRowEditsModelInPlace()
    {
        Fixture f({group(QStringLiteral("G"), 4)});
        f.dialog->setPage(settingspageid::Page::Icons);
        const QString image = writePng(QStringLiteral("custom.png"), Qt::magenta);
        QStringList answers{image};
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        f.click(iconCell(2, 0)); // hide item 2
        QVERIFY(f.groups[0].items[2].hidden);
        f.click(iconCell(1, 1)); // custom icon for item 1
        QCOMPARE(f.groups[0].items[1].customIcon, QDir::toNativeSeparators(image));
        // One hide and one custom icon give two iconsChanged calls.
        QCOMPARE(f.calls.iconsChanged, 2);
        // The clear badge is registered only once item 1 has a custom icon.
        QVERIFY(!f.dialog->hitRectInWindow(iconCell(1, 2)).isNull());
        // Press on the clear badge clears at once.
        const QPoint badge = f.at(iconCell(1, 2));
        // The press alone clears the icon, before any release; the release adds no further change,
        // so the count reaches exactly 3.
        ktr::test::pressAt(f.dialog.get(), badge);
        QCOMPARE(f.groups[0].items[1].customIcon, QString());
        ktr::test::releaseAt(f.dialog.get(), badge);
        QCOMPARE(f.calls.iconsChanged, 3);
        // Rejecting the dialog leaves the model as edited, because these edits already went to the
        // panel list.
        f.dialog->reject();
        QVERIFY(f.groups[0].items[2].hidden); // Cancel does not undo this page
    }

    // The first element of each numbered list, clicked as a person would: the first cell of the first row of the
    // bar buttons and of the icons, and both buttons of the first protection target, each act on that first
    // entry (the inner rows are clicked above).
    void firstRowsActOnAClick_data()
    {
        // Each row names the page, the element to click and the effect expected.
        QTest::addColumn<settingspageid::Page>("page");
        QTest::addColumn<settingsids::Element>("id");
        QTest::addColumn<QString>("effect");
        QTest::newRow("bar buttons, first row, visibility")
            << settingspageid::Page::Appearance << buttonCell(0, 0) << "button hidden";
        QTest::newRow("bar buttons, first row, light image")
            << settingspageid::Page::Appearance << buttonCell(0, 1) << "button image";
        QTest::newRow("icons, first row, visibility") << settingspageid::Page::Icons << iconCell(0, 0) << "item hidden";
        QTest::newRow("icons, first row, image") << settingspageid::Page::Icons << iconCell(0, 1) << "item image";
        QTest::newRow("protection, first target, choose")
            << settingspageid::Page::Protect << target(0, 0) << "rule set";
        QTest::newRow("protection, first target, clear")
            << settingspageid::Page::Protect << target(0, 1) << "rule cleared";
    }
    void firstRowsActOnAClick()
    {
        QFETCH(settingspageid::Page, page);
        QFETCH(settingsids::Element, id);
        QFETCH(QString, effect);
        // Both items start with rules, so the check can see that only the first item's rule
        // changed and the second one survived.
        QList<Group> groups{group(QStringLiteral("G"), 2)};
        AppSettings start;
        start.obfuscateMap.insert(groups[0].items[0].path, QStringLiteral("/srv/old-decoy"));
        start.obfuscateMap.insert(groups[0].items[1].path, QStringLiteral("/srv/second-decoy"));
        Fixture f(groups, start);
        // The protection page is opened with showProtectPage, not setPage, as in the other
        // protection tests, which answer no password card.
        if (page == settingspageid::Page::Protect)
            f.dialog->showProtectPage();
        else
            f.dialog->setPage(page);
        const QString image = writePng(QStringLiteral("first.png"), Qt::darkGreen);
        const QString folder = ktr::test::freshDir(QStringLiteral("firstdecoy"));
        // The protection rows are answered with a folder for the rule target; the other pages are
        // answered with the PNG.
        QStringList answers{page == settingspageid::Page::Protect ? folder : image};
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        // The menu runner stands for the person's pick in the popup that the choose button opens.
        // Action 0 leads to the folder chooser. The previous runner is put back after the click.
        const auto previous =
            SettingsDialog::setMenuRunner([](QMenu& menu, const QPoint&) { return menu.actions().first(); });
        f.reveal(id);
        QVERIFY2(!f.dialog->hitRectInWindow(id).isNull(), qPrintable(QString::number(id.row)));
        f.click(id);
        SettingsDialog::setMenuRunner(previous);

        const AppSettings& s = f.dialog->editedSettings();
        // The check uses the id of the first listed row, not button 0, because the list's order
        // decides which button is first.
        const int button = page == settingspageid::Page::Appearance
                               ? f.dialog->appearancePage()->buttonsSection().rows().first().id
                               : -1;
        if (effect == QLatin1String("button hidden")) {
            QVERIFY(!s.btnVisible[button]);
            QCOMPARE(f.calls.changed, 1);
        } else if (effect == QLatin1String("button image")) {
            QCOMPARE(s.btnIcons[button], QDir::toNativeSeparators(image));
            QCOMPARE(f.calls.changed, 1);
        } else if (effect == QLatin1String("item hidden")) {
            QVERIFY(f.groups[0].items[0].hidden);
            QVERIFY(!f.groups[0].items[1].hidden);
            QCOMPARE(f.calls.iconsChanged, 1);
        } else if (effect == QLatin1String("item image")) {
            QCOMPARE(f.groups[0].items[0].customIcon, QDir::toNativeSeparators(image));
            QVERIFY(f.groups[0].items[1].customIcon.isEmpty());
        } else {
            // Each commit carries the whole map. The second item's rule must come back unchanged
            // whether the first rule was set or removed.
            QCOMPARE(f.calls.commits.size(), 1);
            const QMap<QString, QString> rules = f.calls.commits[0].second;
            QCOMPARE(rules.value(groups[0].items[1].path), QStringLiteral("/srv/second-decoy"));
            if (effect == QLatin1String("rule set"))
                QCOMPARE(rules.value(groups[0].items[0].path), QDir::toNativeSeparators(folder));
            else
                QVERIFY(!rules.contains(groups[0].items[0].path));
        }
        // Nothing else of the page's first row was touched: only the one cell clicked.
        if (page == settingspageid::Page::Appearance) {
            // Only the clicked cell's own setting differs from the start: visibility for column 0,
            // the light image for column 1.
            QCOMPARE(s.btnVisible[button], effect != QLatin1String("button hidden"));
            QCOMPARE(s.btnIcons[button].isEmpty(), effect != QLatin1String("button image"));
        }
    }

    // The panel's queued refresh may rebuild the model and the rows while a chooser runs its event loop.
    void rowsRebuiltDuringChooser()
    {
        // Before the rebuild the rows are G's app0 to app2. The rebuild prepends a "new" item to G
        // and a two-item group Front, so flat index 2 then means G's "new". The action must still
        // go to the path that was clicked.
        Fixture f({group(QStringLiteral("G"), 3)});
        f.dialog->setPage(settingspageid::Page::Icons);
        const QString image = writePng(QStringLiteral("late.png"), Qt::cyan);
        QStringList answers{image};
        auto rebuild = [&f] {
            Item newcomer;
            newcomer.name = QStringLiteral("new");
            newcomer.path = QStringLiteral("/opt/new");
            f.groups[0].items.prepend(newcomer);
            f.groups.prepend(group(QStringLiteral("Front"), 2));
            f.dialog->refresh();
        };
        {
            ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers, rebuild));
            // Runs the action for flat row 2 directly. rebuild runs inside the chooser call, after
            // the row was taken but before the answer returns.
            f.dialog->iconsPage()->applyIconRowAction(2, 1); // item 2 of "G": /opt/G/app2
        }
        // After the rebuild G is group 1, and app2 is its item 3, behind "new", app0 and app1.
        QCOMPARE(f.groups[1].items[3].path, QStringLiteral("/opt/G/app2"));
        QCOMPARE(f.groups[1].items[3].customIcon, QDir::toNativeSeparators(image));
        // No other item got the icon, so the answer was not written by the old flat index.
        for (const Group& g : f.groups)
            for (const Item& item : g.items)
                QVERIFY(item.path == QStringLiteral("/opt/G/app2") || item.customIcon.isEmpty());

        // The protection page: the rule goes to the path that was clicked, the entry gone from the panel.
        f.dialog->showProtectPage();
        // After the rebuild the protection rows count Front's two items first, then G's "new", so
        // app0 is row 3.
        const int row = 3; // Front 0..1, G: new, app0
        QCOMPARE(f.dialog->protectPage()->protectRows()[row].path, QStringLiteral("/opt/G/app0"));
        answers = QStringList{QStringLiteral("/srv/decoy")};
        const auto previous =
            SettingsDialog::setMenuRunner([](QMenu& menu, const QPoint&) { return menu.actions().first(); });
        {
            // While the chooser is open, Front is removed and the page is refreshed. app0 then
            // becomes row 1, yet the rule must go to /opt/G/app0.
            ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers, [&f] {
                f.groups.removeFirst();
                f.dialog->refresh();
            }));
            f.dialog->protectPage()->chooseObfuscationTarget(row, false);
        }
        SettingsDialog::setMenuRunner(previous);
        QCOMPARE(f.calls.commits.size(), 1);
        // The map holds only the new rule, since no item had one before.
        QCOMPARE(f.calls.commits.last().second,
                 (QMap<QString, QString>{{QStringLiteral("/opt/G/app0"), QStringLiteral("/srv/decoy")}}));
        QCOMPARE(f.dialog->protectPage()->protectRows()[1].target, QStringLiteral("/srv/decoy")); // G: new, app0, ...
    }

    // The item has a name with separator characters, a custom icon, and no obtainable system icon.
    // A right-click on the row exports the default icon; a right-click on the image slot saves a
    // copy of the custom image.
    void rightClickExports()
    {
        Group g;
        g.name = QStringLiteral("G");
        Item item;
        item.name = QStringLiteral("a/b:c*d");
        item.path = QStringLiteral("/nowhere/icon-less");
        item.customIcon = writePng(QStringLiteral("own.png"), Qt::yellow);
        g.items << item;
        // An empty pixmap is cached for the path, so the row has no system icon and the export has
        // nothing to draw.
        iconcache::cacheIconPixmap(item.path, QPixmap()); // the system icon can't be had
        Fixture f({g});
        f.dialog->setPage(settingspageid::Page::Icons);
        const QString out = ktr::test::freshDir(QStringLiteral("export"));
        QStringList suggested;
        QStringList answers{out + QStringLiteral("/icon.png")};
        ktr::dialogs::Seams seams = recordingSeams(&f.calls, &answers);
        auto save = seams.saveFile;
        // Wraps the queued save chooser to log the suggested path it was given, then answers as
        // before.
        seams.saveFile = [&suggested, save](QWidget* w, const QString& c, const QString& s, const QString& filter) {
            suggested << s;
            return save(w, c, s, filter);
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        // Row rectangles are in content coordinates; subtracting the scroll offset gives window
        // coordinates for the press.
        const QRect row = f.dialog->iconsPage()->iconRowRects()[0].translated(0, -f.dialog->scrollOffset());
        ktr::test::pressAt(f.dialog.get(), row.topLeft() + QPoint(20, 20), Qt::RightButton);
        ktr::test::releaseAt(f.dialog.get(), row.topLeft() + QPoint(20, 20), Qt::RightButton);
        // The suggestion lies in the home folder, with the characters / : * of the name each
        // replaced by an underscore, for example a/b:c*d giving a_b_c_d.png.
        QCOMPARE(suggested, QStringList{QDir::homePath() + QStringLiteral("/a_b_c_d.png")});
        const QImage png(out + QStringLiteral("/icon.png"));
        // Without a system icon the export is still written, as a 256 by 256 image whose centre
        // pixel is fully transparent.
        QCOMPARE(png.size(), QSize(256, 256));
        QCOMPARE(qAlpha(png.pixel(128, 128)), 0);
        QCOMPARE(f.calls.notices.size(), 1);

        // The image slot saves a copy of the custom image through a temporary name; the source stays.
        answers = QStringList{out + QStringLiteral("/copy.png")};
        // A file with other bytes already sits at the target. After the save it must hold the
        // custom image's bytes exactly, with no temporary file left beside it.
        ktr::test::writeFile(out + QStringLiteral("/copy.png"), "old");
        ktr::test::pressAt(f.dialog.get(), f.at(iconCell(0, 1)) + QPoint(-8, 8), Qt::RightButton);
        ktr::test::releaseAt(f.dialog.get(), f.at(iconCell(0, 1)) + QPoint(-8, 8), Qt::RightButton);
        QCOMPARE(ktr::test::readFile(out + QStringLiteral("/copy.png")), ktr::test::readFile(item.customIcon));
        QVERIFY(!QFile::exists(out + QStringLiteral("/copy.png.ktr_tmp")));
        QCOMPARE(f.calls.notices.size(), 2);
    }

    // Each row places something in the way of the save: the source as its own target, a non-empty
    // folder at the temporary name, a target path below a plain file, or a non-empty folder at the
    // target.
    void saveIconAsFailures_data()
    {
        QTest::addColumn<QString>("setup"); // what lies in the way
        QTest::addColumn<int>("warnings");
        QTest::addColumn<bool>("tempLeft");
        // Saving onto the source itself gives no warning and no notice.
        QTest::newRow("same path") << "same" << 0 << false;
        QTest::newRow("temp is a busy folder") << "tempdir" << 1 << true;
        QTest::newRow("target below a file") << "belowfile" << 1 << false;
        QTest::newRow("target is a busy folder") << "targetdir" << 1 << true;
    }
    void saveIconAsFailures()
    {
        QFETCH(QString, setup);
        QFETCH(int, warnings);
        QFETCH(bool, tempLeft);
        Fixture f;
        const QString source = writePng(QStringLiteral("src.png"), Qt::red);
        const QString dir = ktr::test::freshDir(QStringLiteral("saveas"));
        QString target = dir + QStringLiteral("/t.png");
        // writeFile to path/x creates the folder it names, so the temporary name or the target
        // becomes a folder that cannot simply be replaced.
        if (setup == QLatin1String("same"))
            target = source;
        else if (setup == QLatin1String("tempdir"))
            ktr::test::writeFile(target + QStringLiteral(".ktr_tmp/x"), "x");
        else if (setup == QLatin1String("belowfile")) {
            ktr::test::writeFile(dir + QStringLiteral("/file"), "x");
            target = dir + QStringLiteral("/file/t.png");
        } else if (setup == QLatin1String("targetdir"))
            ktr::test::writeFile(target + QStringLiteral("/x"), "x");
        QStringList answers{target};
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        f.dialog->iconsPage()->saveIconAs(f.dialog.get(), source);
        QCOMPARE(f.calls.warnings.size(), warnings);
        QVERIFY(f.calls.notices.isEmpty());
        // The test expects the temporary name to exist afterwards only in the two folder cases.
        QCOMPARE(QFileInfo::exists(target + QStringLiteral(".ktr_tmp")), tempLeft);
        // In every case the source still holds its red pixels.
        QCOMPARE(QImage(source).pixelColor(1, 1), QColor(Qt::red));
    }

    // The target lies below a plain file, so writing the export must fail with exactly one warning
    // carrying this text.
    void exportWriteFailureWarns()
    {
        Fixture f;
        const QString dir = ktr::test::freshDir(QStringLiteral("exportfail"));
        ktr::test::writeFile(dir + QStringLiteral("/file"), "x");
        QStringList answers{dir + QStringLiteral("/file/icon.png")};
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        // The row is built by hand and exported directly, without going through the icon list.
        SettingsIconsPage::IconRow row;
        row.name = QStringLiteral("x");
        row.path = QStringLiteral("/nowhere/x");
        f.dialog->iconsPage()->exportDefaultIcon(f.dialog.get(), row);
        QCOMPARE(f.calls.warnings, QStringList{QString::fromUtf8("保存失败，请检查目标位置是否可写。")});
    }

    void iconArrivalsRepaintCoalesced()
    {
        // Every icon load returns the same solid image, so the row pixel checked at the end proves
        // that an arrived icon was drawn.
        iconloader::setIconExtractorForTesting([](const QString&) {
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(QColor(0x12, 0xC0, 0x34));
            return image;
        });
        // The cache is cleared so all 40 icons arrive after the page opens.
        iconcache::clearIconCache();
        Fixture f({group(QStringLiteral("Arrive"), 40, QStringLiteral("arr"))});
        int paints = 0;
        // Counts paint events only; returning false lets each paint go on as usual.
        struct Counter : QObject
        {
            int* n;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*n;
                return false;
            }
        } counter;
        counter.n = &paints;
        f.dialog->installEventFilter(&counter);
        f.dialog->setPage(settingspageid::Page::Icons);
        // Waits until all 40 icons are cached, then until no repaint is pending, before counting.
        QVERIFY(QTest::qWaitFor(
            [] {
                const IconCacheMap* cache = iconcache::iconCache();
                return cache && cache->size() >= 40;
            },
            5000));
        QTRY_VERIFY(!f.dialog->iconsPage()->iconRepaintPending());
        // Forty arrivals must not produce forty paints; the test allows at most 4.
        QVERIFY2(paints <= 4, qPrintable(QString::number(paints))); // not one per icon
        const QRect row = f.dialog->iconsPage()->iconRowRects()[0].translated(0, -f.dialog->scrollOffset());
        const QImage shot = f.render();
        QCOMPARE(pixel(shot, QPoint(row.left() + 20, row.top() + 20)), QColor(0x12, 0xC0, 0x34));
    }

    // A cancelled Set card leaves the dialog on General with no commit. A Set card with "abcd"
    // opens the page, and a later visit asks nothing more.
    void protectAccess()
    {
        Fixture f({group(QStringLiteral("G"), 2)});
        QList<LockDialog::Mode> modes;
        {
            ScopedCardRunner cancel(passwordRunner(&modes, QString(), QString(), true));
            f.click(settingsids::nav(settingspageid::Page::Protect));
            QCOMPARE(f.dialog->currentPage(), settingspageid::Page::General);
            QVERIFY(f.calls.commits.isEmpty());
        }
        {
            ScopedCardRunner set(passwordRunner(&modes, QStringLiteral("abcd")));
            f.click(settingsids::nav(settingspageid::Page::Protect));
            QCOMPARE(f.dialog->currentPage(), settingspageid::Page::Protect);
            f.click(settingsids::nav(settingspageid::Page::General));
            // Leaving and coming back asks no second card, so modes holds only the cancelled Set
            // and the accepted one.
            f.click(settingsids::nav(settingspageid::Page::Protect)); // asked once per dialog
        }
        QCOMPARE(modes, (QList<LockDialog::Mode>{LockDialog::Mode::Set, LockDialog::Mode::Set}));
        QCOMPARE(f.dialog->currentPage(), settingspageid::Page::Protect);
        QCOMPARE(f.calls.commits.size(), 1);
        // The commit's hash verifies against the typed "abcd".
        QVERIFY(passwordhash::verifyPasswordHash(f.calls.commits[0].first, QStringLiteral("abcd")));

        // An empty new password removes it: "" committed, access dropped, the next visit sets one.
        {
            // On the Change card, "abcd" is the current password and the new one is empty. This
            // commits an empty hash and locks the page again.
            ScopedCardRunner change(passwordRunner(&modes, QStringLiteral("abcd"), QString()));
            f.click(settingsids::of(&AppSettings::protectPasswordHash));
        }
        QCOMPARE(modes.last(), LockDialog::Mode::Change);
        QCOMPARE(f.calls.commits.last().first, QString());
        QVERIFY(!f.dialog->protectPage()->unlocked());
        QVERIFY(f.dialog->editedSettings().protectPasswordHash.isEmpty());
        {
            ScopedCardRunner cancel(passwordRunner(&modes, QString(), QString(), true));
            // The next visit, with the card cancelled, asks in Set mode because no password is
            // stored any more.
            f.dialog->setPage(settingspageid::Page::General);
            f.dialog->openProtectPage();
        }
        QCOMPARE(modes.last(), LockDialog::Mode::Set);
    }

    // The new password's hash is made on the pool while its card waits, busy and refusing a second submit: the
    // page commits it only once it came back, and nothing when the card was closed meanwhile or the current
    // password was one character off.
    void passwordHashCommittedWhenItComesBack_data()
    {
        // Each row says whether the card is Set or Change, what is typed as the current password,
        // whether the card closes during hashing, and whether a commit is expected.
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("current"); // typed on the change card
        QTest::addColumn<bool>("closeWhileHashing");
        QTest::addColumn<bool>("committed");
        QTest::newRow("set") << false << QString() << false << true;
        QTest::newRow("set, card closed while hashing") << false << QString() << true << false;
        QTest::newRow("change") << true << QStringLiteral("abcd") << false << true;
        QTest::newRow("change, card closed while hashing") << true << QStringLiteral("abcd") << true << false;
        QTest::newRow("change, current password one character off") << true << QStringLiteral("abce") << false << false;
    }
    void passwordHashCommittedWhenItComesBack()
    {
        QFETCH(bool, change);
        QFETCH(QString, current);
        QFETCH(bool, closeWhileHashing);
        QFETCH(bool, committed);
        AppSettings start;
        if (change)
            start.protectPasswordHash = passwordhash::makePasswordHash(QStringLiteral("abcd"), 1);
        Fixture f({}, start);
        if (change)
            f.dialog->showProtectPage();
        // Stays -1 when the runner returns before the hashing stage, as with a wrong current
        // password.
        qsizetype commitsWhileHashing = -1;
        ScopedCardRunner runner([&](QDialog& card) {
            auto* lock = qobject_cast<LockDialog*>(&card);
            if (!lock)
                return 0;
            // A Set card has nothing to check, so it starts as checked; a Change card waits for
            // onVerified.
            bool checked = !change; // the change card checks the current password before it makes the hash
            lock->onVerified = [&checked](const QString&) { checked = true; };
            lock->findChild<QLineEdit*>(QStringLiteral("lockPassword"))
                ->setText(change ? current : QStringLiteral("wxyz"));
            lock->findChild<QLineEdit*>(QStringLiteral("lockSecond"))->setText(QStringLiteral("wxyz"));
            lock->tryAccept(false);
            // Waits up to ten seconds for the check or an error. A wrong current password shows an
            // error and returns 0, so no hash is made.
            if (!QTest::qWaitFor([&] { return checked || !lock->errorText().isEmpty(); }, 10000) || !checked)
                return 0;
            // The number of commits during hashing is expected to be 0, showing that nothing is
            // committed before the hash comes back.
            commitsWhileHashing = f.calls.commits.size();
            // While hashing, the card must be busy, not closing, and must refuse a second submit.
            // If not, the runner returns -1 and the checks below fail.
            if (!lock->isBusy() || lock->isClosing() || lock->tryAccept(false))
                return -1; // not hashing on the pool: the rows below fail on the busy check
            if (closeWhileHashing) {
                // Escape closes the card. The runner then waits until the hash is done and returns
                // the card's result.
                QTest::keyClick(lock->findChild<QLineEdit*>(QStringLiteral("lockPassword")), Qt::Key_Escape);
                // The hash comes back to a closing card, which hands nothing on.
                return QTest::qWaitFor([lock] { return !lock->isBusy(); }, 10000) ? lock->result() : -1;
            }
            return QTest::qWaitFor([lock] { return lock->isClosing(); }, 10000) ? 1 : 0;
        });
        // Change runs the password action on an open page. Set goes through ensureAccess, whose
        // result must match whether a commit is expected.
        if (change)
            f.dialog->protectPage()->runAction(settingsids::of(&AppSettings::protectPasswordHash), QPoint());
        else
            QCOMPARE(f.dialog->protectPage()->ensureAccess(), committed);
        // Only a wrong current password on a Change card stops before the hash is made.
        const bool reachedTheHash = !(change && current != QLatin1String("abcd"));
        QCOMPARE(commitsWhileHashing, reachedTheHash ? 0 : -1);
        QCOMPARE(f.calls.commits.size(), committed ? 1 : 0);
        const QString stored = f.dialog->editedSettings().protectPasswordHash;
        if (committed) {
            QCOMPARE(f.calls.commits[0].first, stored);
            // The stored hash accepts "wxyz" and refuses a password that differs only in the case
            // of one letter.
            QVERIFY(passwordhash::verifyPasswordHash(stored, QStringLiteral("wxyz")));
            QVERIFY(!passwordhash::verifyPasswordHash(stored, QStringLiteral("wxyZ")));
        } else {
            // With no commit, the edited settings keep the starting hash.
            QCOMPARE(stored, start.protectPasswordHash);
        }
    }

    void legacyHashUpgradedOnVerify()
    {
        AppSettings start;
        const QString salt = QStringLiteral("s4lt");
        // The stored value is the salt, a '$', then the hex SHA-256 of salt plus password, the
        // older format.
        start.protectPasswordHash =
            salt + QLatin1Char('$') +
            QString::fromLatin1(
                QCryptographicHash::hash((salt + QStringLiteral("abcd")).toUtf8(), QCryptographicHash::Sha256).toHex());
        Fixture f({}, start);
        QList<LockDialog::Mode> modes;
        ScopedCardRunner verify(passwordRunner(&modes, QStringLiteral("abcd")));
        f.dialog->openProtectPage();
        // A stored password is asked for in Verify mode only.
        QCOMPARE(modes, QList<LockDialog::Mode>{LockDialog::Mode::Verify});
        QCOMPARE(f.dialog->currentPage(), settingspageid::Page::Protect);
        QCOMPARE(f.calls.commits.size(), 1);
        // A correct password moves the dialog to the protection page and commits one new hash, in
        // the pbkdf2 format, for the same password.
        QVERIFY(f.calls.commits[0].first.startsWith(QLatin1String("pbkdf2$")));
        QVERIFY(passwordhash::verifyPasswordHash(f.calls.commits[0].first, QStringLiteral("abcd")));
    }

    void obfuscationRules()
    {
        QList<Group> groups{group(QStringLiteral("G"), 2)};
        // Both items share one path, so they share one rule. The rule for /gone/entry has no row
        // but must be kept.
        groups[0].items[1].path = groups[0].items[0].path; // two entries, one path
        AppSettings start;
        start.obfuscateMap.insert(QStringLiteral("/gone/entry"), QStringLiteral("/kept"));
        Fixture f(groups, start);
        f.dialog->showProtectPage();
        // Two rows are shown, one per entry, even though their paths are the same.
        QCOMPARE(f.dialog->protectPage()->protectRows().size(), 2);
        const QString folder = ktr::test::freshDir(QStringLiteral("decoy"));
        QStringList answers{folder};
        ktr::dialogs::ScopedSeams seams(recordingSeams(&f.calls, &answers));
        const auto previous =
            SettingsDialog::setMenuRunner([](QMenu& menu, const QPoint&) { return menu.actions().first(); });
        f.reveal(target(0, 0));
        f.click(target(0, 0));
        SettingsDialog::setMenuRunner(previous);
        const QMap<QString, QString> expected{{QStringLiteral("/gone/entry"), QStringLiteral("/kept")},
                                              {groups[0].items[0].path, QDir::toNativeSeparators(folder)}};
        QCOMPARE(f.calls.commits.size(), 1);
        QCOMPARE(f.calls.commits[0].second, expected);
        // Row 1 shows the rule set through row 0, because rules are keyed by path.
        QCOMPARE(f.dialog->protectPage()->protectRows()[1].target, QDir::toNativeSeparators(folder));
        f.reveal(target(1, 1));
        f.click(target(1, 1)); // clearing the second entry clears the shared rule
        QCOMPARE(f.calls.commits.last().second,
                 (QMap<QString, QString>{{QStringLiteral("/gone/entry"), QStringLiteral("/kept")}}));
        // Clearing through row 1 also empties row 0's target, and the rule with no row stays in
        // the map.
        QCOMPARE(f.dialog->protectPage()->protectRows()[0].target, QString());
    }

    // The stand-in for an entry is one of the user's own files or programs: the choosers start at home, and
    // the file chooser lists files without an extension (programs here have none).
    void targetChoosersStartAtHomeAndListEveryFile()
    {
        // Menu action 1 opens the file chooser and action 0 the folder chooser. The file answer
        // gives a rule; the empty folder answer is a cancel and commits nothing.
        Fixture f({group(QStringLiteral("G"), 1)});
        f.dialog->showProtectPage();
        QStringList asked;
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString& dir, const QString& filter) {
            asked << dir << filter;
            return QStringLiteral("/usr/bin/ls");
        };
        seams.folder = [&](QWidget*, const QString&, const QString& dir) {
            asked << dir;
            return QString();
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        int pick = 1;
        const auto previous =
            SettingsDialog::setMenuRunner([&](QMenu& menu, const QPoint&) { return menu.actions().at(pick); });
        f.dialog->protectPage()->chooseObfuscationTarget(0, false);
        pick = 0;
        f.dialog->protectPage()->chooseObfuscationTarget(0, false);
        SettingsDialog::setMenuRunner(previous);
        // The file chooser got the home folder and the "*" filter; the folder chooser got the home
        // folder.
        QCOMPARE(asked, (QStringList{QDir::homePath(), QStringLiteral("*"), QDir::homePath()}));
        QCOMPARE(f.calls.commits.size(), 1);
        QCOMPARE(f.calls.commits[0].second.value(f.groups[0].items[0].path), QStringLiteral("/usr/bin/ls"));
    }

    // A rule change commits the password the panel holds now, not the one the dialog saw when it opened.
    void ruleChangeCommitsThePanelsPassword_data()
    {
        // atOpen is the hash the dialog starts with; onPanel is the hash the panel holds by the
        // time the rule changes.
        QTest::addColumn<QString>("atOpen");
        QTest::addColumn<QString>("onPanel");
        QTest::newRow("removed with the protection button")
            << passwordhash::makePasswordHash(QStringLiteral("abcd")) << QString();
        QTest::newRow("set on the panel") << QString() << passwordhash::makePasswordHash(QStringLiteral("wxyz"));
    }
    void ruleChangeCommitsThePanelsPassword()
    {
        QFETCH(QString, atOpen);
        QFETCH(QString, onPanel);
        QList<Group> groups{group(QStringLiteral("G"), 2)};
        AppSettings start;
        start.protectPasswordHash = atOpen;
        start.obfuscateMap.insert(groups[0].items[0].path, QStringLiteral("/decoy"));
        Fixture f(groups, start);
        f.dialog->showProtectPage();
        // Changes the live settings after the dialog has opened, as the panel would.
        f.live.protectPasswordHash = onPanel;
        // With true the call removes row 0's rule. That was the only rule, so the committed map is
        // empty, and the commit must carry onPanel.
        f.dialog->protectPage()->chooseObfuscationTarget(0, true);
        QCOMPARE(f.calls.commits.size(), 1);
        QCOMPARE(f.calls.commits[0].first, onPanel);
        QVERIFY(f.calls.commits[0].second.isEmpty());
    }

    // An empty group still gives one card, 114 tall and 141 below the header's top, with the
    // password button at a fixed offset from the header. With no group list the single card is 128
    // tall.
    void protectLayoutWithoutEntries()
    {
        Fixture empty({group(QStringLiteral("G"), 0)});
        empty.dialog->showProtectPage();
        const QRect header = empty.dialog->protectPage()->protectHeaderRect();
        QCOMPARE(empty.dialog->protectPage()->protectCardRects(),
                 QList<QRect>{QRect(176, header.top() + 141, header.width(), 114)});
        QCOMPARE(empty.dialog->protectPage()->protectPasswordRect(),
                 QRect(header.width() + 39, header.top() + 85, 120, 30));
        Fixture none({}, AppSettings(), false);
        none.dialog->showProtectPage();
        QCOMPARE(none.dialog->protectPage()->protectCardRects().size(), 1);
        QCOMPARE(none.dialog->protectPage()->protectCardRects()[0].height(), 128);
        // Content ends 12 pixels below the only card.
        QCOMPARE(none.dialog->contentBottom(), none.dialog->protectPage()->protectCardRects()[0].bottom() + 12);
    }

    // A picture read in a palette format (a 1-bit PNG, an 8-bit palette PNG) shows in its own colours where
    // the dialog shrinks it: the icon page's row icon and upload tile, and the background's thumbnail. The
    // picture is red on its left half and blue on its right; a 1-bit one small enough to be enlarged is the row
    // that passed before.
    void palettePicturesShowInColour_data()
    {
        // Sides of 256, 100 and 16 cover shrinking, shrinking to just under half, and enlarging
        // the same 1-bit picture; 256 is also used for the 8-bit palette case.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("side");
        QTest::newRow("1-bit, shrunk") << int(QImage::Format_Mono) << 256;
        QTest::newRow("1-bit, shrunk to just under half") << int(QImage::Format_Mono) << 100;
        QTest::newRow("1-bit, enlarged") << int(QImage::Format_Mono) << 16;
        QTest::newRow("8-bit palette, shrunk") << int(QImage::Format_Indexed8) << 256;
    }
    void palettePicturesShowInColour()
    {
        QFETCH(int, format);
        QFETCH(int, side);
        const QColor red = ktr::test::paletteLeft();
        const QColor blue = ktr::test::paletteRight();
        // An empty path means the picture could not be written, and the test stops there.
        const QString path = ktr::test::writePalettePicture(QImage::Format(format), side);
        QVERIFY(!path.isEmpty());
        // Scaled pixmaps cached by an earlier data row are dropped, so this row's picture is
        // converted again.
        QPixmapCache::clear();

        QList<Group> groups{group(QStringLiteral("G"), 1)};
        groups[0].items[0].customIcon = path;
        AppSettings settings;
        settings.bgImagePath = path;
        Fixture f(groups, settings);
        // Colours count as equal when the channel differences add up to at most 30, which allows
        // for smoothing during scaling.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 30;
        };
        const auto check = [&](const QImage& shot, const QPoint& left, const QPoint& right, const char* where) {
            QVERIFY2(near(pixel(shot, left), red),
                     qPrintable(QStringLiteral("%1 left: %2").arg(where, pixel(shot, left).name())));
            QVERIFY2(near(pixel(shot, right), blue),
                     qPrintable(QStringLiteral("%1 right: %2").arg(where, pixel(shot, right).name())));
        };

        f.dialog->setPage(settingspageid::Page::Icons);
        QImage shot = f.render();
        const QRect row = f.dialog->iconsPage()->iconRowRects()[0].translated(0, -f.dialog->scrollOffset());
        // The icon box starts 8 from the row's left and is centred for a 24-pixel height. For a
        // 40-tall row, (39 − 23) / 2 = 8, so the box starts 8 below the row top, and x offsets 5
        // and 18 fall in its left and right halves.
        const QPoint cell(row.left() + 8, row.top() + (row.bottom() - row.top() - 23) / 2);
        check(shot, cell + QPoint(5, 12), cell + QPoint(18, 12), "row icon");
        const QRect tile = f.dialog->hitRectInWindow(iconCell(0, 1));
        // The upload tile is 28 by 28; offsets 6 and 21 fall in the left and right halves of the
        // picture drawn in it.
        QCOMPARE(tile.size(), QSize(28, 28));
        check(shot, tile.topLeft() + QPoint(6, 20), tile.topLeft() + QPoint(21, 20), "upload tile");

        f.dialog->setPage(settingspageid::Page::Appearance);
        f.reveal(settingsids::of(&AppSettings::bgImagePath));
        shot = f.render();
        const QRect button = f.dialog->hitRectInWindow(settingsids::of(&AppSettings::bgImagePath));
        // The thumbnail is 64 by 36, ending 8 pixels left of the background button and centred on
        // it. Samples are taken 10 pixels in from each side.
        const QRect thumb(button.left() - 72, button.center().y() - 18, 64, 36);
        check(shot, QPoint(thumb.left() + 10, thumb.center().y()), QPoint(thumb.right() - 10, thumb.center().y()),
              "background thumbnail");
    }

    // Adds the dark and language columns used by every render row.
    void renders_data() { ktr::test::addThemeAndLanguageRows(); }
    void renders()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        QList<Group> groups;
        // Twelve groups of 50 give the 600 icon rows checked below.
        for (int g = 0; g < 12; ++g)
            groups << group(g == 0 ? QStringLiteral("默认分组") : QStringLiteral("分组%1").arg(g), 50);
        // In group 5, items 0, 3, …, 48 are hidden with a custom icon, and the item after each
        // gets a cached system icon; 48 + 1 = 49 is still in range.
        for (int i = 0; i < 50; i += 3) {
            groups[5].items[i].hidden = true;
            groups[5].items[i].customIcon =
                writePng(QStringLiteral("c%1.png").arg(i), QColor::fromHsv(i * 7, 200, 220));
            QImage system(40, 40, QImage::Format_ARGB32);
            system.fill(QColor::fromHsv(i * 7, 120, 200));
            iconcache::cacheIconPixmap(groups[5].items[i + 1].path, QPixmap::fromImage(system));
        }
        AppSettings start;
        start.darkTheme = dark;
        start.language = language;
        // Button 7 is hidden and button 2 has a hover image, so the buttons shot shows both
        // states.
        start.btnVisible[7] = false;
        start.btnIconsHover[2] = writePng(QStringLiteral("h.png"), Qt::darkCyan);
        start.obfuscateMap.insert(groups[5].items[0].path, QStringLiteral("/srv/decoy/folder"));
        Fixture f(groups, start);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const DialogPalette pal = settingskit::dialogRoles();

        f.dialog->setPage(settingspageid::Page::Appearance);
        // Scrolls until button 10's pressed cell, in the section's last row, is in view.
        f.reveal(buttonCell(10, 4));
        QImage shot = f.render();
        ktr::test::saveShot(shot, QStringLiteral("settings-buttons-") + tag);
        const QRect hiddenChip = f.dialog->hitRectInWindow(buttonCell(7, 0));
        // The hidden button's chip is painted in the palette's accentTint.
        QCOMPARE(pixel(shot, hiddenChip.topLeft() + QPoint(4, 4)), pal.accentTint);

        f.dialog->setPage(settingspageid::Page::Icons);
        QCOMPARE(f.dialog->iconsPage()->iconRows().size(), 600);
        // 5 × 50 + 3 = 253 is group 5's item 3, which is hidden and has a custom icon.
        const int target = 5 * 50 + 3;
        f.reveal(iconCell(target, 0));
        shot = f.render();
        ktr::test::saveShot(shot, QStringLiteral("settings-icons-") + tag);
        const QRect row = f.dialog->iconsPage()->iconRowRects()[target].translated(0, -f.dialog->scrollOffset());
        // Three pixels below the row's top, the row shows the expected background for the current
        // palette.
        QCOMPARE(pixel(shot, QPoint(row.center().x(), row.top() + 3)),
                 dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF4, 0xF5, 0xF8));

        f.dialog->showProtectPage();
        // The local int target hides the helper function, so the call is qualified with the global
        // scope.
        f.reveal(::target(target, 0));
        shot = f.render();
        ktr::test::saveShot(shot, QStringLiteral("settings-protect-") + tag);
        // Protection rows use the same flat index as the icon rows, so row 253 is the same item.
        const QRect prow = f.dialog->protectPage()->protectRowRects()[target].translated(0, -f.dialog->scrollOffset());
        QCOMPARE(pixel(shot, QPoint(prow.left() + 36, prow.top() + 3)),
                 dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF4, 0xF5, 0xF8));
    }
};

KTR_TEST_MAIN(TestSettingsPages)
#include "tst_settingspages.moc"
