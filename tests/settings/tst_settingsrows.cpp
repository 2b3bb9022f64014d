// The row table of the settings pages and the eighteen sliders: what each row shows and which setting it edits,
// as the settings schema places the keys.
#include "fakepagehost.h"
#include "settings/settingsids.h"
#include "settings/settingsrows.h"
#include "settings/settingssliders.h"
#include "settings/sliderwidget.h"
#include "testenv.h"
#include "ui/lang.h"
#include "ui/settingskit.h"
#include "ui/settingsschema.h"

#include <QApplication>
#include <QSet>

using namespace settingsrows;

namespace {

// The key an element names in "settings.json", with the part of its control ("-" for none).
QString keyName(const settingsids::Element& e)
{
    // The three key lookups are tried in order (bool, int, then string), so the first that knows
    // the element gives its key; each action element instead returns its fixed text at once and
    // never gets a column suffix.
    QString name;
    if (const auto* k = settingsids::boolKeyOf(e))
        name = QLatin1String(k->key);
    else if (const auto* k = settingsids::intKeyOf(e))
        name = QLatin1String(k->key);
    else if (const auto* k = settingsids::stringKeyOf(e))
        name = QLatin1String(k->key);
    else if (e.is(settingsids::OpenDataFolder))
        return QStringLiteral("open data folder");
    else if (e.is(settingsids::ExportUserData))
        return QStringLiteral("export");
    else if (e.is(settingsids::ImportUserData))
        return QStringLiteral("import");
    else if (e.is(settingsids::OpenRecorderFolder))
        return QStringLiteral("open recorder folder");
    else
        return QStringLiteral("-");
    // A non-zero column marks a second control on the same key. For example, the reset button of
    // lockBgPath has column 1 and prints as "lockBgPath/1", while column 0 prints the bare key.
    return e.column ? QStringLiteral("%1/%2").arg(name).arg(e.column) : name;
}

// Turns one control of a Controls row into the text "kind label key width" that the expected
// tables below are written in.
QString describe(const RowControl& c)
{
    // The leading space is added only for a non-empty label, so a control without a label prints
    // as "title customTitle 218" and not with a double space.
    const QString label = c.label.isEmpty() ? QString() : QLatin1Char(' ') + c.label;
    switch (c.kind) {
    case RowControl::Slider: {
        // A slider is named through its slider spec's key, not through keyName, and prints "-"
        // when the element maps to no spec.
        const SliderSpec* s = settingssliders::sliderSpec(sliderIndex(c.element));
        return QStringLiteral("slider%1 %2 %3").arg(label, QLatin1String(s ? s->key() : "-")).arg(c.width);
    }
    case RowControl::Colour:
        return QStringLiteral("colour%1 %2 %3").arg(label, keyName(c.element)).arg(c.width);
    case RowControl::Button:
        return QStringLiteral("button%1 %2 %3").arg(label, keyName(c.element)).arg(c.width);
    case RowControl::InlineToggle:
        return QStringLiteral("toggle%1 %2 %3").arg(label, keyName(c.element)).arg(c.width);
    case RowControl::TitleEditor:
        // Title editors and path fields print no label, and the font chooser prints no width,
        // matching the "title", "path" and "font" entries in the tables.
        return QStringLiteral("title %1 %2").arg(keyName(c.element)).arg(c.width);
    case RowControl::PathField:
        return QStringLiteral("path %1 %2").arg(keyName(c.element)).arg(c.width);
    case RowControl::FontChooser:
        return QStringLiteral("font %1").arg(keyName(c.element));
    }
    // Reached only when the kind is none of the enumerators handled above.
    return QStringLiteral("?");
}

// Flattens the built cards into one line per card and one indented line per row. For example, a
// card titled 窗口 with glyph 0, height 46 and a description prints "card 窗口 g0 h46 +d", and its
// rows follow with a two-space indent.
QStringList describe(const QList<SettingsCard>& cards)
{
    QStringList out;
    for (const SettingsCard& card : cards) {
        out << QStringLiteral("card %1 g%2 h%3%4")
                   .arg(card.title)
                   .arg(card.glyph)
                   .arg(card.height)
                   .arg(card.description.isEmpty() ? QString() : QStringLiteral(" +d"));
        for (const SettingsRow& row : card.rows) {
            // "+d" marks a row that has a description and " inline" an inline row, so both flags
            // are checked without comparing the description texts themselves.
            QString line = QStringLiteral("  %1%2%3: ")
                               .arg(row.title, row.description.isEmpty() ? QString() : QStringLiteral(" +d"),
                                    row.isInline ? QStringLiteral(" inline") : QString());
            switch (row.kind) {
            case SettingsRow::Toggle:
                line += QStringLiteral("toggle %1").arg(keyName(row.element));
                break;
            case SettingsRow::Choice:
                // A choice prints both of its labels, index 0 then index 1; for darkTheme that
                // gives "choice darkTheme 浅色/深色".
                line += QStringLiteral("choice %1 %2/%3")
                            .arg(keyName(row.element), choiceLabel(row.element, 0), choiceLabel(row.element, 1));
                break;
            case SettingsRow::DropDown:
                line += QStringLiteral("dropdown %1").arg(keyName(row.element));
                break;
            case SettingsRow::Hotkey:
                line += QStringLiteral("hotkey %1").arg(keyName(row.element));
                break;
            case SettingsRow::Controls: {
                QStringList parts;
                for (const RowControl& c : row.controls)
                    parts << describe(c);
                // The controls of a row keep their table order, separated by " | ", so any
                // reordering of controls makes the line differ.
                line += parts.join(QStringLiteral(" | "));
                break;
            }
            }
            out << line;
        }
    }
    return out;
}

// The general page up to the end of the interaction card; the test rows below append the optional
// hover row, the lock card and the data card after it.
const QStringList kGeneralHead = {
    QStringLiteral("card 语言与主题 g4 h46 +d"),
    QStringLiteral("  界面语言 +d: choice language 中文/English"),
    QStringLiteral("  界面主题 +d: choice darkTheme 浅色/深色"),
    QStringLiteral("card 窗口 g0 h46 +d"),
    QStringLiteral("  启动时自动置顶 +d: toggle startPinned"),
    QStringLiteral("  记住窗口大小和位置 +d: toggle rememberGeometry"),
    QStringLiteral("  关闭时隐藏到托盘 +d: toggle closeToTray"),
    QStringLiteral("  最小化时隐藏到托盘 +d: toggle minimizeToTray"),
    QStringLiteral("  显示条目名称 +d: toggle showItemNames"),
    QStringLiteral("  透明时鼠标穿透 +d: toggle clickThroughAtZero"),
    QStringLiteral("card 呼出与吸附 g1 h46 +d"),
    QStringLiteral("  面板呼出方式 +d: dropdown revealMethod"),
    QStringLiteral("  呼出面板快捷键 +d: hotkey summonHotkey"),
    QStringLiteral("  靠近屏幕边缘吸附隐藏: slider 隐藏后露出像素 snapRevealPx 156 | toggle edgeSnap 60"),
    QStringLiteral("card 启动 g2 h46 +d"),
    QStringLiteral("  开机自动启动 +d: toggle autoStart"),
    QStringLiteral("  启动时收纳桌面新图标 +d: toggle autoClassify"),
    QStringLiteral("card 交互 g3 h46 +d"),
    QStringLiteral("  分组布局方式 +d: choice horizontalGroups 纵向/横向"),
    QStringLiteral("  打开图标的方式 +d: choice singleClickOpen 双击运行/单击运行"),
    QStringLiteral("  显示新建分组按钮 +d: toggle showNewGroupBtn"),
    QStringLiteral("  悬停方式 +d: choice hoverMode 悬停高亮/图标动效"),
};
// Expected only when hoverMode is 0; the row with hoverMode 1 leaves it out.
const QString kHoverRow =
    QStringLiteral("  悬停颜色 +d inline: slider 不透明度 hoverOpacity 156 | colour 颜色 hoverColor 100");
const QString kLockCard = QStringLiteral("card 界面锁定 g2 h46 +d");
// The lock row without its reset button, as built when lockBgPath is empty.
const QString kLockRow = QStringLiteral("  锁屏背景 +d: path lockBgPath 180 | button 选择背景 lockBgPath 100");
// Appended to kLockRow when a lock background path is set; keyName gives it the "/1" suffix
// because it is the key's second control.
const QString kLockReset = QStringLiteral(" | button 恢复默认 lockBgPath/1 92");
// The action rows print as dropdowns with their fixed action names in place of a settings key.
const QStringList kDataCard = {
    QStringLiteral("card 数据迁移 g2 h46 +d"),
    QStringLiteral("  打开数据目录 +d: dropdown open data folder"),
    QStringLiteral("  导出数据（备份） +d: dropdown export"),
    QStringLiteral("  导入数据（恢复） +d: dropdown import"),
};

// Each appearance card holds one inline row; the "/1" on the second customLogoPath button comes
// from its column.
const QStringList kAppearance = {
    QStringLiteral("card 自定义程序名称 g8 h46 +d"),
    QStringLiteral("  程序名称 inline: toggle 显示标题 showTitle 60 | title customTitle 218"),
    QStringLiteral("card 自定义程序 LOGO g8 h40 +d"),
    QStringLiteral("  程序 LOGO inline: toggle 显示 LOGO showLogo 60 | button 选择图片 customLogoPath 100 | "
                   "button 恢复默认 LOGO customLogoPath/1 106"),
    QStringLiteral("card 图标大小 g5 h46 +d"),
    QStringLiteral("  图标大小 +d inline: slider 横屏 iconSize 156 | slider 竖屏 iconSizePortrait 156"),
    QStringLiteral("card 窗口效果 g6 h46 +d"),
    QStringLiteral("  窗口外观 +d inline: slider 角弧度 cornerRadius 156 | slider 全局不透明度 opacity 156"),
    QStringLiteral("card 分界线 g5 h40 +d"),
    QStringLiteral("  分界线 +d inline: slider 粗细 dividerWidth 156 | slider 透明度 dividerOpacity 156 | "
                   "colour 颜色 dividerColor 100"),
    QStringLiteral("card 标题栏 g6 h46 +d"),
    QStringLiteral("  标题栏 +d inline: slider 透明度 titleBarOpacity 156 | colour 颜色 titleBarColor 100"),
    QStringLiteral("card 底部栏 g6 h46 +d"),
    QStringLiteral("  底部栏 +d inline: slider 透明度 bottomBarOpacity 156 | colour 颜色 bottomBarColor 100"),
    QStringLiteral("card 中间板块 g6 h46 +d"),
    QStringLiteral("  中间板块 +d inline: slider 透明度 midOpacity 156 | colour 颜色 midColor 100"),
    QStringLiteral("card 横屏界面背景 g5 h46 +d"),
    QStringLiteral("  背景 +d inline: slider 透明度 bgImageOpacity 156 | button 选择背景 bgImagePath 100"),
    QStringLiteral("card 竖屏界面背景 g5 h46 +d"),
    QStringLiteral("  背景 +d inline: slider 透明度 bgImageOpacityPortrait 156 | button 选择背景 bgImagePortrait 100"),
    QStringLiteral("card 文字 g8 h46 +d"),
    QStringLiteral("  文字 +d inline: font fontFamily | slider 透明度 textOpacity 156 | colour 颜色 textColor 100"),
    QStringLiteral("card 窗口边框 g6 h46 +d"),
    QStringLiteral("  边框 +d inline: slider 透明度 borderOpacity 156 | colour 颜色 borderColor 100"),
};

// The storage row is the only row of this card without a description, and its last button is an
// action, so it prints the action name.
const QStringList kProtection = {
    QStringLiteral("card 屏幕监控 g6 h46 +d"),
    QStringLiteral(
        "  存储位置: path monitorDir 170 | button 选择目录 monitorDir 100 | button 打开 open recorder folder 70"),
    QStringLiteral("  触发条件 +d: dropdown monitorTrigger"),
    QStringLiteral("  视频格式 +d: choice monitorFormat AVI/MP4"),
    QStringLiteral("  视频帧率 +d: slider 帧率 monitorFps 156"),
    QStringLiteral("  单文件上限 +d: slider 大小 monitorMaxMB 156"),
    QStringLiteral("  空闲停止 +d: slider 时间 monitorIdleSec 156"),
};

// Every text of the tables, for the language check.
QStringList tableTexts()
{
    // hoverMode 0 and a non-empty lock path make the builder produce its conditional rows, the
    // hover row and the reset button, so their texts are collected as well.
    AppSettings all;
    all.hoverMode = 0;
    all.lockBgPath = QStringLiteral("/bg.png");
    QStringList texts;
    for (settingspageid::Page page :
         {settingspageid::Page::General, settingspageid::Page::Appearance, settingspageid::Page::Protect})
        for (const SettingsCard& card : settingsrows::buildRows(page, all)) {
            texts << card.title << card.description;
            for (const SettingsRow& row : card.rows) {
                texts << row.title << row.description;
                for (const RowControl& c : row.controls)
                    texts << c.label;
                texts << choiceLabel(row.element, 0) << choiceLabel(row.element, 1)
                      << dropDownText(row.element, AppSettings());
            }
        }
    // updateChannel's two labels are added separately because none of the three pages built above
    // lists that key.
    const settingsids::Element channel = settingsids::of(&AppSettings::updateChannel);
    texts << choiceLabel(channel, 0) << choiceLabel(channel, 1);
    // The name loops cover indices 0 to 4, 0 to 2 and 0 to 6, so names that appear only for a
    // current value that is not the default are checked too.
    for (int i = 0; i <= 4; ++i)
        texts << revealMethodName(i);
    for (int i = 0; i <= 2; ++i)
        texts << monitorTriggerName(i);
    for (int i = 0; i <= 6; ++i)
        texts << colourKindName(ColourKind(i));
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TestSettingsRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and resets the language to 0, because the language choice
    // switches it to 1 and later tests compare Chinese texts.
    void cleanup() { Lang::setLanguage(0); }

    // Each row gives a page, the hoverMode and lock path to put into the copy, and the expected
    // lines from describe.
    void pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("hoverMode");
        QTest::addColumn<QString>("lockBg");
        QTest::addColumn<QStringList>("expected");
        // hoverMode 1 with an empty lock path leaves out the hover row and the reset button.
        QTest::newRow("general, icon animation, no lock background")
            << int(settingspageid::Page::General) << 1 << QString()
            << (kGeneralHead + QStringList{kLockCard, kLockRow} + kDataCard);
        QTest::newRow("general, highlight, lock background set")
            << int(settingspageid::Page::General) << 0 << QStringLiteral("/pics/lock.mp4")
            << (kGeneralHead + QStringList{kHoverRow, kLockCard, kLockRow + kLockReset} + kDataCard);
        QTest::newRow("appearance") << int(settingspageid::Page::Appearance) << 0 << QStringLiteral("/x.png")
                                    << kAppearance;
        QTest::newRow("protection") << int(settingspageid::Page::Protect) << 0 << QStringLiteral("/x.png")
                                    << kProtection;
        // Pages without a row table, including -1 and 9 cast from int, must build no cards at all.
        for (int page : {2, 3, 4, 6, -1, 9})
            QTest::newRow(qPrintable(QStringLiteral("page %1 is empty").arg(page)))
                << page << 0 << QString() << QStringList();
    }
    void pages()
    {
        QFETCH(int, page);
        QFETCH(int, hoverMode);
        QFETCH(QString, lockBg);
        QFETCH(QStringList, expected);
        AppSettings copy;
        copy.hoverMode = hoverMode;
        copy.lockBgPath = lockBg;
        const QStringList got = describe(settingsrows::buildRows(settingspageid::Page(page), copy));
        // The lines are compared one by one before the counts, so a failure points to the first
        // differing line and not only to a size mismatch.
        for (int i = 0; i < std::min(got.size(), expected.size()); ++i)
            QCOMPARE(got.at(i), expected.at(i));
        QCOMPARE(got.size(), expected.size());
    }

    // The rows of page 1 are all inline; the screen-monitor rows are stacked.
    void inlineRows()
    {
        // Every appearance card has exactly one row, and that row is inline.
        for (const SettingsCard& card : settingsrows::buildRows(settingspageid::Page::Appearance, AppSettings())) {
            QCOMPARE(card.rows.size(), 1);
            QVERIFY(card.rows.first().isInline);
        }
        // Only the rows of the first protection card are checked, and each must be stacked, not
        // inline.
        const QList<SettingsCard> monitor = settingsrows::buildRows(settingspageid::Page::Protect, AppSettings());
        for (const SettingsRow& row : monitor.first().rows)
            QVERIFY(!row.isInline);
    }

    // The row table and the schema agree: every key the schema places in a card of a row page stands in that card
    // (a colour's custom colour with its colour), once, and every control of the table names a key placed where it
    // stands or an action.
    void rowsFollowTheSchema_data()
    {
        // One row per page that has a row table.
        QTest::addColumn<int>("page");
        for (settingspageid::Page page :
             {settingspageid::Page::General, settingspageid::Page::Appearance, settingspageid::Page::Protect})
            QTest::addRow("%d", int(page)) << int(page);
    }
    void rowsFollowTheSchema()
    {
        QFETCH(int, page);
        // The same settings as tableTexts, so the hover row and the reset button exist and their
        // keys are checked.
        AppSettings everyRow;
        everyRow.hoverMode = 0;
        everyRow.lockBgPath = QStringLiteral("/bg.png");
        const QList<SettingsCard> cards = settingsrows::buildRows(settingspageid::Page(page), everyRow);
        // A multimap from key text to card index, so a key that is shown twice is kept twice and
        // fails the final comparison.
        QMultiMap<QString, int> shown; // key -> card
        // Actions have no schema place and are skipped. Every other element must have a place, and
        // that place must be this page and this card; only column-0 elements are counted, so a
        // second control on the same key is position-checked but not counted as a second showing.
        const auto note = [&](const settingsids::Element& e, int card) {
            if (e.kind == settingsids::Kind::Action)
                return;
            const settingsschema::Place* place = settingsids::placeOf(e);
            QVERIFY2(place, qPrintable(keyName(e)));
            QCOMPARE(int(*place->page), page);
            QCOMPARE(place->card, card);
            if (e.column == 0)
                shown.insert(keyName(e), card);
        };
        for (int c = 0; c < cards.size(); ++c)
            for (const SettingsRow& row : cards[c].rows) {
                // A Controls row has no key of its own, so only its controls are checked.
                if (row.kind != SettingsRow::Controls)
                    note(row.element, c);
                for (const RowControl& control : row.controls)
                    if (control.kind != RowControl::PathField)
                        note(control.element, c);
            }
        QMultiMap<QString, int> placed;
        // Keys with no control, and custom colours (which sit with their colour), are not expected
        // on their own. A key placed on this page in a card index beyond the built cards is also
        // not expected.
        const auto expect = [&](const char* key, const settingsschema::Place& place) {
            const bool own = place.control != settingsschema::Control::None &&
                             place.control != settingsschema::Control::CustomColour;
            if (own && place.page == settingspageid::Page(page) && place.card < cards.size())
                placed.insert(QLatin1String(key), place.card);
        };
        for (const auto& k : settingsschema::intKeys())
            expect(k.key, k.place);
        for (const auto& k : settingsschema::boolKeys())
            expect(k.key, k.place);
        for (const auto& k : settingsschema::stringKeys())
            expect(k.key, k.place);
        // Equal multimaps mean every placed key is shown exactly once and in its own card, with
        // nothing missing and nothing extra.
        QCOMPARE(shown, placed);
    }

    // Each row gives a two-way choice and a function that switches it to its second option.
    void choices_data()
    {
        using S = AppSettings;
        QTest::addColumn<settingsids::Element>("key");
        QTest::addColumn<std::function<void(AppSettings&)>>("selectSecond");
        QTest::newRow("darkTheme") << settingsids::of(&S::darkTheme)
                                   << std::function<void(AppSettings&)>([](AppSettings& s) { s.darkTheme = true; });
        QTest::newRow("horizontalGroups")
            << settingsids::of(&S::horizontalGroups)
            << std::function<void(AppSettings&)>([](AppSettings& s) { s.horizontalGroups = true; });
        QTest::newRow("singleClickOpen") << settingsids::of(&S::singleClickOpen)
                                         << std::function<void(AppSettings&)>(
                                                [](AppSettings& s) { s.singleClickOpen = true; });
        QTest::newRow("hoverMode") << settingsids::of(&S::hoverMode)
                                   << std::function<void(AppSettings&)>([](AppSettings& s) { s.hoverMode = 1; });
        // The language shown is the one in force, not the copy's.
        QTest::newRow("language") << settingsids::of(&S::language)
                                  << std::function<void(AppSettings&)>([](AppSettings&) { Lang::setLanguage(1); });
        QTest::newRow("monitorFormat") << settingsids::of(&S::monitorFormat)
                                       << std::function<void(AppSettings&)>(
                                              [](AppSettings& s) { s.monitorFormat = 1; });
        QTest::newRow("updateChannel") << settingsids::of(&S::updateChannel)
                                       << std::function<void(AppSettings&)>(
                                              [](AppSettings& s) { s.updateChannel = 1; });
    }
    void choices()
    {
        QFETCH(settingsids::Element, key);
        QFETCH(std::function<void(AppSettings&)>, selectSecond);
        // Every choice is set to its first option so that choiceSelected can be checked as 0
        // before the switch.
        AppSettings s;
        s.darkTheme = false;
        s.horizontalGroups = false;
        s.singleClickOpen = false;
        s.hoverMode = 0;
        s.monitorFormat = 0;
        s.updateChannel = 0;
        // The copy's language is 1, yet the language choice must still read 0, because its
        // selection follows Lang's current language (reset to 0 by cleanup) and not the copy.
        s.language = 1;
        QCOMPARE(choiceSelected(key, s), 0);
        selectSecond(s);
        QCOMPARE(choiceSelected(key, s), 1);
        // Both labels exist for every choice in the table, while a plain int key such as iconSize
        // gets an empty label.
        QVERIFY(!choiceLabel(key, 0).isEmpty() && !choiceLabel(key, 1).isEmpty());
        // A key that is no two-way choice has no labels.
        QVERIFY(choiceLabel(settingsids::of(&AppSettings::iconSize), 0).isEmpty());
    }

    // Values out of range are shown clamped.
    void valueTexts_data()
    {
        using S = AppSettings;
        using settingsids::of;
        QTest::addColumn<settingsids::Element>("key"); // a menu's or a colour's
        QTest::addColumn<std::function<void(AppSettings&)>>("set");
        QTest::addColumn<QString>("text");
        using Set = std::function<void(AppSettings&)>;
        // The reveal and trigger rows test both ends: 7 and -2 lie outside the listed reveal
        // indices, and 5 outside the trigger indices, yet each still shows one of the named texts.
        const settingsids::Element reveal = of(&S::revealMethod);
        const settingsids::Element trigger = of(&S::monitorTrigger);
        QTest::newRow("reveal 0") << reveal << Set([](S& s) { s.revealMethod = 0; }) << QStringLiteral("鼠标靠近");
        QTest::newRow("reveal 7") << reveal << Set([](S& s) { s.revealMethod = 7; }) << QStringLiteral("长按右键");
        QTest::newRow("reveal -2") << reveal << Set([](S& s) { s.revealMethod = -2; }) << QStringLiteral("鼠标靠近");
        QTest::newRow("trigger 1") << trigger << Set([](S& s) { s.monitorTrigger = 1; })
                                   << QStringLiteral("仅键盘输入");
        QTest::newRow("trigger 5") << trigger << Set([](S& s) { s.monitorTrigger = 5; })
                                   << QStringLiteral("仅鼠标输入");
        QTest::newRow("title bar 2") << of(&S::titleBarColor) << Set([](S& s) { s.titleBarColor = 2; })
                                     << QStringLiteral("商务蓝");
        // 9 is past colour index 6 and gives the same text as textColor 6 below.
        QTest::newRow("title bar 9") << of(&S::titleBarColor) << Set([](S& s) { s.titleBarColor = 9; })
                                     << QStringLiteral("自定义颜色");
        QTest::newRow("hover -1") << of(&S::hoverColor) << Set([](S& s) { s.hoverColor = -1; })
                                  << QStringLiteral("跟随主题");
        QTest::newRow("bottom bar 1") << of(&S::bottomBarColor) << Set([](S& s) { s.bottomBarColor = 1; })
                                      << QStringLiteral("石墨黑");
        QTest::newRow("middle 3") << of(&S::midColor) << Set([](S& s) { s.midColor = 3; }) << QStringLiteral("墨绿");
        QTest::newRow("divider 4") << of(&S::dividerColor) << Set([](S& s) { s.dividerColor = 4; })
                                   << QStringLiteral("绛红");
        QTest::newRow("border 5") << of(&S::borderColor) << Set([](S& s) { s.borderColor = 5; })
                                  << QStringLiteral("珍珠白");
        QTest::newRow("text 6") << of(&S::textColor) << Set([](S& s) { s.textColor = 6; })
                                << QStringLiteral("自定义颜色");
    }
    void valueTexts()
    {
        QFETCH(settingsids::Element, key);
        QFETCH(std::function<void(AppSettings&)>, set);
        QFETCH(QString, text);
        AppSettings s;
        set(s);
        // The schema's control chooses the text function: menu keys go through dropDownText,
        // colour keys through colourText. The place is dereferenced unchecked, so every key in
        // this table needs a schema place.
        const bool menu = settingsids::placeOf(key)->control == settingsschema::Control::Menu;
        QCOMPARE(menu ? dropDownText(key, s) : colourText(key, s), text);
    }

    // Every text the tables show has its English entry.
    void translated()
    {
        // The Chinese side of the language table forms the set that every shown text must belong
        // to.
        int count = 0;
        const Lang::Pair* table = Lang::table(&count);
        QSet<QString> chinese;
        for (int i = 0; i < count; ++i)
            chinese.insert(QString::fromUtf8(table[i].zh));
        // These texts are shown the same in both languages, so they need no entry.
        const QSet<QString> asIs = {QStringLiteral("English"), QStringLiteral("AVI"), QStringLiteral("MP4")};
        // A failing text is printed as the failure message, which names the string that lacks an
        // entry.
        for (const QString& text : tableTexts())
            QVERIFY2(asIs.contains(text) || chinese.contains(text), qPrintable(text));
    }

    // The rows are in slider index order, so row i describes sliderSpec(i).
    void sliderTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("unit"); // the value text at the minimum
        QTest::addColumn<bool>("live");
        const struct
        {
            const char* key;
            int min, max;
            const char* unit;
            bool live;
        } rows[] = {
            {"iconSize", 32, 96, "32px", true},         {"iconSizePortrait", 32, 60, "32px", true},
            {"cornerRadius", 0, 24, "0px", true},       {"opacity", 0, 100, "0%", true},
            {"snapRevealPx", 0, 24, "0px", true},       {"titleBarOpacity", 0, 100, "0%", true},
            {"bottomBarOpacity", 0, 100, "0%", true},   {"midOpacity", 0, 100, "0%", true},
            {"bgImageOpacity", 0, 100, "0%", true},     {"bgImageOpacityPortrait", 0, 100, "0%", true},
            {"borderOpacity", 0, 100, "0%", true},      {"dividerWidth", 0, 4, "0px", true},
            {"dividerOpacity", 0, 100, "0%", true},     {"hoverOpacity", 0, 100, "0%", true},
            {"textOpacity", 0, 100, "0%", true},        {"monitorMaxMB", 10, 512, "10 MB", false},
            {"monitorIdleSec", 10, 600, "10 s", false}, {"monitorFps", 2, 60, "2 fps", false},
        };
        // 18 is the length of the rows array and the number of sliders; index 18 is expected to
        // have no spec in slidersByKey.
        for (int i = 0; i < 18; ++i)
            QTest::newRow(rows[i].key) << i << QString::fromLatin1(rows[i].key) << rows[i].min << rows[i].max
                                       << QString::fromUtf8(rows[i].unit) << rows[i].live;
    }
    void sliderTable()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QString, unit);
        QFETCH(bool, live);
        const SliderSpec* spec = settingssliders::sliderSpec(index);
        QVERIFY(spec);
        QCOMPARE(QLatin1String(spec->key()), key);
        // The range is the settings file's own.
        const settingsschema::IntKey* schema = settingsschema::intKey(spec->member);
        QVERIFY(schema);
        QCOMPARE(schema->rule, settingsschema::Rule::Clamp);
        QCOMPARE(spec->minimum(), min);
        QCOMPARE(spec->maximum(), max);

        // A page's sliders edit the copy through its host, previewed when live.
        ktr::test::FakePageHost host;
        QWidget page;
        // Only the slider for this index is built, parented to the page and hidden until something
        // shows it.
        SettingsSliders sliders(&page, host, {index});
        SliderWidget* slider = sliders.sliderForKey(index);
        QVERIFY(slider);
        QCOMPARE(slider->parentWidget(), &page);
        QVERIFY(slider->isHidden());
        QCOMPARE(slider->minimum(), min);
        QCOMPARE(slider->maximum(), max);
        // A new slider starts from the host's copy.
        QCOMPARE(slider->value(), host.copy.*spec->member);
        // Passing false changes only the display: the copy keeps its default and no edit is
        // counted, while the value text already shows the unit at the minimum.
        slider->setValue(min, false);
        QCOMPARE(slider->valueText(), unit);
        QCOMPARE(host.copy.*spec->member, AppSettings().*spec->member); // a quiet set leaves the copy alone
        QCOMPARE(host.edits, 0);

        // Passing true writes the copy and counts one edit. Only live sliders also send a preview
        // carrying the new value; the three monitor sliders send none.
        slider->setValue(max, true);
        QCOMPARE(host.copy.*spec->member, max);
        QCOMPARE(host.edits, 1);
        QCOMPARE(host.previews.size(), live ? 1 : 0);
        if (live)
            QCOMPARE(host.previews.last().*spec->member, max);

        // reloadValues pulls the changed copy back into the slider without counting another edit.
        host.copy.*spec->member = min + 1;
        sliders.reloadValues();
        QCOMPARE(slider->value(), min + 1);
        QCOMPARE(host.edits, 1);
    }

    // Builds all 18 sliders on one page and checks that each index gets its own widget, with null
    // for indices outside 0 to 17.
    void slidersByKey()
    {
        ktr::test::FakePageHost host;
        QWidget page;
        QList<int> every;
        for (int i = 0; i < 18; ++i)
            every << i;
        SettingsSliders sliders(&page, host, every);
        QSet<SliderWidget*> distinct;
        for (int i = 0; i < 18; ++i)
            distinct.insert(sliders.sliderForKey(i));
        QCOMPARE(distinct.size(), 18);
        QCOMPARE(sliders.sliderForKey(-1), nullptr);
        QCOMPARE(sliders.sliderForKey(18), nullptr);
        QCOMPARE(settingssliders::sliderSpec(18), nullptr);
        // Index 3 is the opacity slider in the table above, so setting it to 20 shows up in
        // host.copy.opacity.
        sliders.sliderForKey(3)->setValue(20, true);
        QCOMPARE(host.copy.opacity, 20);
        // A page has the sliders of its own rows only.
        QWidget general;
        // sliderKeys for the general page gives exactly indices 4 and 13 (snapRevealPx and
        // hoverOpacity in the table above), so iconSize at 0 is absent and the page holds exactly
        // two slider widgets.
        SettingsSliders own(&general, host, settingsrows::sliderKeys(settingspageid::Page::General));
        QVERIFY(own.sliderForKey(4) && own.sliderForKey(13));
        QCOMPARE(own.sliderForKey(0), nullptr);
        QCOMPARE(general.findChildren<SliderWidget*>().size(), 2);
    }
};

KTR_TEST_MAIN(TestSettingsRows)
#include "tst_settingsrows.moc"
