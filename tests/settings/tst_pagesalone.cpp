// Each settings page built alone on a fake host (tests/support/fakepagehost.h), without a dialog. Every key the
// settings schema places on a page has a row here, made from the schema: its control, driven as a person would, edits
// exactly that key (previewed when the schema says the edit shows at once), so a control whose action is missing fails
// its row. Restore defaults puts back exactly the keys the schema marks for the page and its editors show them, each
// editor sits over its own row, a chosen background's clear badge shows on its own row and clears its own picture,
// and the icon page's row edits its own entry. The page table names every page once. What crosses pages (the
// navigation, scrolling, OK and Cancel) is tst_settingsdialog's.
#include "everysetting.h"
#include "fakepagehost.h"
#include "lock/lockdialog.h"
#include "model/panelmodel.h"
#include "quietactions.h"
#include "settings/colourchoosers.h"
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
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/settingskit.h"
#include "ui/settingsschema.h"
#include "ui/theme.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using settingsids::Element;
using settingsids::Kind;
using settingspageid::Page;
using settingsschema::Control;

// A page of the table alone on a host, laid out for a dialog 780 px wide and shown (offscreen) on its own.
std::unique_ptr<SettingsPage> makePage(Page page, ktr::test::FakePageHost& host, const QList<Group>* groups = nullptr)
{
    std::unique_ptr<SettingsPage> made(settingspagetable::entryOf(page).make({host, groups, nullptr, page}));
    made->relayout();
    made->show();
    return made;
}

// A press and release on the middle of an element of the page.
void click(SettingsPage& page, const Element& element)
{
    const QRect r = page.elementRect(element);
    QVERIFY2(
        !r.isNull(),
        qPrintable(
            QStringLiteral("no element (%1, %2, %3)").arg(int(element.kind)).arg(element.row).arg(element.column)));
    QTest::mouseClick(&page, Qt::LeftButton, {}, r.center());
}

// One key of the schema, whatever its type: its name, where the dialog edits it, how to set it and put it back.
struct Key
{
    QByteArray name;
    settingsschema::Place place;
    Element element; // its control's, part 0; none for a key of the lists without elements of their own
    std::function<void(AppSettings&, const AppSettings& from)> restore;
};

QList<Key> everyKey()
{
    QList<Key> keys;
    const auto& ints = settingsschema::intKeys();
    for (size_t i = 0; i < ints.size(); ++i) {
        const auto* k = &ints[i];
        keys.append({k->key, k->place, Element(Kind::IntKey, int(i)),
                     [k](AppSettings& s, const AppSettings& from) { s.*k->member = from.*k->member; }});
    }
    const auto& bools = settingsschema::boolKeys();
    for (size_t i = 0; i < bools.size(); ++i) {
        const auto* k = &bools[i];
        keys.append({k->key, k->place, Element(Kind::BoolKey, int(i)),
                     [k](AppSettings& s, const AppSettings& from) { s.*k->member = from.*k->member; }});
    }
    const auto& strings = settingsschema::stringKeys();
    for (size_t i = 0; i < strings.size(); ++i) {
        const auto* k = &strings[i];
        keys.append({k->key, k->place, Element(Kind::StringKey, int(i)),
                     [k](AppSettings& s, const AppSettings& from) { s.*k->member = from.*k->member; }});
    }
    for (const auto& k : settingsschema::iconListKeys()) {
        const auto* key = &k;
        keys.append({k.key, k.place, Element(),
                     [key](AppSettings& s, const AppSettings& from) { s.*key->member = from.*key->member; }});
    }
    for (const auto& k : settingsschema::otherKeys())
        keys.append({k.key, k.place, Element(), k.restore});
    return keys;
}

Key keyNamed(const QByteArray& name)
{
    for (const Key& k : everyKey())
        if (k.name == name)
            return k;
    qFatal("no key %s", name.constData());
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
                    (control.kind == RowControl::Slider &&
                     editor == QStringLiteral("slider%1").arg(settingsrows::sliderIndex(control.element))) ||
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

// The parts of a picture's or a folder's control beyond its chooser: the reset button, the clear badge.
const QList<std::pair<QByteArray, int>> kMoreParts = {
    {"customLogoPath", settingsids::kReset}, {"customLogoPath", settingsids::kBadge},
    {"bgImagePath", settingsids::kBadge},    {"bgImagePortrait", settingsids::kBadge},
    {"lockBgPath", settingsids::kReset},     {"backupDir", settingsids::kReset},
};

// The bar buttons' picture lists, by the column of their choosers in a button's row.
const QList<std::pair<QByteArray, int>> kButtonImageColumns = {
    {"btnIcons", 1}, {"btnIconsHover", 3}, {"btnIconsActive", 4}, {"btnIconsNight", 7}};

// Picks the menu entry whose data is `value`.
std::function<QAction*(QMenu&, const QPoint&)> pickMenuEntry(const QVariant& value)
{
    return [value](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (!action->isSeparator() && action->data() == value)
                return action;
        return nullptr;
    };
}

// The first value a menu's key offers other than `current`, -1 for none (the menu is closed without a choice).
int otherMenuEntry(SettingsPage& page, ktr::test::FakePageHost& host, const Element& key, int current)
{
    int other = -1;
    host.menus = [&other, current](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (!action->isSeparator() && other < 0 && action->data().toInt() != current)
                other = action->data().toInt();
        return nullptr;
    };
    click(page, key);
    return other;
}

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

    // Every control of every key the schema places on a page, driven on the page alone from a record whose every key
    // is off its default: it edits exactly its key (a colour's custom entry its colour too), previewed on the panel
    // when the schema says the key shows at once. The rows come from the schema, so a key whose control acts on
    // nothing fails here.
    void everyControlEditsItsKey_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("part"); // a choice's option, a picture's or folder's part
        for (const Key& k : everyKey()) {
            if (!k.place.page || k.place.control == Control::None)
                continue;
            if (k.place.control == Control::Choice) {
                for (int option : {0, 1})
                    QTest::addRow("%s %d", k.name.constData(), option) << k.name << option;
            } else {
                QTest::addRow("%s", k.name.constData()) << k.name << 0;
            }
        }
        for (const auto& [key, part] : kMoreParts)
            QTest::addRow("%s part %d", key.constData(), part) << key << part;
    }
    void everyControlEditsItsKey()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, part);
        const Key k = keyNamed(key);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("picture.png"));
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(picture));

        // Each side of a two-way choice is clicked from the other side.
        AppSettings start = ktr::test::everySettingChanged();
        if (k.place.control == Control::Choice) {
            if (const auto* b = settingsids::boolKeyOf(k.element))
                start.*b->member = part == 0;
            else
                start.*settingsids::intKeyOf(k.element)->member = 1 - part;
        }
        if (k.place.control == Control::Password)
            start.protectPasswordHash.clear(); // a password is set, not changed: no current one to give
        QList<Group> groups(1);
        groups[0].name = QStringLiteral("G");
        groups[0].items.append(Item());
        groups[0].items[0].name = QStringLiteral("entry");
        groups[0].items[0].path = QStringLiteral("/opt/entry");

        ktr::test::FakePageHost host(start);
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return picture; };
        seams.folder = [&](QWidget*, const QString&, const QString&) { return dir.path(); };
        seams.colour = [](QWidget*, const QColor&, const QString&) { return QColor(0x12, 0x34, 0x56); };
        ktr::dialogs::ScopedSeams scopedSeams(seams);
        // The background's hint card goes on to the file dialog; a password card gets one typed twice.
        ScopedCardRunner cards([](QDialog& card) {
            if (auto* lock = qobject_cast<LockDialog*>(&card)) {
                lock->findChild<QLineEdit*>(QStringLiteral("lockPassword"))->setText(QStringLiteral("abcd"));
                lock->findChild<QLineEdit*>(QStringLiteral("lockSecond"))->setText(QStringLiteral("abcd"));
                lock->tryAccept(false);
                return QTest::qWaitFor([lock] { return lock->isClosing(); }, 5000) ? 1 : 0;
            }
            for (QPushButton* b : card.findChildren<QPushButton*>())
                if (b->text() == Lang::tr("选择文件"))
                    return int(QDialog::Accepted);
            return int(QDialog::Rejected);
        });
        auto p = makePage(*k.place.page, host, &groups);

        AppSettings expected = start;
        const Element element(k.element.kind, k.element.row, part);
        switch (k.place.control) {
        case Control::Switch:
            click(*p, element);
            expected.*settingsids::boolKeyOf(element)->member = !(start.*settingsids::boolKeyOf(element)->member);
            break;
        case Control::Choice:
            click(*p, element);
            if (const auto* b = settingsids::boolKeyOf(element))
                expected.*b->member = part == 1;
            else
                expected.*settingsids::intKeyOf(element)->member = part;
            if (key == "language")
                QCOMPARE(Lang::language(), part); // the dialog and the panel follow it at once
            break;
        case Control::Menu: {
            const int value = otherMenuEntry(*p, host, element, start.*settingsids::intKeyOf(element)->member);
            QVERIFY(value >= 0);
            host.menus = pickMenuEntry(value);
            click(*p, element);
            expected.*settingsids::intKeyOf(element)->member = value;
            break;
        }
        case Control::Slider: {
            auto* slider =
                p->findChild<SliderWidget*>(QStringLiteral("slider%1").arg(settingsrows::sliderIndex(element)));
            QVERIFY(slider);
            const int value = slider->minimum() == start.*settingsids::intKeyOf(element)->member ? slider->maximum()
                                                                                                 : slider->minimum();
            slider->setValue(value, true);
            expected.*settingsids::intKeyOf(element)->member = value;
            break;
        }
        case Control::Colour:
        case Control::CustomColour: {
            // The chooser is the colour kind's; its last entry is the custom colour.
            const colourchoosers::ColourChooser* chooser = colourchoosers::chooserFor(element);
            QVERIFY(chooser);
            const bool custom = k.place.control == Control::CustomColour;
            const int kind = custom ? int(ColourKind::Custom) : (start.*chooser->kind == 3 ? 4 : 3);
            host.menus = pickMenuEntry(kind);
            click(*p, settingsids::of(chooser->kind));
            expected.*chooser->kind = kind;
            if (custom)
                expected.*chooser->custom = 0x123456;
            break;
        }
        case Control::Hotkey:
            p->findChild<QKeySequenceEdit*>()->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+Q")));
            expected.summonHotkey = QStringLiteral("Ctrl+Alt+Q");
            break;
        case Control::Text:
            p->findChild<QLineEdit*>(QStringLiteral("titleEditor"))->setText(QStringLiteral("另一个名字"));
            expected.customTitle = QStringLiteral("另一个名字");
            break;
        case Control::Font: {
            auto* fonts = p->findChild<ElideCombo*>(QStringLiteral("fontChooser"));
            QVERIFY(fonts && fonts->count() > 1);
            const int index = fonts->currentIndex() == 0 ? 1 : 0;
            fonts->setCurrentIndex(index);
            expected.fontFamily = fonts->itemData(index).toString();
            break;
        }
        case Control::Picture:
        case Control::Folder: {
            click(*p, element);
            const QString chosen = k.place.control == Control::Picture ? picture : dir.path();
            expected.*settingsids::stringKeyOf(element)->member = part == settingsids::kChoose ? chosen : QString();
            break;
        }
        case Control::Password:
            click(*p, element);
            QVERIFY(!host.copy.protectPasswordHash.isEmpty());
            expected.protectPasswordHash = host.copy.protectPasswordHash; // made on the pool: any new hash
            break;
        case Control::Rules:
            host.menus = [](QMenu& menu, const QPoint&) { return menu.actions().value(0); }; // a folder
            click(*p, Element(Kind::ProtectTarget, 0, 0));
            expected.obfuscateMap.insert(QStringLiteral("/opt/entry"), dir.path());
            break;
        case Control::ButtonShown:
            click(*p, Element(Kind::ButtonCell, 0, 0));
            expected.btnVisible[0] = !start.btnVisible[0];
            break;
        case Control::ButtonImages: {
            int column = -1;
            for (const auto& [list, c] : kButtonImageColumns)
                column = list == key ? c : column;
            QVERIFY(column > 0);
            click(*p, Element(Kind::ButtonCell, 0, column));
            for (const auto& k2 : settingsschema::iconListKeys())
                if (key == k2.key)
                    (expected.*k2.member)[0] = picture;
            break;
        }
        case Control::None:
            QFAIL("a key without a control has no row");
        }
        QCOMPARE(host.copy, expected);
        QCOMPARE(host.previews.isEmpty(), !k.place.live);
        if (k.place.live)
            QCOMPARE(host.previews.last(), expected);
    }

    // Restore defaults puts back exactly the keys the schema marks for the page, of a copy whose every key differs
    // from its default, and the page's editors show the copy handed back: every slider its field (the edge-reveal
    // width too), the hotkey field its hotkey, the title field the title that stays.
    void restoreDefaultsResetsExactlyItsKeys_data()
    {
        QTest::addColumn<Page>("page");
        for (const SettingsPageEntry& entry : settingspagetable::entries())
            QTest::addRow("%s", entry.title) << entry.page;
    }
    void restoreDefaultsResetsExactlyItsKeys()
    {
        QFETCH(Page, page);
        const AppSettings start = ktr::test::everySettingChanged();
        ktr::test::FakePageHost host(start);
        auto p = makePage(page, host);
        AppSettings copy = start;
        p->restoreDefaults(copy, AppSettings());
        AppSettings expected = start;
        for (const Key& k : everyKey())
            if (k.place.restored && k.place.page == page)
                k.restore(expected, AppSettings());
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
        using settingsids::of;
        // Videos: their thumbnail is painted without reading the file.
        AppSettings start;
        start.bgImagePath = landscape ? QStringLiteral("/x/landscape.mp4") : QString();
        start.bgImagePortrait = portrait ? QStringLiteral("/x/portrait.mp4") : QString();
        ktr::test::FakePageHost host(start);
        auto p = makePage(Page::Appearance, host);
        const Element landscapeBadgeId = of(&AppSettings::bgImagePath, settingsids::kBadge);
        const Element portraitBadgeId = of(&AppSettings::bgImagePortrait, settingsids::kBadge);
        const QRect landscapeBadge = p->elementRect(landscapeBadgeId);
        const QRect portraitBadge = p->elementRect(portraitBadgeId);
        QCOMPARE(landscapeBadge.isNull(), !landscape);
        QCOMPARE(portraitBadge.isNull(), !portrait);
        const QRect badge = clickPortrait ? portraitBadge : landscapeBadge;
        // Each badge lies on its own row: right of where its own chooser's thumbnail starts, above its chooser.
        const QRect chooser =
            p->elementRect(clickPortrait ? of(&AppSettings::bgImagePortrait) : of(&AppSettings::bgImagePath));
        QVERIFY(badge.right() < chooser.left() && badge.top() > chooser.top() - 18 &&
                badge.bottom() < chooser.bottom());
        // Drawn there: the white cross meets at its centre.
        QImage image(p->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        p->render(&image);
        QVERIFY2(qGray(image.pixel(badge.center())) > 200, qPrintable(image.pixelColor(badge.center()).name()));

        click(*p, clickPortrait ? portraitBadgeId : landscapeBadgeId);
        AppSettings expected = start;
        (clickPortrait ? expected.bgImagePortrait : expected.bgImagePath).clear();
        QCOMPARE(host.copy, expected);
        QCOMPARE(host.previews.size(), 1);
        QVERIFY(p->elementRect(clickPortrait ? portraitBadgeId : landscapeBadgeId).isNull());
    }

    // The help page's update channel is drawn as the general page's two-way choices are, in either theme: the same
    // track, the chosen side raised in the button fill, its label in the accent colour.
    void updateChannelDrawnAsEveryChoice_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void updateChannelDrawnAsEveryChoice()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        AppSettings start;
        start.darkTheme = false;
        start.updateChannel = 0;
        ktr::test::FakePageHost host(start);
        const auto render = [](SettingsPage& page) {
            QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            page.render(&image);
            return image;
        };
        const DialogPalette pal = settingskit::dialogRoles();
        // The chosen side's fill, the other side's track, and whether the chosen label has accent ink.
        const auto look = [&pal](const QImage& image, const QRect& chosen, const QRect& other) {
            bool accentInk = false;
            for (int y = chosen.top(); y <= chosen.bottom(); ++y)
                for (int x = chosen.left(); x <= chosen.right(); ++x)
                    accentInk = accentInk || image.pixelColor(x, y) == pal.accent;
            return QStringList{image.pixelColor(chosen.left() + 8, chosen.top() + 5).name(),
                               image.pixelColor(other.left() + 4, other.center().y()).name(),
                               accentInk ? QStringLiteral("accent") : QStringLiteral("no accent")};
        };
        auto general = makePage(Page::General, host);
        const QStringList choice =
            look(render(*general), general->elementRect(settingsids::of(&AppSettings::darkTheme, 0)),
                 general->elementRect(settingsids::of(&AppSettings::darkTheme, 1)));
        QCOMPARE(choice.first(), pal.buttonFill.name());
        auto about = makePage(Page::About, host);
        const QStringList channel =
            look(render(*about), about->elementRect(settingsids::of(&AppSettings::updateChannel, 0)),
                 about->elementRect(settingsids::of(&AppSettings::updateChannel, 1)));
        QCOMPARE(channel, choice);
        theme::setDarkTheme(false);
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
        click(*p, Element(Kind::IconCell, 1, 0));
        QCOMPARE(actions.changes, 1);
        QVERIFY(groups[0].items[1].hidden);
        QVERIFY(!groups[0].items[0].hidden && !groups[0].items[2].hidden);
        QCOMPARE(host.edits, 0); // the model's, not the copy
    }
};

KTR_TEST_MAIN(TestPagesAlone)
#include "tst_pagesalone.moc"
