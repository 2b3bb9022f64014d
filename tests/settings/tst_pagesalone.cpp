// Each settings page built alone on a fake host (tests/support/fakepagehost.h), without a dialog: a click on a row
// edits exactly its key, each side of a two-way choice sets its field, restore defaults puts back exactly the page's
// keys and its editors show them, each editor sits over its own row, a chosen background's clear badge shows on its
// own row and clears its own picture, and the icon page's row edits its own entry. The page table names every page
// once. What crosses pages (the navigation, scrolling, OK and Cancel) is tst_settingsdialog's.
#include "everysetting.h"
#include "fakepagehost.h"
#include "model/panelmodel.h"
#include "quietactions.h"
#include "settings/elidecombo.h"
#include "settings/settingsappearancepage.h"
#include "settings/settingsgeneralpage.h"
#include "settings/settingsiconspage.h"
#include "settings/settingsids.h"
#include "settings/settingspagetable.h"
#include "settings/settingsprotectpage.h"
#include "settings/settingsrows.h"
#include "settings/settingssliders.h"
#include "settings/sliderwidget.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/settingsschema.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

using settingspageid::Page;

// A page of the table alone on a host, laid out for a dialog 780 px wide and shown (offscreen) on its own.
std::unique_ptr<SettingsPage> makePage(Page page, ktr::test::FakePageHost& host, const QList<Group>* groups = nullptr)
{
    std::unique_ptr<SettingsPage> made(settingspagetable::entryOf(page).make({host, groups, nullptr}));
    made->relayout();
    made->show();
    return made;
}

// A press and release on the middle of an element of the page.
void click(SettingsPage& page, int id)
{
    const QRect r = page.elementRect(id);
    QVERIFY2(!r.isNull(), qPrintable(QStringLiteral("no element %1").arg(id)));
    QTest::mouseClick(&page, Qt::LeftButton, {}, r.center());
}

// A field of the record by its key in "settings.json" (a switch reads and takes 0 or 1).
int field(const AppSettings& s, const QByteArray& key)
{
    for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
        if (key == k.key)
            return s.*k.member ? 1 : 0;
    for (const settingsschema::IntKey& k : settingsschema::intKeys())
        if (key == k.key)
            return s.*k.member;
    qFatal("no key %s", key.constData());
}

void setField(AppSettings& s, const QByteArray& key, int value)
{
    for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
        if (key == k.key) {
            s.*k.member = value != 0;
            return;
        }
    for (const settingsschema::IntKey& k : settingsschema::intKeys())
        if (key == k.key) {
            s.*k.member = value;
            return;
        }
    qFatal("no key %s", key.constData());
}

// Puts one field of the record back to its default, whatever its kind.
void resetField(AppSettings& s, const QString& key)
{
    const AppSettings defaults;
    for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
        if (key == QLatin1String(k.key))
            return void(s.*k.member = defaults.*k.member);
    for (const settingsschema::IntKey& k : settingsschema::intKeys())
        if (key == QLatin1String(k.key))
            return void(s.*k.member = defaults.*k.member);
    for (const settingsschema::StringKey& k : settingsschema::stringKeys())
        if (key == QLatin1String(k.key))
            return void(s.*k.member = defaults.*k.member);
    if (key == QLatin1String("btnVisible"))
        return void(s.btnVisible = defaults.btnVisible);
    if (key == QLatin1String("btnLayoutTitle"))
        return void(s.btnLayoutTitle = defaults.btnLayoutTitle);
    if (key == QLatin1String("btnLayoutBottom"))
        return void(s.btnLayoutBottom = defaults.btnLayoutBottom);
    qFatal("no key %s", qPrintable(key));
}

// The row table of a page that has one.
const SettingsRowTable* rowTableOf(const SettingsPage& page)
{
    if (const auto* general = qobject_cast<const SettingsGeneralPage*>(&page))
        return &general->rowTable();
    if (const auto* appearance = qobject_cast<const SettingsAppearancePage*>(&page))
        return &appearance->rowTable();
    if (const auto* protect = qobject_cast<const SettingsProtectPage*>(&page))
        return &protect->rowTable();
    return nullptr;
}

// Where the row table puts the editor over a row: the hotkey field over the hotkey row's right part, any other over
// its control. Null when the table has no such row.
QRect editorPlace(const SettingsRowTable& table, const QString& editor)
{
    for (int c = 0; c < table.cards().size(); ++c) {
        for (int r = 0; r < table.cards()[c].rows.size(); ++r) {
            const SettingsRow& row = table.cards()[c].rows[r];
            const SettingsRowTable::RowGeometry& g = *table.cachedItemRect(c, r);
            if (row.kind == SettingsRow::Hotkey && editor == QLatin1String("hotkeyEditor"))
                return QRect(QPoint(g.rect.right() - 120, g.rect.top() + 2),
                             QPoint(g.rect.right() - 1, g.rect.top() + 31));
            for (int i = 0; i < row.controls.size(); ++i) {
                const RowControl& control = row.controls[i];
                const bool match =
                    (control.kind == RowControl::Slider && editor == QStringLiteral("slider%1").arg(control.value)) ||
                    (control.kind == RowControl::TitleEditor && editor == QLatin1String("titleEditor")) ||
                    (control.kind == RowControl::FontChooser && editor == QLatin1String("fontChooser"));
                if (match)
                    return g.controls[i];
            }
        }
    }
    return {};
}

// The program's side for the icon page: edits the list the page shows, as the panel's model does.
struct ModelActions : ktr::test::QuietActions
{
    QList<Group>* groups = nullptr;
    int changes = 0;
    bool editPanelItem(int group, int item, const std::function<void(Item&)>& edit) override
    {
        if (group < 0 || group >= groups->size() || item < 0 || item >= (*groups)[group].items.size())
            return false;
        edit((*groups)[group].items[item]);
        return true;
    }
    void iconsChanged() override { ++changes; }
};

const QStringList kGeneralDefaults = {
    "startPinned",      "closeToTray",        "minimizeToTray", "showItemNames", "showNewGroupBtn", "darkTheme",
    "horizontalGroups", "singleClickOpen",    "edgeSnap",       "snapRevealPx",  "revealMethod",    "summonHotkey",
    "autoClassify",     "clickThroughAtZero", "hoverMode",      "hoverColor",    "hoverCustomRgb",  "hoverOpacity"};
const QStringList kAppearanceDefaults = {
    "iconSize",           "iconSizePortrait",  "cornerRadius",     "opacity",
    "titleBarColor",      "titleBarCustomRgb", "titleBarOpacity",  "bottomBarColor",
    "bottomBarCustomRgb", "bottomBarOpacity",  "midColor",         "midCustomRgb",
    "midOpacity",         "borderColor",       "borderCustomRgb",  "borderOpacity",
    "showTitle",          "showLogo",          "textColor",        "textCustomRgb",
    "textOpacity",        "dividerColor",      "dividerCustomRgb", "dividerWidth",
    "dividerOpacity",     "btnVisible",        "btnLayoutTitle",   "btnLayoutBottom"};

} // namespace

class TestPagesAlone : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        Lang::setLanguage(0);
        Lang::notifyChanged();
    }

    // The table names each page once, the navigation in its order, and which pages show the scroll bar.
    void pageTable()
    {
        QSet<int> seen;
        for (const SettingsPageEntry& entry : settingspagetable::entries()) {
            QVERIFY(!seen.contains(int(entry.page)));
            seen.insert(int(entry.page));
            QCOMPARE(settingspagetable::entryOf(entry.page).title, entry.title);
            QVERIFY(entry.make);
        }
        QCOMPARE(seen.size(), settingspageid::kCount);
        QCOMPARE(settingspagetable::navigation(),
                 (QList<Page>{Page::General, Page::Appearance, Page::Icons, Page::Protect, Page::Backup, Page::About}));
        for (const SettingsPageEntry& entry : settingspagetable::entries())
            QCOMPARE(entry.scrollBar,
                     QList<Page>({Page::About, Page::Icons, Page::Protect, Page::Backup}).contains(entry.page));
        QCOMPARE(QString::fromUtf8(settingspagetable::entryOf(Page::Monitor).title), QStringLiteral("屏幕监控"));
    }

    // A click on a switch edits exactly its key (any other key touched fails), previewed on the panel.
    void clickEditsExactlyItsKey_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("key");
        const struct
        {
            Page page;
            int id;
            const char* key;
        } rows[] = {
            {Page::General, 50, "startPinned"},
            {Page::General, 51, "rememberGeometry"},
            {Page::General, 52, "closeToTray"},
            {Page::General, 53, "minimizeToTray"},
            {Page::General, 54, "autoStart"},
            {Page::General, 55, "showItemNames"},
            {Page::General, 56, "edgeSnap"},
            {Page::General, 58, "autoClassify"},
            {Page::General, 62, "clickThroughAtZero"},
            {Page::General, 66, "showNewGroupBtn"},
            {Page::Appearance, 63, "showTitle"},
            {Page::Appearance, 64, "showLogo"},
            {Page::Backup, settingsids::AutoBackupSwitch, "backupAuto"},
        };
        for (const auto& row : rows)
            QTest::addRow("%s", row.key) << row.page << row.id << QByteArray(row.key);
    }
    void clickEditsExactlyItsKey()
    {
        QFETCH(Page, page);
        QFETCH(int, id);
        QFETCH(QByteArray, key);
        const AppSettings start = ktr::test::everySettingChanged();
        ktr::test::FakePageHost host(start);
        auto p = makePage(page, host);
        click(*p, id);
        AppSettings expected = start;
        setField(expected, key, 1 - field(start, key));
        QCOMPARE(host.copy, expected);
        QCOMPARE(host.previews.size(), 1);
        QCOMPARE(host.previews.last(), expected);
    }

    // Each side of each two-way choice sets its own field from the other side and nothing else; the language and
    // the update channel wait for OK.
    void twoWayChoice_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("previewed");
        const struct
        {
            Page page;
            int first;
            const char* key;
            bool previewed;
        } choices[] = {
            {Page::General, 100, "darkTheme", true},
            {Page::General, 102, "horizontalGroups", true},
            {Page::General, 104, "singleClickOpen", true},
            {Page::General, 106, "hoverMode", true},
            {Page::General, 108, "language", false},
            {Page::Protect, 110, "monitorFormat", true},
            {Page::About, settingsids::StableChannel, "updateChannel", false},
        };
        for (const auto& c : choices)
            for (int value : {0, 1})
                QTest::addRow("%s %d", c.key, value)
                    << c.page << c.first + value << QByteArray(c.key) << value << c.previewed;
    }
    void twoWayChoice()
    {
        QFETCH(Page, page);
        QFETCH(int, id);
        QFETCH(QByteArray, key);
        QFETCH(int, value);
        QFETCH(bool, previewed);
        AppSettings start;
        setField(start, key, 1 - value);
        ktr::test::FakePageHost host(start);
        auto p = makePage(page, host);
        click(*p, id);
        AppSettings expected = start;
        setField(expected, key, value);
        QCOMPARE(host.copy, expected);
        QCOMPARE(host.previews.size(), previewed ? 1 : 0);
        if (key == "language")
            QCOMPARE(Lang::language(), value); // the dialog and the panel follow it at once
    }

    // Restore defaults puts back exactly the page's own keys of a copy whose every key differs from its default,
    // and the page's editors show the copy handed back: every slider its field (the edge-reveal width too), the
    // hotkey field its hotkey, the title field the title that stays.
    void restoreDefaultsResetsExactlyItsKeys_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("general") << Page::General << kGeneralDefaults;
        QTest::newRow("appearance") << Page::Appearance << kAppearanceDefaults;
        for (Page page : {Page::About, Page::Icons, Page::Monitor, Page::Protect, Page::Backup})
            QTest::addRow("%s", settingspagetable::entryOf(page).title) << page << QStringList();
    }
    void restoreDefaultsResetsExactlyItsKeys()
    {
        QFETCH(Page, page);
        QFETCH(QStringList, keys);
        const AppSettings start = ktr::test::everySettingChanged();
        ktr::test::FakePageHost host(start);
        auto p = makePage(page, host);
        AppSettings copy = start;
        p->restoreDefaults(copy, AppSettings());
        AppSettings expected = start;
        for (const QString& key : keys)
            resetField(expected, key);
        QCOMPARE(copy, expected);

        host.copy = copy;
        p->showCopy(false);
        const QList<SliderWidget*> sliders = p->findChildren<SliderWidget*>();
        QCOMPARE(sliders.isEmpty(), !rowTableOf(*p));
        for (const SliderWidget* slider : sliders) {
            const SliderSpec* spec = settingssliders::sliderSpec(slider->objectName().mid(6).toInt());
            QVERIFY(spec);
            QCOMPARE(slider->value(), copy.*spec->member);
        }
        if (auto* hotkey = p->findChild<QKeySequenceEdit*>())
            QCOMPARE(hotkey->keySequence().toString(QKeySequence::PortableText), copy.summonHotkey);
        if (auto* title = p->findChild<QLineEdit*>(QStringLiteral("titleEditor")))
            QCOMPARE(title->text(), start.customTitle);
    }

    // Each editor of a row page sits over its own row and shows: the hotkey field over the hotkey row's right
    // part, the title field, the font chooser and every slider over its own control (the hover-colour row shows
    // while the hover highlight is chosen).
    void editorPlacedOverItsRow_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("editor");
        for (Page page : {Page::General, Page::Appearance, Page::Protect})
            for (int key : settingsrows::sliderKeys(page))
                QTest::addRow("slider %d", key) << page << QStringLiteral("slider%1").arg(key);
        QTest::newRow("hotkey field") << Page::General << QStringLiteral("hotkeyEditor");
        QTest::newRow("title field") << Page::Appearance << QStringLiteral("titleEditor");
        QTest::newRow("font chooser") << Page::Appearance << QStringLiteral("fontChooser");
    }
    void editorPlacedOverItsRow()
    {
        QFETCH(Page, page);
        QFETCH(QString, editor);
        AppSettings start;
        start.hoverMode = 0;
        ktr::test::FakePageHost host(start);
        auto p = makePage(page, host);
        const SettingsRowTable* table = rowTableOf(*p);
        QVERIFY(table);
        const QRect place = editorPlace(*table, editor);
        QVERIFY(!place.isNull());
        QWidget* widget = p->findChild<QWidget*>(editor);
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QCOMPARE(widget->geometry(), place);
    }

    // A chosen background's clear badge shows on its own row, landscape or portrait, also when the other row has
    // none, and a click on it clears its own picture and leaves the other.
    void backgroundBadgeClearsItsOwnPicture_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<bool>("clickPortrait");
        QTest::newRow("portrait alone, its badge") << false << true << true;
        QTest::newRow("landscape alone, its badge") << true << false << false;
        QTest::newRow("both, the portrait badge") << true << true << true;
        QTest::newRow("both, the landscape badge") << true << true << false;
    }
    void backgroundBadgeClearsItsOwnPicture()
    {
        QFETCH(bool, landscape);
        QFETCH(bool, portrait);
        QFETCH(bool, clickPortrait);
        // Videos: their thumbnail is painted without reading the file.
        AppSettings start;
        start.bgImagePath = landscape ? QStringLiteral("/x/landscape.mp4") : QString();
        start.bgImagePortrait = portrait ? QStringLiteral("/x/portrait.mp4") : QString();
        ktr::test::FakePageHost host(start);
        auto p = makePage(Page::Appearance, host);
        const QRect landscapeBadge = p->elementRect(settingsids::ClearBackgroundBadge);
        const QRect portraitBadge = p->elementRect(settingsids::ClearPortraitBackgroundBadge);
        QCOMPARE(landscapeBadge.isNull(), !landscape);
        QCOMPARE(portraitBadge.isNull(), !portrait);
        const QRect badge = clickPortrait ? portraitBadge : landscapeBadge;
        // Each badge lies on its own row: right of where its own chooser's thumbnail starts, above its chooser.
        const QRect chooser =
            p->elementRect(clickPortrait ? settingsids::ChoosePortraitBackground : settingsids::ChooseBackground);
        QVERIFY(badge.right() < chooser.left() && badge.top() > chooser.top() - 18 &&
                badge.bottom() < chooser.bottom());
        // Drawn there: the white cross meets at its centre.
        QImage image(p->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        p->render(&image);
        QVERIFY2(qGray(image.pixel(badge.center())) > 200, qPrintable(image.pixelColor(badge.center()).name()));

        click(*p, clickPortrait ? settingsids::ClearPortraitBackgroundBadge : settingsids::ClearBackgroundBadge);
        AppSettings expected = start;
        (clickPortrait ? expected.bgImagePortrait : expected.bgImagePath).clear();
        QCOMPARE(host.copy, expected);
        QCOMPARE(host.previews.size(), 1);
        QVERIFY(p->elementRect(clickPortrait ? settingsids::ClearPortraitBackgroundBadge
                                             : settingsids::ClearBackgroundBadge)
                    .isNull());
    }

    // The icon page's row edits its own entry of the panel through the actions: the second entry's switch hides it
    // and only it.
    void iconRowEditsItsOwnEntry()
    {
        QList<Group> groups(1);
        groups[0].name = QStringLiteral("G");
        for (int i = 0; i < 3; ++i) {
            Item item;
            item.name = QStringLiteral("item %1").arg(i);
            item.path = QStringLiteral("/opt/app%1").arg(i);
            groups[0].items.append(item);
        }
        ModelActions actions;
        actions.groups = &groups;
        ktr::test::FakePageHost host;
        host.program = &actions;
        auto p = makePage(Page::Icons, host, &groups);
        click(*p, settingsids::rowCellId(1, 0));
        QCOMPARE(actions.changes, 1);
        QVERIFY(groups[0].items[1].hidden);
        QVERIFY(!groups[0].items[0].hidden && !groups[0].items[2].hidden);
        QCOMPARE(host.edits, 0); // the model's, not the copy
    }
};

KTR_TEST_MAIN(TestPagesAlone)
#include "tst_pagesalone.moc"
