// The settings dialog on its own: its geometry and hit list, scrolling and editors, every action as a press and
// release on the real dialog offscreen, OK and Cancel against a live record the panel changes meanwhile, the
// backup worker's shutdown wait, and how the row pages look in both palettes and languages.
#include "everysetting.h"
#include "looktable.h"
#include "quietactions.h"
#include "settings/editedfields.h"
#include "settings/elidecombo.h"
#include "settings/settingsdialog.h"
#include "settings/settingsgeneralpage.h"
#include "settings/settingsids.h"
#include "settings/settingsrowtable.h"
#include "settings/sliderwidget.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/servicehost.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "windowmouse.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <variant>

using namespace std::chrono_literals;

namespace {

struct Calls
{
    int changed = 0;
    AppSettings lastChanged;
    int cleared = 0;
    int exported = 0;
    int imported = 0;
    int update = 0;
    int logs = 0;
    QList<bool> uninstall;
    QStringList lockBackgrounds;
    int reset = 0;
};

// The program's side of the dialog: records in Calls what the dialog asked of it.
struct RecordingActions : ktr::test::QuietActions
{
    Calls* c;
    explicit RecordingActions(Calls* calls) : c(calls) {}
    void previewSettings(const AppSettings& s) override
    {
        ++c->changed;
        c->lastChanged = s;
    }
    void clearIconCache() override { ++c->cleared; }
    void exportUserData() override { ++c->exported; }
    void importUserData() override { ++c->imported; }
    void checkForUpdates() override { ++c->update; }
    void exportLogs() override { ++c->logs; }
    void uninstall(bool all) override { c->uninstall.append(all); }
    void factoryReset() override { ++c->reset; }
    void lockBackgroundChosen(const QString& p) override { c->lockBackgrounds.append(p); }
};

struct Fixture
{
    AppSettings live;
    Calls calls;
    RecordingActions actions{&calls};
    std::unique_ptr<SettingsDialog> dialog;

    explicit Fixture(const AppSettings& start = AppSettings(), bool withCallbacks = true) : live(start)
    {
        // Without its actions the dialog runs none of them.
        dialog = std::make_unique<SettingsDialog>(&live, QStringLiteral("/tmp/ktr-data"),
                                                  withCallbacks ? &actions : nullptr, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QPoint at(const settingsids::Element& id) const
    {
        const QRect r = dialog->hitRectInWindow(id);
        return r.isNull() ? QPoint(-100, -100) : r.center();
    }
    void press(const QPoint& p) { ktr::test::pressAt(dialog.get(), p); }
    void release(const QPoint& p) { ktr::test::releaseAt(dialog.get(), p); }
    void click(const settingsids::Element& id)
    {
        press(at(id));
        release(at(id));
    }
    void wheel(int delta)
    {
        QWheelEvent event(QPointF(400, 300), QPointF(), QPoint(), QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(dialog.get(), &event);
    }
    // Scrolls down until the area of an element lies above the footer.
    void scrollTo(const settingsids::Element& id)
    {
        while (at(id).y() > dialog->height() - 70 && dialog->scrollOffset() < dialog->maxScroll())
            wheel(-120);
    }
};

// A card runner that clicks the button with this text (or rejects when none has it).
CardRunner clickButton(const QString& text, int* runs = nullptr)
{
    return [=](QDialog& card) {
        if (runs)
            ++*runs;
        card.show();
        for (QPushButton* b : card.findChildren<QPushButton*>())
            if (b->text() == text) {
                b->click();
                return card.result();
            }
        card.reject();
        return card.result();
    };
}

// Picks the menu entry with this value (none: the menu is closed), and remembers what it offered.
struct MenuPick
{
    int value = -1;
    QList<int> offered;
    QList<int> checked;
    QString title;
    SettingsDialog::MenuRunner runner()
    {
        return [this](QMenu& menu, const QPoint&) -> QAction* {
            offered.clear();
            checked.clear();
            title = menu.title();
            QAction* pick = nullptr;
            for (QAction* a : menu.actions()) {
                if (a->isSeparator())
                    continue;
                offered.append(a->data().toInt());
                if (a->isChecked())
                    checked.append(a->data().toInt());
                if (a->data().toInt() == value)
                    pick = a;
            }
            return value < 0 ? nullptr : pick;
        };
    }
};

struct ScopedMenu
{
    explicit ScopedMenu(SettingsDialog::MenuRunner r) { SettingsDialog::setMenuRunner(std::move(r)); }
    ~ScopedMenu() { SettingsDialog::setMenuRunner({}); }
};

QString shotDir()
{
    return qEnvironmentVariable("KTR_SHOT_DIR");
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
    }

    // ---- frame -------------------------------------------------------------------------------------------

    void windowSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("tall screen") << QSize(1920, 1040) << QSize(780, 800);
        QTest::newRow("872 high") << QSize(1280, 872) << QSize(780, 800);
        QTest::newRow("600 high") << QSize(1280, 600) << QSize(780, 528);
        QTest::newRow("400 high") << QSize(1280, 400) << QSize(780, 360);
        QTest::newRow("300 high") << QSize(1280, 300) << QSize(780, 292);
        QTest::newRow("tiny") << QSize(100, 100) << QSize(304, 192);
        QTest::newRow("narrow") << QSize(700, 1000) << QSize(684, 800);
    }
    void windowSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        const QRect area(QPoint(0, 0), available);
        QCOMPARE(SettingsDialog::windowSizeFor(&area), size);
        QCOMPARE(SettingsDialog::windowSizeFor(nullptr), QSize(780, 800));
    }

    void navigationAndFrameHits()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!d.isModal());
        using settingspageid::Page;
        const QList<Page> pages = {Page::General, Page::Appearance, Page::Icons,
                                   Page::Protect, Page::Backup,     Page::About};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(SettingsDialog::navPage(i), int(pages[i]));
            QCOMPARE(d.hitRectInWindow(settingsids::nav(pages[i])), QRect(10, 58 + 46 * i, 132, 38));
        }
        QCOMPARE(SettingsDialog::navPage(6), -1);
        // A page the navigation does not show.
        QVERIFY(d.hitRectInWindow(settingsids::nav(Page::Monitor)).isNull());
        QCOMPARE(d.hitRectInWindow(settingsids::CloseCross), QRect(d.width() - 44, 6, 34, 32));
        QCOMPARE(d.hitRectInWindow(settingsids::OkButton), QRect(d.width() - 130, d.height() - 54, 110, 34));
        QCOMPARE(d.hitRectInWindow(settingsids::RestoreDefaults).size(), QSize(118, 34));
        // Clicking navigation switches pages and resets the scroll.
        f.wheel(-120);
        QVERIFY(d.scrollOffset() > 0);
        f.click(settingsids::nav(Page::Appearance));
        QCOMPARE(d.currentPage(), settingspageid::Page::Appearance);
        QCOMPARE(d.scrollOffset(), 0);
        d.setPage(9);
        QCOMPARE(d.currentPage(), settingspageid::Page::Backup);
        d.setPage(-1);
        QCOMPARE(d.currentPage(), settingspageid::Page::General);
        d.setPage(settingspageid::Page::Monitor);
        QCOMPARE(d.contentBottom(), 78); // its title alone: no card, nothing to click
        QVERIFY(d.hitRectInWindow(settingsids::of(&AppSettings::startPinned)).isNull());
    }

    void rowHitAreas()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        const SettingsRowTable& table = d.generalPage()->rowTable();
        // Card "窗口", first row: a toggle 40 x 20 at (x2 - 52, centred).
        const SettingsRowTable::RowGeometry* row = table.cachedItemRect(1, 0);
        QVERIFY(row);
        const QRect r = row->rect;
        QCOMPARE(r.left(), 192);
        QCOMPARE(r.right(), d.width() - 41);
        const int t = r.top() + (r.bottom() - r.top() - 19) / 2;
        QCOMPARE(d.hitRectInWindow(settingsids::of(&AppSettings::startPinned)),
                 QRect(QPoint(r.right() - 52, t), QPoint(r.right() - 13, t + 19)));
        // The first card: 45 + 2 * 36; the second starts 13 px below it.
        QCOMPARE(table.geometry()[0].card, QRect(176, 78, d.width() - 200, 117));
        QCOMPARE(table.geometry()[1].card.top(), 78 + 117 + 13);
        // Choice 4 (language) stacked: two 100 px options from x2 - 200.
        const QRect lang = table.cachedItemRect(0, 0)->rect;
        QCOMPARE(d.hitRectInWindow(settingsids::of(&AppSettings::language, 0)),
                 QRect(lang.right() - 200, lang.top() + 3, 100, 28));
        QCOMPARE(d.hitRectInWindow(settingsids::of(&AppSettings::language, 1)),
                 QRect(lang.right() - 100, lang.top() + 3, 100, 28));
        QVERIFY(!d.hitRectInWindow(settingsids::of(&AppSettings::revealMethod)).isNull());
        QVERIFY(!d.hitRectInWindow(settingsids::of(&AppSettings::summonHotkey)).isNull());
        QVERIFY(table.cachedItemRect(99, 0) == nullptr);
    }

    void controlsLayout_data()
    {
        QTest::addColumn<QList<RowControl>>("controls");
        QTest::addColumn<bool>("isInline");
        QTest::addColumn<QList<QRect>>("expected");
        const QRect row(QPoint(192, 100), QPoint(739, 145)); // y centre: t = 100 + (45 - 27) / 2 = 109
        QTest::newRow("two sliders") << QList<RowControl>{{QString(), RowControl::Slider, {}, 156},
                                                          {QString(), RowControl::Slider, {}, 156}}
                                     << true << QList<QRect>{QRect(415, 109, 156, 28), QRect(583, 109, 156, 28)};
        // The font chooser takes what the controls right of it leave: 739 - (156 + 100) - 2 * 12 - 82 - 192 = 185.
        // Inline, it keeps clear of the (here empty) title by 18 + 16 px, not a fixed 82.
        QTest::newRow("font chooser takes the rest")
            << QList<RowControl>{{QString(), RowControl::FontChooser, {}, 0},
                                 {QString(), RowControl::Slider, {}, 156},
                                 {QString(), RowControl::Colour, {}, 100}}
            << true << QList<QRect>{QRect(226, 109, 233, 28), QRect(471, 109, 156, 28), QRect(639, 109, 100, 28)};
        QTest::newRow("font chooser at least 120")
            << QList<RowControl>{{QString(), RowControl::FontChooser, {}, 0}, {QString(), RowControl::Slider, {}, 400}}
            << true << QList<QRect>{QRect(207, 109, 120, 28), QRect(339, 109, 400, 28)};
        QTest::newRow("inline path field kept 82 px from the left")
            << QList<RowControl>{{QString(), RowControl::PathField, {}, 500}, {QString(), RowControl::Button, {}, 100}}
            << true << QList<QRect>{QRect(QPoint(274, 109), QPoint(626, 136)), QRect(639, 109, 100, 28)};
        QTest::newRow("stacked path field is not moved")
            << QList<RowControl>{{QString(), RowControl::PathField, {}, 500}, {QString(), RowControl::Button, {}, 100}}
            << false << QList<QRect>{QRect(127, 109, 500, 28), QRect(639, 109, 100, 28)};
    }
    void controlsLayout()
    {
        QFETCH(QList<RowControl>, controls);
        QFETCH(bool, isInline);
        QFETCH(QList<QRect>, expected);
        SettingsRow row;
        row.kind = SettingsRow::Controls;
        row.controls = controls;
        const QList<QRect> placed =
            SettingsRowTable::layoutRowControls(row, QRect(QPoint(192, 100), QPoint(739, 145)), isInline);
        QCOMPARE(placed, expected);
    }

    void wheelSteps_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("60") << -60 << 44;
        QTest::newRow("120") << -120 << 44;
        QTest::newRow("239") << -239 << 44;
        QTest::newRow("240") << -240 << 88;
        QTest::newRow("360") << -360 << 132;
        QTest::newRow("up at the top") << 120 << 0;
        QTest::newRow("far down is clamped") << -100000 << -1;
    }
    void wheelSteps()
    {
        QFETCH(int, delta);
        QFETCH(int, scrolled);
        Fixture f;
        SettingsDialog& d = *f.dialog;
        QVERIFY(d.maxScroll() > 200);
        f.wheel(delta);
        QCOMPARE(d.scrollOffset(), scrolled < 0 ? d.maxScroll() : scrolled);
    }

    void pageThatFitsIgnoresTheWheel()
    {
        Fixture f;
        f.dialog->setPage(settingspageid::Page::Monitor);
        f.wheel(-120);
        QCOMPARE(f.dialog->scrollOffset(), 0);
    }

    // A dialog not shown yet (the previews grab one so) scrolls its page over the range the page's content makes.
    void unshownDialogScrolls()
    {
        AppSettings live;
        SettingsDialog d(&live, QStringLiteral("/tmp/ktr-data"), nullptr, nullptr);
        d.setPage(settingspageid::Page::General);
        QCOMPARE(d.maxScroll(), settingskit::maxScrollOf(d.contentBottom(), d.height()));
        QWheelEvent wheel(QPointF(400, 300), QPointF(), QPoint(), QPoint(0, -100000), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&d, &wheel);
        QCOMPARE(d.scrollOffset(), d.maxScroll());
    }

    // A wheel turned over the page area (which a page hands on) scrolls it as one over the frame does, a notch
    // 44 px.
    void wheelOverThePageAreaScrolls()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        QWidget* view = d.pageArea()->viewport();
        const QPointF at(200, 200);
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view, &wheel);
        QCOMPARE(d.scrollOffset(), 44);
    }

    // The page area's scroll bar is the settings kit's: its thumb as long and where the kit puts it for the page's
    // content and offset, at the top, midway and at the bottom. A drag of the thumb scrolls by the kit's ratio of
    // pixels to offset, a press on the track takes the thumb's middle there, and a page without the bar shows none
    // and takes no press where it would be.
    void scrollBarIsTheKits_data()
    {
        QTest::addColumn<int>("eighths"); // the offset, in eighths of the range
        QTest::newRow("top") << 0;
        QTest::newRow("midway") << 4;
        QTest::newRow("bottom") << 8;
    }
    void scrollBarIsTheKits()
    {
        QFETCH(int, eighths);
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::About);
        d.setFixedSize(d.width(), 400); // a thumb short enough to leave the track room on either side
        QScrollBar* bar = d.pageArea()->verticalScrollBar();
        QVERIFY(d.maxScroll() > 100);
        QCOMPARE(d.maxScroll(), settingskit::maxScrollOf(d.contentBottom(), d.height()));
        const int offset = d.maxScroll() * eighths / 8;
        bar->setValue(offset);
        QCOMPARE(d.scrollOffset(), offset);
        const ScrollBarGeometry kit =
            settingskit::scrollBarGeometry(true, d.width(), d.height(), d.contentBottom(), offset);
        QVERIFY(!kit.isEmpty());
        const auto render = [&d] {
            QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            d.render(&img);
            return img;
        };
        QImage img = render();
        // The 5 px bars the kit paints, the thumb's darker than the track's.
        const int x = kit.thumb.left() + 5;
        const QColor thumb = img.pixelColor(x, kit.thumb.center().y());
        const int trackY = offset == 0 ? kit.track.bottom() - 3 : kit.track.top() + 3;
        const QColor track = img.pixelColor(x, trackY);
        QVERIFY2(thumb != track, qPrintable(thumb.name()));
        QCOMPARE(img.pixelColor(x, kit.thumb.top() + 3), thumb);
        QCOMPARE(img.pixelColor(x, kit.thumb.bottom() - 3), thumb);
        if (kit.thumb.top() - 3 > kit.track.top())
            QCOMPARE(img.pixelColor(x, kit.thumb.top() - 3), track);
        if (kit.thumb.bottom() + 3 < kit.track.bottom())
            QCOMPARE(img.pixelColor(x, kit.thumb.bottom() + 3), track);
        QCOMPARE(img.pixelColor(kit.track.left() + 2, trackY), settingskit::dialogRoles().background);

        // A drag of the thumb from the top: the offset follows by the range over the track's free length.
        bar->setValue(0);
        const ScrollBarGeometry top = settingskit::scrollBarGeometry(true, d.width(), d.height(), d.contentBottom(), 0);
        const int free = top.track.height() - top.thumb.height();
        const int dy = free * eighths / 8 / 2 + 7;
        ktr::test::pressAt(&d, top.thumb.center());
        QTest::mouseMove(d.windowHandle(), top.thumb.center() + QPoint(0, dy));
        ktr::test::releaseAt(&d, top.thumb.center() + QPoint(0, dy));
        QCOMPARE(d.scrollOffset(), qRound(double(dy) * d.maxScroll() / free));

        // A press on the track below the thumb takes its middle there (half a pixel of the thumb's length apart):
        // just below the thumb, midway, at the bottom.
        bar->setValue(0);
        const int y = std::max(top.thumb.bottom() + 3, top.track.top() + top.thumb.height() / 2 + free * eighths / 8);
        ktr::test::clickAt(&d, QPoint(top.track.center().x(), y));
        const double expected =
            std::min<double>(d.maxScroll(), (y - top.thumb.height() / 2.0 - top.track.top()) * d.maxScroll() / free);
        QVERIFY2(std::abs(d.scrollOffset() - expected) <= 0.5 + 0.5 * d.maxScroll() / free,
                 qPrintable(QStringLiteral("%1 for %2").arg(d.scrollOffset()).arg(expected)));

        // The general page scrolls but shows no bar: nothing is drawn where it would be, and a press there does
        // nothing.
        d.setPage(settingspageid::Page::General);
        QVERIFY(d.maxScroll() > 0);
        img = render();
        QCOMPARE(img.pixelColor(x, trackY), settingskit::dialogRoles().background);
        QCOMPARE(img.pixelColor(x, top.thumb.center().y()), settingskit::dialogRoles().background);
        ktr::test::clickAt(&d, QPoint(top.track.center().x(), y));
        QCOMPARE(d.scrollOffset(), 0);
    }

    // Editors hide, not clip, once their row scrolls under the header or the footer; the hotkey editor keeps the
    // same 59 px line as the others, so it never covers the page title.
    void editorsHideUnderTheHeader()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.setFixedSize(d.width(), 360); // the smallest dialog scrolls the hotkey row through the header band
        d.relayout();
        const SettingsRowTable& table = d.generalPage()->rowTable();
        const SettingsRowTable::RowGeometry* hotkeyRow = table.cachedItemRect(2, 1);
        QVERIFY(hotkeyRow);
        QVERIFY(d.hotkeyEditor()->isVisible() ==
                (hotkeyRow->rect.top() + 2 > 59 && hotkeyRow->rect.top() + 31 < d.height() - 62));
        int seenTopInBand = 0;
        for (int step = 0; step < 40 && d.scrollOffset() < d.maxScroll(); ++step) {
            f.wheel(-120);
            hotkeyRow = table.cachedItemRect(2, 1);
            const int top = hotkeyRow->rect.top() - d.scrollOffset() + 2;
            if (top > 29 && top <= 59) {
                ++seenTopInBand;
                QVERIFY2(!d.hotkeyEditor()->isVisible(), qPrintable(QString::number(top)));
            }
            for (QWidget* w : d.findChildren<SliderWidget*>()) {
                const int y = w->mapTo(&d, QPoint(0, 0)).y();
                if (w->isVisible())
                    QVERIFY(y > 59 && y + 27 < d.height() - 62);
            }
        }
        QVERIFY2(seenTopInBand > 0,
                 qPrintable(QStringLiteral("row top %1, max scroll %2").arg(hotkeyRow->rect.top()).arg(d.maxScroll())));
    }

    void editorStyleSheetsParse()
    {
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("stylesheet"), QRegularExpression::CaseInsensitiveOption));
        theme::setDarkTheme(true);
        Fixture f;
        f.dialog->setPage(settingspageid::Page::Appearance);
        f.dialog->applyEditorStyles();
        QVERIFY(f.dialog->hotkeyEditor()->styleSheet().endsWith(QLatin1String(";}")));
        for (QWidget* w :
             {static_cast<QWidget*>(f.dialog->hotkeyEditor()), static_cast<QWidget*>(f.dialog->titleEditor()),
              static_cast<QWidget*>(f.dialog->fontChooser())}) {
            w->show();
            w->ensurePolished();
            for (QWidget* child : w->findChildren<QWidget*>())
                child->ensurePolished();
        }
        QVERIFY(f.dialog->titleEditor()->isVisible());
    }

    // While it waits for a key the hotkey field shows its box like the other fields: a frame in the accent
    // colour around the field's own background, not the bare dialog behind it.
    void hotkeyFieldBoxWhileCapturing_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void hotkeyFieldBoxWhileCapturing()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::General);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QKeySequenceEdit* hotkey = d.hotkeyEditor();
        QVERIFY(hotkey->isVisible());
        d.activateWindow();
        hotkey->setFocus();
        QTRY_VERIFY(hotkey->hasFocus());
        QImage image(d.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        d.render(&image);
        theme::setDarkTheme(false);
        const QRect box = hotkey->geometry();
        const int y = box.center().y();
        QCOMPARE(image.pixelColor(box.left(), y).name(), settingskit::dialogRoles().accent.name());
        QCOMPARE(image.pixelColor(box.right(), y).name(), settingskit::dialogRoles().accent.name());
        QCOMPARE(image.pixelColor(box.left() + 3, y).name(), QColor(dark ? "#2D2D2D" : "#FDFDFD").name());
    }

    // The default font entry names the font that draws the interface on this machine (an installed family),
    // in either language, and follows a live switch.
    void defaultFontEntryNamesTheMatchedFont()
    {
        Fixture f;
        ElideCombo* combo = f.dialog->fontChooser();
        const QString family = QFontInfo(QFont(theme::uiFontFamily())).family();
        QVERIFY(QFontDatabase::families().contains(family));
        // The combo elides what it shows; the entry's whole text is kept beside it.
        // By the name the font carries in the language shown, whatever the process locale (the interface font
        // here is WenQuanYi Micro Hei, from fonts-wqy-microhei in deps.sh).
        QVERIFY2(family.contains(QStringLiteral("WenQuanYi")) || family.contains(QStringLiteral("文泉驿")),
                 qPrintable(family));
        QCOMPARE(combo->property("fullText").toString(), QStringLiteral("默认（文泉驿微米黑）"));
        Lang::setLanguage(1);
        Lang::notifyChanged();
        QCOMPARE(combo->property("fullText").toString(), QStringLiteral("Default (WenQuanYi Micro Hei)"));
        Lang::setLanguage(0);
        Lang::notifyChanged();
    }

    void keys()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        QKeySequenceEdit* hotkey = d.hotkeyEditor();
        QVERIFY(!hotkey->keySequence().isEmpty());
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Backspace}) {
            hotkey->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+G")));
            QTest::keyClick(hotkey, key);
            QVERIFY(hotkey->keySequence().isEmpty());
            QCOMPARE(d.editedSettings().summonHotkey, QString());
            QVERIFY(d.isVisible()); // consumed, the dialog stays
        }
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
    }

    // ---- press and release --------------------------------------------------------------------------------

    void pressRelease_data()
    {
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<QString>("releaseOn");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("switch, released on it") << "switch"
                                                << "switch"
                                                << "flipped";
        QTest::newRow("switch, released outside") << "switch"
                                                  << "nowhere"
                                                  << "nothing";
        QTest::newRow("switch, released on another switch") << "switch"
                                                            << "other switch"
                                                            << "nothing";
        QTest::newRow("anywhere, released on OK") << "nowhere"
                                                  << "OK"
                                                  << "accepted";
        QTest::newRow("switch, released on OK") << "switch"
                                                << "OK"
                                                << "accepted";
        QTest::newRow("cancel, released on OK") << "Cancel"
                                                << "OK"
                                                << "accepted";
        QTest::newRow("OK, released away") << "OK"
                                           << "nowhere"
                                           << "accepted";
        QTest::newRow("cancel, released away") << "Cancel"
                                               << "nowhere"
                                               << "rejected";
        QTest::newRow("close, on press") << "close"
                                         << "-"
                                         << "rejected";
        QTest::newRow("restore defaults, released away") << "restore"
                                                         << "nowhere"
                                                         << "asked";
        QTest::newRow("nothing, released on a switch") << "nowhere"
                                                       << "switch"
                                                       << "nothing";
        QTest::newRow("a list's cell the page has not") << "cell"
                                                        << "cell"
                                                        << "nothing";
    }
    void pressRelease()
    {
        QFETCH(QString, pressOn);
        QFETCH(QString, releaseOn);
        QFETCH(QString, outcome);
        int asked = 0;
        ScopedCardRunner cards(clickButton(QStringLiteral("否"), &asked));
        Fixture f;
        SettingsDialog& d = *f.dialog;
        const QPoint nowhere(d.width() / 2, 50); // the page title: no hit area
        const QHash<QString, settingsids::Element> elements = {
            {QStringLiteral("switch"), settingsids::of(&AppSettings::startPinned)},
            {QStringLiteral("other switch"), settingsids::of(&AppSettings::closeToTray)},
            {QStringLiteral("OK"), settingsids::OkButton},
            {QStringLiteral("Cancel"), settingsids::CancelButton},
            {QStringLiteral("close"), settingsids::CloseCross},
            {QStringLiteral("restore"), settingsids::RestoreDefaults},
            {QStringLiteral("cell"), settingsids::Element(settingsids::Kind::IconCell, 0, 3)},
        };
        auto point = [&](const QString& what) {
            return what == QLatin1String("nowhere") ? nowhere : f.at(elements.value(what));
        };
        const bool before = d.editedSettings().startPinned;
        f.press(point(pressOn));
        if (pressOn == QLatin1String("close")) {
            QVERIFY(!d.isVisible()); // acted on the press
        } else {
            f.release(point(releaseOn));
        }
        const bool flipped = d.editedSettings().startPinned != before;
        QCOMPARE(flipped, outcome == QLatin1String("flipped"));
        QCOMPARE(asked > 0, outcome == QLatin1String("asked"));
        if (outcome == QLatin1String("accepted"))
            QCOMPARE(d.result(), int(QDialog::Accepted));
        if (outcome == QLatin1String("rejected"))
            QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.isVisible(), outcome != QLatin1String("accepted") && outcome != QLatin1String("rejected"));
    }

    // ---- actions ------------------------------------------------------------------------------------------

    // Every switch the schema places on the general and appearance pages, clicked in the dialog where it shows:
    // it flips its field of the copy and previews it; the live record waits for OK.
    void switches_data()
    {
        QTest::addColumn<QByteArray>("key");
        for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
            if (k.place.control == settingsschema::Control::Switch &&
                (k.place.page == settingspageid::Page::General || k.place.page == settingspageid::Page::Appearance))
                QTest::addRow("%s", k.key) << QByteArray(k.key);
    }
    void switches()
    {
        QFETCH(QByteArray, key);
        Fixture f;
        SettingsDialog& d = *f.dialog;
        const settingsschema::BoolKey* entry = nullptr;
        for (const settingsschema::BoolKey& k : settingsschema::boolKeys())
            entry = key == k.key ? &k : entry;
        QVERIFY(entry);
        bool AppSettings::*member = entry->member;
        const settingsids::Element id = settingsids::of(member);
        d.setPage(*entry->place.page);
        QVERIFY(!d.hitRectInWindow(id).isNull());
        // Scroll the switch into view first.
        while (!QRect(200, 58, d.width(), d.height() - 120).contains(f.at(id)) && d.scrollOffset() < d.maxScroll())
            f.wheel(-120);
        const bool before = d.editedSettings().*member;
        const int reports = f.calls.changed;
        f.click(id);
        QCOMPARE(d.editedSettings().*member, !before);
        QCOMPARE(f.calls.changed, reports + 1);
        QCOMPARE(f.calls.lastChanged.*member, !before);
        QCOMPARE(f.live.*member, AppSettings().*member); // the live record waits for OK
    }

    void choices()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        f.click(settingsids::of(&AppSettings::darkTheme, 1));
        QVERIFY(d.editedSettings().darkTheme);
        QVERIFY(f.calls.lastChanged.darkTheme);
        f.click(settingsids::of(&AppSettings::darkTheme, 0));
        QVERIFY(!d.editedSettings().darkTheme);
        // Language: switched at once, not reported.
        const int reports = f.calls.changed;
        int notified = 0;
        Lang::setChangedHandler([&] { ++notified; });
        f.click(settingsids::of(&AppSettings::language, 1));
        QCOMPARE(Lang::language(), 1);
        QCOMPARE(notified, 1);
        QCOMPARE(f.calls.changed, reports);
        Lang::setChangedHandler({});
        // Hover mode 0 adds the hover-colour row.
        const SettingsRowTable& table = d.generalPage()->rowTable();
        const int rowsBefore = int(table.cards()[4].rows.size());
        d.hide();
        d.show();
        f.dialog->setPage(settingspageid::Page::General);
        f.scrollTo(settingsids::of(&AppSettings::hoverMode, 0));
        f.click(settingsids::of(&AppSettings::hoverMode, 0));
        QCOMPARE(d.editedSettings().hoverMode, 0);
        QCOMPARE(int(table.cards()[4].rows.size()), rowsBefore + 1);
        Lang::setLanguage(0);
    }

    // Each side of each two-way choice, clicked on the page that shows it, sets its own field of the copy (from the
    // other side) and previews it; the other side of the same choice is the near miss.
    void choiceSetsItsField_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("value");
        QTest::newRow("theme, dark") << int(settingspageid::Page::General) << QByteArray("darkTheme") << 1;
        QTest::newRow("theme, light") << int(settingspageid::Page::General) << QByteArray("darkTheme") << 0;
        QTest::newRow("groups, horizontal")
            << int(settingspageid::Page::General) << QByteArray("horizontalGroups") << 1;
        QTest::newRow("groups, vertical") << int(settingspageid::Page::General) << QByteArray("horizontalGroups") << 0;
        QTest::newRow("open, one click") << int(settingspageid::Page::General) << QByteArray("singleClickOpen") << 1;
        QTest::newRow("open, double click") << int(settingspageid::Page::General) << QByteArray("singleClickOpen") << 0;
        QTest::newRow("hover, animation") << int(settingspageid::Page::General) << QByteArray("hoverMode") << 1;
        QTest::newRow("hover, highlight") << int(settingspageid::Page::General) << QByteArray("hoverMode") << 0;
        QTest::newRow("recording, MP4") << int(settingspageid::Page::Protect) << QByteArray("monitorFormat") << 1;
        QTest::newRow("recording, AVI") << int(settingspageid::Page::Protect) << QByteArray("monitorFormat") << 0;
    }
    void choiceSetsItsField()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, field);
        QFETCH(int, value);
        using S = AppSettings;
        const settingsids::Element id = field == "darkTheme"          ? settingsids::of(&S::darkTheme, value)
                                        : field == "horizontalGroups" ? settingsids::of(&S::horizontalGroups, value)
                                        : field == "singleClickOpen"  ? settingsids::of(&S::singleClickOpen, value)
                                        : field == "hoverMode"        ? settingsids::of(&S::hoverMode, value)
                                                                      : settingsids::of(&S::monitorFormat, value);
        const auto fieldOf = [&field](AppSettings& s) -> std::variant<bool*, int*> {
            if (field == "darkTheme")
                return &s.darkTheme;
            if (field == "horizontalGroups")
                return &s.horizontalGroups;
            if (field == "singleClickOpen")
                return &s.singleClickOpen;
            if (field == "hoverMode")
                return &s.hoverMode;
            return &s.monitorFormat;
        };
        const auto read = [&](AppSettings s) { return std::visit([](auto* v) { return int(*v); }, fieldOf(s)); };
        AppSettings start;
        std::visit([value](auto* v) { *v = 1 - value; }, fieldOf(start));
        Fixture f(start);
        SettingsDialog& d = *f.dialog;
        if (page == int(settingspageid::Page::Protect))
            d.showProtectPage();
        else
            d.setPage(page);
        f.scrollTo(id);
        const int reports = f.calls.changed;
        f.click(id);
        QCOMPARE(read(d.editedSettings()), value);
        QCOMPARE(f.calls.changed, reports + 1);
        QCOMPARE(read(f.calls.lastChanged), value);
        QCOMPARE(read(f.live), 1 - value); // the live record waits for OK
    }

    void menus()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        MenuPick pick;
        ScopedMenu scoped(pick.runner());
        d.edit([](AppSettings& s) { s.revealMethod = 0; }, SettingsPageHost::Preview::Now);
        pick.value = 3;
        f.click(settingsids::of(&AppSettings::revealMethod));
        QCOMPARE(pick.offered, (QList<int>{1, 2, 3, 4})); // "鼠标靠近" is never offered
        QVERIFY(pick.checked.isEmpty());                  // a stored 0 has no check mark
        QCOMPARE(d.editedSettings().revealMethod, 3);
        pick.value = -1;
        f.click(settingsids::of(&AppSettings::revealMethod));
        QCOMPARE(d.editedSettings().revealMethod, 3);
        // The recorder trigger goes to the live record at once.
        d.setPage(settingspageid::Page::Protect);
        pick.value = 2;
        f.click(settingsids::of(&AppSettings::monitorTrigger));
        QCOMPARE(pick.offered, (QList<int>{0, 1, 2}));
        QCOMPARE(d.editedSettings().monitorTrigger, 2);
        QCOMPARE(f.live.monitorTrigger, 2);
    }

    void colourMenu()
    {
        AppSettings start;
        start.titleBarColor = 6;
        start.titleBarCustomRgb = 0x123456;
        Fixture f(start);
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::Appearance);
        MenuPick pick;
        ScopedMenu scoped(pick.runner());
        QColor initial;
        ktr::dialogs::Seams seams;
        seams.colour = [&](QWidget*, const QColor& from, const QString&) {
            initial = from;
            return QColor(0xAB, 0xCD, 0xEF);
        };
        ktr::dialogs::ScopedSeams scopedSeams(seams);
        // Scroll card "标题栏" into view.
        const settingsids::Element titleBar = settingsids::of(&AppSettings::titleBarColor);
        f.scrollTo(titleBar);
        pick.value = 2;
        f.click(titleBar);
        QCOMPARE(pick.title, QStringLiteral("标题栏颜色"));
        QCOMPARE(pick.checked, QList<int>{6});
        QCOMPARE(d.editedSettings().titleBarColor, 2);
        QCOMPARE(d.editedSettings().titleBarCustomRgb, 0x123456); // a preset keeps the custom colour
        pick.value = 6;
        f.click(titleBar);
        QCOMPARE(initial, theme::themeKindColor(2)); // starts from the preset, not the kept custom value
        QCOMPARE(d.editedSettings().titleBarColor, 6);
        QCOMPARE(d.editedSettings().titleBarCustomRgb, 0xABCDEF);
        QCOMPARE(f.calls.lastChanged.titleBarCustomRgb, 0xABCDEF);
    }

    void imageChoosers()
    {
        QTemporaryDir dir;
        const QString damaged = dir.filePath(QStringLiteral("broken.png"));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a png");
        file.close();
        const QString good = dir.filePath(QStringLiteral("good.png"));
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(good));
        const QString movie = dir.filePath(QStringLiteral("clip.MOV")); // never read

        QString next;
        QStringList warnings;
        ktr::dialogs::Seams seams;
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return next; };
        seams.information = [&](QWidget*, const QString& title, const QString&, ktr::dialogs::CardKind) {
            warnings.append(title);
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        int hints = 0;
        QStringList hintTitles;
        const CardRunner choose = clickButton(QStringLiteral("选择文件"), &hints);
        ScopedCardRunner cards([&](QDialog& card) {
            if (auto* title = card.findChild<QLabel*>(QStringLiteral("hintTitle")))
                hintTitles << title->text();
            return choose(card);
        });

        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::Appearance);
        using settingsids::of;
        next = damaged;
        f.click(of(&AppSettings::customLogoPath));
        QCOMPARE(warnings, QStringList{QStringLiteral("自定义 LOGO")});
        QVERIFY(d.editedSettings().customLogoPath.isEmpty());
        next = good;
        f.click(of(&AppSettings::customLogoPath));
        QCOMPARE(d.editedSettings().customLogoPath, good);
        // The clear badge appears.
        QVERIFY(!d.hitRectInWindow(of(&AppSettings::customLogoPath, settingsids::kBadge)).isNull());
        f.click(of(&AppSettings::customLogoPath, settingsids::kBadge));
        QVERIFY(d.editedSettings().customLogoPath.isEmpty());

        f.scrollTo(of(&AppSettings::bgImagePath));
        next = movie;
        f.click(of(&AppSettings::bgImagePath));
        QCOMPARE(hints, 1);
        // Nothing is set while the hint shows: it is titled for the choice it leads to.
        QCOMPARE(hintTitles, QStringList{QStringLiteral("选择背景")});
        QCOMPARE(d.editedSettings().bgImagePath, movie);
        next = damaged;
        f.click(of(&AppSettings::bgImagePortrait));
        QCOMPARE(warnings.last(), QStringLiteral("背景图片"));
        QVERIFY(d.editedSettings().bgImagePortrait.isEmpty());
        // Refusing the hint card never opens the file dialog.
        {
            ScopedCardRunner refuse(clickButton(QStringLiteral("取消")));
            next = good;
            f.click(of(&AppSettings::bgImagePortrait));
            QVERIFY(d.editedSettings().bgImagePortrait.isEmpty());
        }
        // The lock background goes to its callback.
        d.setPage(settingspageid::Page::General);
        f.scrollTo(of(&AppSettings::lockBgPath));
        next = good;
        f.click(of(&AppSettings::lockBgPath));
        QCOMPARE(f.calls.lockBackgrounds, QStringList{good});
        QVERIFY(!d.hitRectInWindow(of(&AppSettings::lockBgPath, settingsids::kReset)).isNull());
    }

    // A chosen background's clear badge acts where it is drawn, on the landscape and the portrait row: a 12 px
    // circle at the top right of the 64 x 36 thumbnail that sits from 72 to 9 px left of the chooser. A press
    // one pixel inside any edge of the circle's square clears that background and nothing else, one pixel
    // outside clears nothing; nor does the blank spot left of the row's opacity slider. The pointer over the
    // badge lights it.
    void backgroundBadgeActsWhereDrawn_data()
    {
        QTest::addColumn<bool>("portrait");
        QTest::addColumn<bool>("besideSlider"); // the spot 15 px left of the slider, not the badge
        QTest::addColumn<QPoint>("offset");     // from the badge's top left
        QTest::addColumn<bool>("clears");
        const struct
        {
            const char* name;
            QPoint offset;
            bool clears;
        } spots[] = {
            {"centre", {5, 5}, true},        {"left-inside", {0, 5}, true},     {"left-outside", {-1, 5}, false},
            {"right-inside", {11, 5}, true}, {"right-outside", {12, 5}, false}, {"top-inside", {5, 0}, true},
            {"top-outside", {5, -1}, false}, {"bottom-inside", {5, 11}, true},  {"bottom-outside", {5, 12}, false},
        };
        for (bool portrait : {false, true}) {
            const char* row = portrait ? "portrait" : "landscape";
            for (const auto& spot : spots)
                QTest::addRow("%s-%s", row, spot.name) << portrait << false << spot.offset << spot.clears;
            QTest::addRow("%s-beside-slider", row) << portrait << true << QPoint() << false;
        }
    }
    void backgroundBadgeActsWhereDrawn()
    {
        QFETCH(bool, portrait);
        QFETCH(bool, besideSlider);
        QFETCH(QPoint, offset);
        QFETCH(bool, clears);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("green.png"));
        QImage green(64, 36, QImage::Format_RGB32);
        green.fill(QColor(0, 255, 0));
        QVERIFY(green.save(picture));
        AppSettings start;
        start.bgImagePath = picture;
        start.bgImagePortrait = picture;
        Fixture f(start);
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::Appearance);
        QString AppSettings::*background = portrait ? &AppSettings::bgImagePortrait : &AppSettings::bgImagePath;
        const settingsids::Element chooser = settingsids::of(background);
        const settingsids::Element badgeId = settingsids::of(background, settingsids::kBadge);
        f.scrollTo(chooser);
        const QRect button = d.hitRectInWindow(chooser);
        QVERIFY(!button.isNull());
        const QRect thumb(button.left() - 72, button.center().y() - 18, 64, 36);
        const QRect badge(thumb.right() - 13, thumb.top() + 1, 12, 12);

        // Drawn there: the white cross meets at its centre over the dark fill, the thumbnail shows beside it.
        const auto render = [&] {
            QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            d.render(&img);
            return img;
        };
        const QPoint fill = badge.topLeft() + QPoint(5, 1);
        QImage img = render();
        QVERIFY2(qGray(img.pixel(badge.center())) > 200, qPrintable(img.pixelColor(badge.center()).name()));
        QVERIFY2(qGreen(img.pixel(fill)) < 120, qPrintable(img.pixelColor(fill).name()));
        QCOMPARE(img.pixelColor(badge.left() - 2, badge.center().y()), QColor(0, 255, 0));
        QTest::mouseMove(&d, QPoint(1, 1)); // a move to where the last row left the pointer would not arrive
        QTest::mouseMove(&d, badge.center());
        QCOMPARE(d.hovered(), badgeId);
        img = render();
        QCOMPARE(img.pixelColor(fill), settingskit::dialogRoles().accentHover);

        QPoint at = badge.topLeft() + offset;
        if (besideSlider) {
            const SliderWidget* slider = d.sliderForKey(portrait ? 9 : 8);
            QVERIFY(slider && slider->isVisible());
            const QRect inWindow(slider->mapTo(&d, QPoint(0, 0)), slider->size());
            at = QPoint(inWindow.left() - 15, inWindow.center().y());
        }
        f.press(at);
        f.release(at);
        const AppSettings& edited = d.editedSettings();
        QCOMPARE((portrait ? edited.bgImagePortrait : edited.bgImagePath).isEmpty(), clears);
        QCOMPARE(portrait ? edited.bgImagePath : edited.bgImagePortrait, picture);
    }

    void dataAndRecorderActions()
    {
        QList<QUrl> opened;
        QString folderAnswer = QStringLiteral("/tmp/ktr-rec");
        ktr::dialogs::Seams seams;
        seams.openUrl = [&](const QUrl& url) {
            opened.append(url);
            return true;
        };
        seams.folder = [&](QWidget*, const QString&, const QString&) { return folderAnswer; };
        ktr::dialogs::ScopedSeams scoped(seams);
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::Protect);
        f.click(settingsids::of(&AppSettings::monitorDir));
        QCOMPARE(d.editedSettings().monitorDir, folderAnswer);
        QCOMPARE(f.live.monitorDir, folderAnswer); // written through at once
        f.click(settingsids::OpenRecorderFolder);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folderAnswer)});
        QVERIFY(QDir(folderAnswer).exists());
        QDir(folderAnswer).removeRecursively();
        // Cancel keeps the recorder folder and trigger but drops the rest.
        f.dialog->edit([](AppSettings& s) { s.iconSize = 90; }, SettingsPageHost::Preview::Now);
        d.reject();
        QCOMPARE(f.live.monitorDir, folderAnswer);
        QCOMPARE(f.live.iconSize, 50);
        QCOMPARE(f.calls.lastChanged, f.live);
    }

    // The general page carries the data folder and the move to another computer: open, export, import, each running
    // its own.
    void dataCardButtons()
    {
        QList<QUrl> opened;
        ktr::dialogs::Seams seams;
        seams.openUrl = [&](const QUrl& url) {
            opened.append(url);
            return true;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        Fixture f;
        f.scrollTo(settingsids::ImportUserData);
        QVERIFY(!f.dialog->hitRectInWindow(settingsids::OpenDataFolder).isNull());
        f.click(settingsids::OpenDataFolder);
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/ktr-data"))});
        f.click(settingsids::ExportUserData);
        QCOMPARE(f.calls.exported, 1);
        QCOMPARE(f.calls.imported, 0);
        f.click(settingsids::ImportUserData);
        QCOMPARE(f.calls.imported, 1);
        QCOMPARE(opened.size(), 1);
    }

    // The help and about page's buttons that reach beyond the dialog: each runs its own action, once, and no
    // other (an uninstall or a factory reset run by the wrong button loses the user's data).
    void aboutButtonsRunTheirAction_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("check for updates") << int(settingsids::CheckUpdate) << QStringLiteral("update");
        QTest::newRow("export logs") << int(settingsids::ExportLogs) << QStringLiteral("logs");
        QTest::newRow("uninstall, keep data")
            << int(settingsids::UninstallKeepData) << QStringLiteral("uninstall keep");
        QTest::newRow("uninstall all") << int(settingsids::UninstallAll) << QStringLiteral("uninstall all");
        QTest::newRow("factory reset") << int(settingsids::FactoryReset) << QStringLiteral("reset");
    }
    void aboutButtonsRunTheirAction()
    {
        QFETCH(int, action);
        const settingsids::Element id = settingsids::Action(action);
        QFETCH(QString, expected);
        Fixture f;
        f.dialog->setPage(settingspageid::Page::About);
        f.scrollTo(id);
        QVERIFY(!f.dialog->hitRectInWindow(id).isNull());
        f.click(id);
        QStringList ran;
        for (int i = 0; i < f.calls.update; ++i)
            ran << QStringLiteral("update");
        for (int i = 0; i < f.calls.logs; ++i)
            ran << QStringLiteral("logs");
        for (bool all : f.calls.uninstall)
            ran << (all ? QStringLiteral("uninstall all") : QStringLiteral("uninstall keep"));
        for (int i = 0; i < f.calls.reset; ++i)
            ran << QStringLiteral("reset");
        QCOMPARE(ran, QStringList{expected});
        QCOMPARE(f.calls.cleared + f.calls.exported + f.calls.imported, 0);
    }

    // A key without a modifier can't be a global hotkey: it is refused with a word, and the hotkey that works
    // stays, in the copy and in the editor.
    void hotkeyNeedsAModifier_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("bare letter") << "A"
                                     << "Ctrl+Alt+G";
        QTest::newRow("bare function key") << "F5"
                                           << "Ctrl+Alt+G";
        QTest::newRow("bare space") << "Space"
                                    << "Ctrl+Alt+G";
        QTest::newRow("with a modifier") << "Ctrl+Shift+K"
                                         << "Ctrl+Shift+K";
        QTest::newRow("Win and a letter") << "Meta+E"
                                          << "Meta+E";
    }
    void hotkeyNeedsAModifier()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QStringList shown;
        ScopedCardRunner cards([&](QDialog& card) {
            QStringList parts;
            for (QLabel* l : card.findChildren<QLabel*>())
                parts << l->text();
            shown << parts.join(QLatin1Char('|'));
            return 1;
        });
        Fixture f;
        f.dialog->hotkeyEditor()->setKeySequence(QKeySequence(typed, QKeySequence::PortableText));
        QCOMPARE(f.dialog->editedSettings().summonHotkey, kept);
        QCOMPARE(f.dialog->hotkeyEditor()->keySequence().toString(QKeySequence::PortableText), kept);
        const bool refused = typed != kept;
        if (refused)
            QTRY_COMPARE(shown.size(), 1);
        else
            QCoreApplication::processEvents();
        QCOMPARE(shown.size(), refused ? 1 : 0);
        if (refused) {
            QVERIFY2(shown.first().contains(QStringLiteral("不能作为快捷键")), qPrintable(shown.first()));
            // The modifier key is named as this desktop names it.
            QVERIFY2(shown.first().contains(QStringLiteral("Super")) && !shown.first().contains(QStringLiteral("Win")),
                     qPrintable(shown.first()));
        }
        f.click(settingsids::OkButton);
        QCOMPARE(f.live.summonHotkey, kept);
    }

    // Typed into the editor key by key, as a person does. The editor clears itself when a recording starts and
    // reports what was recorded when the keys have been let go for a second or the focus leaves: neither a
    // recording abandoned nor a refused key may lose the hotkey that works, and the field shows the one OK keeps.
    // Steps: "+Key" press, "-Key" release, "Key" press and release, "away" a click elsewhere in the dialog,
    // "end" waits until the recording is over (each row ends with one).
    void typedHotkey_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("refusals");
        QTest::newRow("modifier pressed and let go") << QStringList{"+Ctrl", "-Ctrl", "end"} << "Ctrl+Alt+G" << 0;
        QTest::newRow("recording left by a click elsewhere")
            << QStringList{"+Ctrl", "+Alt", "away"} << "Ctrl+Alt+G" << 0;
        QTest::newRow("bare letter") << QStringList{"A", "end"} << "Ctrl+Alt+G" << 1;
        QTest::newRow("with two modifiers")
            << QStringList{"+Ctrl", "+Alt", "Ctrl+Alt+K", "-Alt", "-Ctrl", "end"} << "Ctrl+Alt+K" << 0;
        QTest::newRow("bare letter, then a good one")
            << QStringList{"A", "end", "+Ctrl", "+Alt", "Ctrl+Alt+K", "-Alt", "-Ctrl", "end"} << "Ctrl+Alt+K" << 1;
        QTest::newRow("abandoned, then a bare letter")
            << QStringList{"+Shift", "-Shift", "end", "A", "end"} << "Ctrl+Alt+G" << 1;
    }
    void typedHotkey()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, kept);
        QFETCH(int, refusals);
        int cards = 0;
        ScopedCardRunner runner([&](QDialog&) {
            ++cards;
            return 1;
        });
        Fixture f;
        QKeySequenceEdit* editor = f.dialog->hotkeyEditor();
        QVERIFY(editor->isVisible());
        QCOMPARE(f.dialog->editedSettings().summonHotkey, QStringLiteral("Ctrl+Alt+G"));
        QApplication::setActiveWindow(f.dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QSignalSpy finished(editor, &QKeySequenceEdit::editingFinished);

        const QHash<QString, Qt::Key> keys{{"Ctrl", Qt::Key_Control}, {"Alt", Qt::Key_Alt}, {"Shift", Qt::Key_Shift}};
        const QHash<QString, Qt::KeyboardModifier> mods{
            {"Ctrl", Qt::ControlModifier}, {"Alt", Qt::AltModifier}, {"Shift", Qt::ShiftModifier}};
        Qt::KeyboardModifiers held;
        int ends = 0;
        for (const QString& step : steps) {
            if (step == QLatin1String("away")) {
                // A click on the row's label, left of the part that puts the focus into the field.
                const QPoint elsewhere(f.dialog->hitRectInWindow(settingsids::of(&AppSettings::summonHotkey)).left() -
                                           20,
                                       editor->geometry().center().y());
                f.press(elsewhere);
                f.release(elsewhere);
                QVERIFY(!editor->hasFocus());
                QCOMPARE(finished.count(), ++ends);
            } else if (step == QLatin1String("end")) {
                ++ends;
                QVERIFY(finished.count() >= ends || finished.wait(3000));
                QCOMPARE(finished.count(), ends);
            } else if (step.startsWith(QLatin1Char('+'))) {
                held |= mods.value(step.mid(1));
                QTest::keyPress(editor, keys.value(step.mid(1)), held);
            } else if (step.startsWith(QLatin1Char('-'))) {
                held &= ~mods.value(step.mid(1));
                QTest::keyRelease(editor, keys.value(step.mid(1)), held);
            } else {
                const QKeyCombination combo = QKeySequence(step, QKeySequence::PortableText)[0];
                QTest::keyClick(editor, combo.key(), combo.keyboardModifiers());
            }
        }
        QTRY_COMPARE(cards, refusals);
        QCOMPARE(f.dialog->editedSettings().summonHotkey, kept);
        // The field shows the hotkey OK will keep.
        QCOMPARE(editor->keySequence().toString(QKeySequence::PortableText), kept);
        f.click(settingsids::OkButton);
        QCOMPARE(f.live.summonHotkey, kept);
    }

    // The about page's "clear the cache" runs the program's clearing once, and a dialog given no actions runs none.
    void clearIconCacheNeedsItsCallback_data()
    {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("with callback") << true;
        QTest::newRow("without") << false;
    }
    void clearIconCacheNeedsItsCallback()
    {
        QFETCH(bool, withCallback);
        Fixture f(AppSettings(), withCallback);
        f.dialog->setPage(settingspageid::Page::About);
        f.scrollTo(settingsids::AboutClearIconCache);
        f.click(settingsids::AboutClearIconCache);
        QCOMPARE(f.calls.cleared, withCallback ? 1 : 0);
        QCOMPARE(f.calls.exported + f.calls.imported + f.calls.update + f.calls.logs + f.calls.reset, 0);
    }

    void restoreDefaultsResetsExactlyItsKeys()
    {
        const AppSettings start = ktr::test::everySettingChanged();
        Fixture f(start);
        SettingsDialog& d = *f.dialog;
        {
            ScopedCardRunner no(clickButton(QStringLiteral("否")));
            f.click(settingsids::RestoreDefaults);
            QCOMPARE(d.editedSettings().iconSize, start.iconSize);
        }
        ScopedCardRunner yes(clickButton(QStringLiteral("是")));
        f.click(settingsids::RestoreDefaults);
        const AppSettings& s = d.editedSettings();
        AppSettings expected = start;
        const AppSettings def;
        expected.startPinned = def.startPinned;
        expected.closeToTray = def.closeToTray;
        expected.minimizeToTray = def.minimizeToTray;
        expected.iconSize = def.iconSize;
        expected.iconSizePortrait = def.iconSizePortrait;
        expected.showItemNames = def.showItemNames;
        expected.showNewGroupBtn = def.showNewGroupBtn;
        expected.cornerRadius = def.cornerRadius;
        expected.opacity = def.opacity;
        expected.darkTheme = def.darkTheme;
        expected.horizontalGroups = def.horizontalGroups;
        expected.singleClickOpen = def.singleClickOpen;
        expected.edgeSnap = def.edgeSnap;
        expected.snapRevealPx = def.snapRevealPx;
        expected.revealMethod = def.revealMethod;
        expected.summonHotkey = def.summonHotkey;
        expected.autoClassify = def.autoClassify;
        expected.titleBarColor = def.titleBarColor;
        expected.titleBarCustomRgb = def.titleBarCustomRgb;
        expected.titleBarOpacity = def.titleBarOpacity;
        expected.bottomBarColor = def.bottomBarColor;
        expected.bottomBarCustomRgb = def.bottomBarCustomRgb;
        expected.bottomBarOpacity = def.bottomBarOpacity;
        expected.midColor = def.midColor;
        expected.midCustomRgb = def.midCustomRgb;
        expected.midOpacity = def.midOpacity;
        expected.clickThroughAtZero = def.clickThroughAtZero;
        expected.borderColor = def.borderColor;
        expected.borderCustomRgb = def.borderCustomRgb;
        expected.borderOpacity = def.borderOpacity;
        expected.showTitle = def.showTitle;
        expected.showLogo = def.showLogo;
        expected.textColor = def.textColor;
        expected.textCustomRgb = def.textCustomRgb;
        expected.textOpacity = def.textOpacity;
        expected.dividerColor = def.dividerColor;
        expected.dividerCustomRgb = def.dividerCustomRgb;
        expected.dividerWidth = def.dividerWidth;
        expected.dividerOpacity = def.dividerOpacity;
        expected.hoverMode = def.hoverMode;
        expected.hoverColor = def.hoverColor;
        expected.hoverCustomRgb = def.hoverCustomRgb;
        expected.hoverOpacity = def.hoverOpacity;
        expected.btnVisible = def.btnVisible;
        expected.btnLayoutTitle = def.btnLayoutTitle;
        expected.btnLayoutBottom = def.btnLayoutBottom;
        QCOMPARE(s, expected);
        QCOMPARE(d.hotkeyEditor()->keySequence().toString(QKeySequence::PortableText), def.summonHotkey);
        QCOMPARE(d.sliderForKey(0)->value(), def.iconSize);
        QCOMPARE(d.titleEditor()->text(), start.customTitle);
        QCOMPARE(f.calls.lastChanged, expected);
    }

    // ---- OK and Cancel --------------------------------------------------------------------------------------

    // The panel changes its record while the dialog is open; OK writes back only what the dialog edited.
    void okKeepsWhatThePanelChanged()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.edit([](AppSettings& s) { s.iconSize = 77; }, SettingsPageHost::Preview::Now);
        f.live.darkTheme = true;        // the theme button
        f.live.obfuscateEnabled = true; // the protection button
        f.live.protectPasswordHash = QStringLiteral("pbkdf2$x");
        f.live.uiLocked = true;
        f.live.btnLayoutBottom = {9, 8, 7, 6, 5, 10}; // a dragged bar button
        f.live.backupLastAt = QStringLiteral("2026-12-10T03:00:00");
        f.live.progUnlockEpoch = 5;
        d.titleEditor()->setText(QStringLiteral("  新名字  "));
        f.click(settingsids::OkButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.live.iconSize, 77);
        QCOMPARE(f.live.customTitle, QStringLiteral("新名字"));
        QVERIFY(f.live.darkTheme);
        QVERIFY(f.live.obfuscateEnabled);
        QCOMPARE(f.live.protectPasswordHash, QStringLiteral("pbkdf2$x"));
        QVERIFY(f.live.uiLocked);
        QCOMPARE(f.live.btnLayoutBottom, (QList<int>{9, 8, 7, 6, 5, 10}));
        QCOMPARE(f.live.backupLastAt, QStringLiteral("2026-12-10T03:00:00"));
        QCOMPARE(f.live.progUnlockEpoch, 5);
    }

    // The preview sends the whole copy: what the panel changed meanwhile must be in it, or the next slider
    // move puts the panel back as it was when the dialog opened.
    void previewKeepsWhatThePanelChanged()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.edit([](AppSettings& s) { s.iconSize = 77; }, SettingsPageHost::Preview::Now);
        f.live.darkTheme = true;                      // the theme button
        f.live.btnLayoutBottom = {9, 8, 7, 6, 5, 10}; // a dragged bar button
        f.live.horizontalGroups = true;
        d.sliderForKey(0)->setValue(64, true); // the icon-size slider, a live one
        QCOMPARE(f.calls.lastChanged.iconSize, 64);
        QVERIFY(f.calls.lastChanged.darkTheme);
        QVERIFY(f.calls.lastChanged.horizontalGroups);
        QCOMPARE(f.calls.lastChanged.btnLayoutBottom, (QList<int>{9, 8, 7, 6, 5, 10}));
        QVERIFY(d.editedSettings().darkTheme); // the dialog's own theme choice shows it too

        // Told at once, the dialog previews its edits again over the panel's new state; the later change of a
        // field wins, whichever side made it.
        f.live.darkTheme = false;
        const int before = f.calls.changed;
        d.followPanel();
        QCOMPARE(f.calls.changed, before + 1);
        QVERIFY(!f.calls.lastChanged.darkTheme);
        QCOMPARE(f.calls.lastChanged.iconSize, 64);
        d.followPanel(); // nothing new: no preview
        QCOMPARE(f.calls.changed, before + 1);
        f.click(settingsids::OkButton);
        QCOMPARE(f.live.iconSize, 64);
        QVERIFY(!f.live.darkTheme);
    }

    // The copy follows every field the panel may change.
    void followLiveFieldsCoversEveryField()
    {
        AppSettings base;
        AppSettings edited;
        edited.iconSize = 90; // an edit of the dialog the panel did not touch
        const AppSettings live = ktr::test::everySettingChanged();
        editedfields::followLiveFields(base, edited, live);
        QCOMPARE(edited, live);
        QCOMPARE(base, live);
        AppSettings second;
        second.iconSize = 90;
        AppSettings newBase;
        editedfields::followLiveFields(newBase, second, AppSettings());
        QCOMPARE(second.iconSize, 90);
    }

    // Every field the dialog may edit is written; the lock, protection, epoch and backup time never are.
    void writeEditedFieldsCoversEveryField()
    {
        const AppSettings base;
        const AppSettings edited = ktr::test::everySettingChanged();
        AppSettings live;
        editedfields::writeEditedFields(base, edited, live);
        AppSettings expected = edited;
        expected.uiLocked = base.uiLocked;
        expected.protectPasswordHash = base.protectPasswordHash;
        expected.obfuscateEnabled = base.obfuscateEnabled;
        expected.obfuscateMap = base.obfuscateMap;
        expected.lockBgPath = base.lockBgPath;
        expected.progUnlockEpoch = base.progUnlockEpoch;
        expected.backupLastAt = base.backupLastAt;
        QCOMPARE(live, expected);
    }

    void cancelRestoresTheLanguage()
    {
        Fixture f;
        int notified = 0;
        Lang::setChangedHandler([&] { ++notified; });
        f.click(settingsids::of(&AppSettings::language, 1));
        QCOMPARE(Lang::language(), 1);
        f.dialog->reject();
        QCOMPARE(Lang::language(), 0);
        QCOMPARE(notified, 2);
        Lang::setChangedHandler({});
    }

    // ---- tooltip ------------------------------------------------------------------------------------------

    void tooltipPlacement_data()
    {
        QTest::addColumn<QSize>("text");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("right of the anchor")
            << QSize(200, 48) << QRect(300, 200, 28, 28) << QSize(780, 800) << QPoint(337, 213 - 32);
        QTest::newRow("left when it does not fit")
            << QSize(200, 48) << QRect(600, 200, 28, 28) << QSize(780, 800) << QPoint(600 - 220 - 10, 181);
        QTest::newRow("narrow dialog") << QSize(200, 48) << QRect(100, 200, 28, 28) << QSize(236, 800)
                                       << QPoint(8, 181);
        QTest::newRow("clamped to the bottom")
            << QSize(200, 48) << QRect(300, 770, 28, 28) << QSize(780, 800) << QPoint(337, 800 - 48 - 24);
        QTest::newRow("no anchor") << QSize(100, 20) << QRect() << QSize(780, 800) << QPoint(9, 8);
    }
    void tooltipPlacement()
    {
        QFETCH(QSize, text);
        QFETCH(QRect, anchor);
        QFETCH(QSize, dialog);
        QFETCH(QPoint, topLeft);
        const QRect bubble = SettingsDialog::tooltipBubble(text, anchor, dialog.width(), dialog.height());
        QCOMPARE(bubble.topLeft(), topLeft);
        QCOMPARE(bubble.size(), text + QSize(20, 16));
    }

    // ---- painting -----------------------------------------------------------------------------------------

    void rowPagesPaint_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("language");
        using settingspageid::Page;
        for (int page : {int(Page::General), int(Page::Appearance), int(Page::Protect), int(Page::Monitor)})
            for (bool dark : {false, true})
                for (int language : {0, 1})
                    QTest::addRow("page%d-%s-%s", page, dark ? "dark" : "light", language ? "en" : "zh")
                        << page << dark << language;
    }
    void rowPagesPaint()
    {
        QFETCH(int, page);
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        AppSettings start;
        start.darkTheme = dark;
        start.startPinned = true;
        Fixture f(start);
        SettingsDialog& d = *f.dialog;
        d.setPage(page);
        QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        d.render(&img);
        if (!shotDir().isEmpty())
            img.save(QStringLiteral("%1/settings-%2.png").arg(shotDir(), QString::fromLatin1(QTest::currentDataTag())));
        const DialogPalette pal = settingskit::dialogRoles();
        QCOMPARE(pal.dark, dark);
        // The selected navigation item: its fill beside the label, and the accent indicator bar.
        using settingspageid::Page;
        const int item =
            settingspageid::Page(page) == Page::Monitor
                ? -1
                : QList<Page>{Page::General, Page::Appearance, Page::Icons, Page::Protect, Page::Backup, Page::About}
                      .indexOf(settingspageid::Page(page));
        if (item >= 0) {
            const QRect nav = d.navRect(item);
            QCOMPARE(img.pixelColor(nav.right() - 3, nav.top() + 4),
                     dark ? QColor(0x33, 0x33, 0x33) : QColor(0xE9, 0xE9, 0xE9));
            QCOMPARE(img.pixelColor(nav.x() + 4, nav.center().y()), pal.accent);
        } else {
            for (int i = 0; i < 6; ++i)
                QCOMPARE(img.pixelColor(d.navRect(i).right() - 3, d.navRect(i).top() + 4), pal.navBackground);
        }
        if (settingspageid::Page(page) == Page::General) {
            // Switch 50 is on: accent capsule, white knob at its right end.
            const QRect sw = d.hitRectInWindow(settingsids::of(&AppSettings::startPinned));
            QCOMPARE(img.pixelColor(sw.left() + 6, sw.center().y()), pal.accent);
            const int knob = settingskit::toggleKnobLeft(sw, true) + settingskit::toggleKnobDiameter(sw) / 2;
            QCOMPARE(img.pixelColor(knob, sw.center().y()), QColor(Qt::white));
            // Choice 0 (theme): the selected segment's fill.
            const QRect option = d.hitRectInWindow(settingsids::of(&AppSettings::darkTheme, dark ? 1 : 0));
            QCOMPARE(img.pixelColor(option.left() + 8, option.top() + 5), pal.buttonFill);
        }
        if (settingspageid::Page(page) == Page::Appearance) {
            // The icon-size slider shows its accent thumb.
            SliderWidget* slider = d.sliderForKey(0);
            QVERIFY(slider->isVisible());
            const QPoint thumb =
                slider->mapTo(&d, QPoint(0, 0)) + QPoint(slider->valueToX(), slider->trackRect().center().y());
            QCOMPARE(img.pixelColor(thumb), pal.accent);
        }
        // The OK button is the primary one.
        const QRect ok = d.footerRect(settingsids::OkButton);
        QCOMPARE(img.pixelColor(ok.left() + 6, ok.top() + 6), pal.accent);
        Lang::setLanguage(0);
    }

    // Every navigation label starts in one column, 48 px into its item, whatever its language: a label
    // too long for the item gets a smaller size, never a place nearer its glyph. The column before it holds no
    // ink (a label one pixel to the left fails), and the label's ink starts within its first 3 px.
    void navigationLabelsShareTheirColumn_data() { ktr::test::addThemeAndLanguageRows(); }
    void navigationLabelsShareTheirColumn()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        Fixture f;
        SettingsDialog& d = *f.dialog;
        for (int selected : {0, 5}) {
            d.setPage(SettingsDialog::navPage(selected));
            QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            d.render(&img);
            for (int i = 0; i < 6; ++i) {
                const QRect nav = d.navRect(i);
                // The item's own fill, beside its right end; the glyph ends well before x + 40.
                const QColor fill = img.pixelColor(nav.right() - 3, nav.top() + 4);
                int first = -1;
                for (int x = nav.x() + 40; x < nav.right() && first < 0; ++x) {
                    for (int y = nav.top() + 6; y < nav.bottom() - 5; ++y) {
                        if (img.pixelColor(x, y) != fill) {
                            first = x;
                            break;
                        }
                    }
                }
                const QString where =
                    QStringLiteral("item %1 (selected %2): first ink at %3").arg(i).arg(selected).arg(first - nav.x());
                QVERIFY2(first >= nav.x() + 48 && first <= nav.x() + 50, qPrintable(where));
            }
        }
    }

    // The caption of a colour chooser stands over the chooser's top edge: the border is broken there, so no
    // line crosses the letters. The break is the caption's advance and 3 px either side (one pixel less fails);
    // further out the border is drawn.
    void colourCaptionBreaksTheBorder_data() { ktr::test::addThemeAndLanguageRows(); }
    void colourCaptionBreaksTheBorder()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        AppSettings start;
        start.darkTheme = dark;
        Fixture f(start);
        SettingsDialog& d = *f.dialog;
        d.setPage(settingspageid::Page::Appearance);
        const settingsids::Element id = settingsids::of(&AppSettings::titleBarColor);
        f.scrollTo(id);
        const QRect part = d.hitRectInWindow(id);
        QVERIFY(part.top() > 70 && part.bottom() < d.height() - 70);
        QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        d.render(&img);
        const DialogPalette pal = settingskit::dialogRoles();
        const QColor card = settingskit::cardColour(pal.dark);
        // The caption's letters, in the rows above the chooser.
        int c0 = part.right() + 11;
        int c1 = -1;
        for (int x = part.left() - 10; x <= part.right() + 10; ++x) {
            for (int y = part.top() - 6; y < part.top(); ++y) {
                if (img.pixelColor(x, y) != card) {
                    c0 = std::min(c0, x);
                    c1 = std::max(c1, x);
                }
            }
        }
        QVERIFY2(c1 > c0 + 4, "no caption above the chooser");
        QVERIFY(c0 > part.left() + 4 && c1 < part.right() - 4);
        const int edge = part.top();
        QCOMPARE(img.pixelColor(c0 - 2, edge), card);
        QCOMPARE(img.pixelColor(c1 + 2, edge), card);
        // The break is the caption's advance and 3 px either side, to the pixel.
        int breakLeft = -1;
        int breakRight = -1;
        for (int x = part.left() + 5; x <= part.right() - 5; ++x) {
            if (img.pixelColor(x, edge) == card) {
                breakLeft = breakLeft < 0 ? x : breakLeft;
                breakRight = x;
            }
        }
        const int advance = QFontMetrics(settingskit::settingsFont11()).horizontalAdvance(Lang::tr("颜色"));
        QCOMPARE(breakRight - breakLeft + 1, advance + 6);
        QVERIFY(breakLeft < c0 && breakRight > c1);
        // The edge itself is still there beside the break.
        QVERIFY2(img.pixelColor(part.left() + 4, edge) != card,
                 qPrintable(img.pixelColor(part.left() + 4, edge).name()));
        QVERIFY2(img.pixelColor(part.right() - 4, edge) != card,
                 qPrintable(img.pixelColor(part.right() - 4, edge).name()));
    }

    void tooltipBubblePaints()
    {
        Fixture f;
        SettingsDialog& d = *f.dialog;
        d.setTooltip(QStringLiteral("点击上传浅色模式图标（浅色主题正常态）"), QRect(400, 300, 28, 28),
                     settingsids::Element(settingsids::Kind::ButtonCell, 0, 1));
        QImage img(d.size(), QImage::Format_ARGB32_Premultiplied);
        d.render(&img);
        if (!shotDir().isEmpty())
            img.save(shotDir() + QStringLiteral("/settings-tooltip.png"));
        QCOMPARE(img.pixelColor(438 + 5, 314), QColor(0xFC, 0xFC, 0xFC));
    }
};

KTR_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
