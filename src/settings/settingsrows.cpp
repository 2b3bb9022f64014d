/*
 * Describes the general, appearance and protection settings pages as cards of rows, and answers
 * the label, selection and width questions that painting and hit-testing ask about those rows. The
 * helpers in the anonymous namespace turn a key into a row or control by asking the schema which
 * control edits it, so a row's kind follows the schema rather than the call site. buildRows picks
 * one page builder, and only the general page reads the settings copy. sliderKeys rebuilds a page
 * with the hover-colour row forced on and maps each slider control to its slider-table index. The
 * second block maps choice and menu keys to labels, the selected option and widths measured with
 * the settings font after Lang::tr.
 */
#include "settings/settingsrows.h"

#include "settings/settingssliders.h"
#include "ui/lang.h"
#include "ui/settingskit.h"
#include "ui/settingsschema.h"

#include <algorithm>

namespace {

using S = AppSettings;
using settingsids::Element;
using settingsids::of;
using settingsschema::Control;

// Only decodes the UTF-8 literal and translates nothing, so stored titles and labels stay the
// source strings that Lang::tr looks up when they are painted or measured.
QString t(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The control the schema gives the key of an element (None for an action or a key without one).
Control controlOf(const Element& element)
{
    const settingsschema::Place* place = settingsids::placeOf(element);
    // A key with no schema place yields None, which keyRow turns into a toggle and control turns
    // into a button.
    return place ? place->control : Control::None;
}

// A row of one key: a switch, a two-way choice, a menu or the hotkey field, as the schema says the key is edited.
SettingsRow keyRow(const char* title, const char* description, const Element& key)
{
    // Toggle is the fallback, so a switch, None and any control not listed below all give a toggle
    // row.
    int kind = SettingsRow::Toggle;
    switch (controlOf(key)) {
    case Control::Choice:
        kind = SettingsRow::Choice;
        break;
    case Control::Menu:
        kind = SettingsRow::DropDown;
        break;
    case Control::Hotkey:
        kind = SettingsRow::Hotkey;
        break;
    default:
        break;
    }
    // The fields are title, description, kind, element, controls and isInline; a single-key row
    // carries no controls and is stacked, not inline.
    return {t(title), t(description), kind, key, {}, false};
}

// A row whose button at its right end runs an action.
SettingsRow actionRow(const char* title, const char* description, settingsids::Action action)
{
    // An action row reuses the DropDown kind; dropDownText and dropDownWidth tell an action from a
    // menu key by the element alone.
    return {t(title), t(description), SettingsRow::DropDown, action, {}, false};
}

// A controls row names no key of its own; each of its controls carries the key it edits.
SettingsRow controlsRow(const char* title, const char* description, QList<RowControl> controls, bool isInline)
{
    return {t(title), t(description), SettingsRow::Controls, {}, std::move(controls), isInline};
}

// The control of a key in a controls row, of the kind the schema gives the key, in its usual width.
RowControl control(const char* label, const Element& key)
{
    // The width is the control's nominal width in px; the font chooser's 0 is replaced in
    // layoutRowControls by the room left in the row, and any other control kind becomes a 100 px
    // button.
    switch (controlOf(key)) {
    case Control::Slider:
        return {t(label), RowControl::Slider, key, 156};
    case Control::Colour:
        return {t(label), RowControl::Colour, key, 100};
    case Control::Switch:
        return {t(label), RowControl::InlineToggle, key, 60};
    case Control::Text:
        return {t(label), RowControl::TitleEditor, key, 218};
    case Control::Font:
        return {t(label), RowControl::FontChooser, key, 0};
    default:
        return {t(label), RowControl::Button, key, 100};
    }
}

// A button: a picture's or a folder's part, or an action. A longer translation of any text the button shows widens
// it, 8 px of room either side.
RowControl button(const char* label, const Element& element, int width)
{
    // The button may show more than its label, so every text it can show is measured and the
    // widest one decides.
    QStringList shown{Lang::tr(label)};
    if (element == of(&S::bgImagePath) || element == of(&S::bgImagePortrait) || element == of(&S::lockBgPath))
        shown = {Lang::tr("选择背景"), Lang::tr("更换背景")};
    else if (element == of(&S::customLogoPath))
        shown << Lang::tr("更换图片");
    // Example: if the widest translated text measures 96 px, needed is 112, so a 100 px button
    // grows to 112; a text of 80 px leaves it at 100.
    int needed = 0;
    for (const QString& text : shown)
        needed = std::max(needed, settingskit::settingsFont13Metrics().horizontalAdvance(text) + 16);
    return {t(label), RowControl::Button, element, std::max(width, needed)};
}

// A field that shows the path a key holds.
RowControl pathField(const Element& key, int width)
{
    // A path field has no label; it shows the key's path, elided to fit.
    return {QString(), RowControl::PathField, key, width};
}

// The interface lock's card: the lock background's path, its chooser and, once one is set, its reset.
SettingsCard lockCard(const AppSettings& copy)
{
    // These are the nominal widths, 180, 100 and 92, that the growth calculation below measures
    // against.
    QList<RowControl> lockControls = {pathField(of(&S::lockBgPath), 180),
                                      button("选择背景", of(&S::lockBgPath, settingsids::kChoose), 100)};
    // The reset button exists only while a lock background is set; layout rebuilds the cards from
    // the settings each time, so it appears and disappears with the path.
    if (!copy.lockBgPath.isEmpty())
        lockControls.append(button("恢复默认", of(&S::lockBgPath, settingsids::kReset), 92));
    // Wider buttons and a longer row title are paid for by the path field, which elides.
    int grown = settingskit::settingsFont13Metrics().horizontalAdvance(Lang::tr("锁屏背景")) -
                settingskit::settingsFont13Metrics().horizontalAdvance(t("锁屏背景"));
    // Index 1 is the chooser, nominal 100 px, and index 2 is the reset button, nominal 92 px;
    // their growth is added to the title's growth.
    for (int i = 1; i < lockControls.size(); ++i)
        grown += lockControls[i].width - (i == 1 ? 100 : 92);
    // The field still holds the built-in background's name whole (a path elides).
    const int placeholder = settingskit::settingsFont13Metrics().horizontalAdvance(Lang::tr("内置动态光晕")) + 4;
    // Example: a title 30 px wider and a chooser of 110 px give grown 40, so the field becomes 140
    // unless the placeholder needs more. A shorter translation never widens the field past 180.
    lockControls[0].width = std::max(placeholder, 180 - std::max(0, grown));
    // The fields are title, description, rows, header glyph 2 and height 46; the height is used
    // only if every row is inline.
    return {t("界面锁定"),
            t("底栏左侧的锁形按钮可锁定主界面，锁定后需输入「程序保护密码」才能解锁；该密码在「保护」页设置，"
              "与混淆保护共用同一套（无法找回，请牢记）；首次点击锁按钮且未设密码时会引导设置，留空即清除密码"),
            {controlsRow("锁屏背景",
                         "锁定界面的背景：图片（PNG / JPG / BMP）、动图（GIF）或视频（MP4 / WMV / AVI / MKV，"
                         "静音循环）；横版、竖版窗口都按等比铺满裁切，不设时使用内置动态光晕",
                         lockControls, false)},
            2,
            46};
}

// Each card lists its rows, then its header glyph and its inline height; a card with any stacked
// row takes its height from its rows instead.
QList<SettingsCard> generalPage(const AppSettings& copy)
{
    QList<SettingsCard> cards;
    cards.append(
        {t("语言与主题"),
         t("界面显示语言与面板配色：浅色适合亮色桌面，深色适合暗色桌面，切换后立即生效"),
         {keyRow("界面语言", "界面显示语言：简体中文 / English；切换后立即生效", of(&S::language)),
          keyRow("界面主题", "面板配色方案：浅色适合亮色桌面，深色适合暗色桌面，切换后立即生效", of(&S::darkTheme))},
         4,
         46});
    cards.append(
        {t("窗口"),
         t("置顶、托盘、条目名称与鼠标穿透等面板基础行为"),
         {keyRow("启动时自动置顶", "程序启动后主面板始终显示在最前", of(&S::startPinned)),
          keyRow("记住窗口大小和位置", "下次启动恢复本次关闭时的窗口大小与位置", of(&S::rememberGeometry)),
          keyRow("关闭时隐藏到托盘", "点击关闭按钮不退出程序，缩到系统托盘图标菜单", of(&S::closeToTray)),
          keyRow("最小化时隐藏到托盘", "点击最小化按钮缩到系统托盘，不占用任务栏", of(&S::minimizeToTray)),
          keyRow("显示条目名称", "在图标下方显示文件名，便于辨认", of(&S::showItemNames)),
          keyRow("透明时鼠标穿透", "不透明度调到 0% 后，鼠标点击会落到面板后面的文件上；关闭后 0% 时面板依然可点击",
                 of(&S::clickThroughAtZero))},
         0,
         46});
    // The snap row's second control has an empty label, and its kind comes from whatever control
    // the schema gives edgeSnap.
    cards.append(
        {t("呼出与吸附"),
         t("贴边隐藏与呼出：呼出方式、全局快捷键、边缘吸附与露出宽度；0 为完全隐藏，鼠标靠近屏幕边缘仍可呼出"),
         {keyRow("面板呼出方式", "贴边隐藏后附加的呼出操作；鼠标靠近屏幕边缘始终可用", of(&S::revealMethod)),
          keyRow("呼出面板快捷键", "全局快捷键，在任意程序中按一次即可唤出面板；点击右侧录入", of(&S::summonHotkey)),
          controlsRow("靠近屏幕边缘吸附隐藏", "",
                      {control("隐藏后露出像素", of(&S::snapRevealPx)), control("", of(&S::edgeSnap))}, false)},
         1,
         46});
    cards.append({t("启动"),
                  t("开机自启与桌面新图标自动归类"),
                  {keyRow("开机自动启动", "登录桌面后自动运行青岚舟面板", of(&S::autoStart)),
                   keyRow("启动时收纳桌面新图标",
                          "把桌面上新出现的图标按类型归入「程序 / 文档 / 图片 / 影音 / 压缩包 / 其他」；只新增不移动，"
                          "不改动桌面文件",
                          of(&S::autoClassify))},
                  2,
                  46});
    SettingsCard interaction{
        t("交互"),
        t("分组排布、打开图标的方式与悬停反馈"),
        {keyRow("分组布局方式", "纵向：分组在左侧竖排；横向：分组在上方标签页", of(&S::horizontalGroups)),
         keyRow("打开图标的方式", "双击运行可防误触；单击运行更快打开", of(&S::singleClickOpen)),
         keyRow("显示新建分组按钮",
                "纵向布局下，左侧分组栏底部是否显示「＋ 新建分组」按钮；关闭后仍可在分组空白处右键新建分组",
                of(&S::showNewGroupBtn)),
         keyRow("悬停方式",
                "悬停高亮：鼠标所在格子亮起，颜色与不透明度可调；图标动效：悬停的图标平滑放大展示，无底色变化",
                of(&S::hoverMode))},
        3,
        46};
    // The colour row exists only for hover mode 0, the highlight mode. Its isInline flag only
    // changes how its controls are laid out, because this card's other rows are stacked, and then
    // the card stacks every row.
    if (copy.hoverMode == 0)
        interaction.rows.append(
            controlsRow("悬停颜色", "悬停高亮的颜色与不透明度；横屏与竖屏布局均生效；跟随主题时随深浅色自动切换",
                        {control("不透明度", of(&S::hoverOpacity)), control("颜色", of(&S::hoverColor))}, true));
    cards.append(interaction);
    // The lock card needs the copy only to decide whether the reset button is shown.
    cards.append(lockCard(copy));
    // The data folder and moving the panel to another computer.
    cards.append(
        {t("数据迁移"),
         t("把分组、图标与设置带到另一台电脑：在这里导出为一个文件，到新电脑上导入"),
         {actionRow("打开数据目录", "分组、设置、已装应用清单与登录态所在的文件夹", settingsids::OpenDataFolder),
          actionRow("导出数据（备份）", "把分组图标、设置、已装应用清单与登录态保存为一个备份文件",
                    settingsids::ExportUserData),
          actionRow("导入数据（恢复）", "用备份文件替换当前的分组图标、设置、已装应用清单与登录态",
                    settingsids::ImportUserData)},
         2,
         46});
    return cards;
}

// Forcing the row inline makes its card a one-line card whose height comes from the height
// argument, not from cardHeight's stacked sum.
SettingsCard oneRowCard(const char* title, const char* description, int glyph, int height, SettingsRow row)
{
    row.isInline = true;
    return {t(title), t(description), {std::move(row)}, glyph, height};
}

// The page ignores the settings copy, so its rows never change; the background thumbnails and
// badges are added later from the geometry.
QList<SettingsCard> appearancePage()
{
    QList<SettingsCard> cards;
    cards.append(oneRowCard(
        "自定义程序名称",
        "标题栏显示的程序名称，留空则使用默认「青岚舟面板」；关闭「显示标题」后标题栏不显示任何文字，只保留图标与按钮",
        8, 46,
        controlsRow("程序名称", "", {control("显示标题", of(&S::showTitle)), control("", of(&S::customTitle))}, true)));
    // The logo card is 40 px tall, not 46; its two buttons widen only if a translated label needs
    // it.
    cards.append(oneRowCard("自定义程序 LOGO",
                            "标题栏、任务栏与系统托盘显示的图标文件，支持 PNG / JPG / BMP / ICO，建议 32×32 或 64×64 "
                            "像素；关闭「显示 LOGO」后标题栏不显示图标；「恢复默认 LOGO」把图标恢复为内置的青岚舟图标",
                            8, 40,
                            controlsRow("程序 LOGO", "",
                                        {control("显示 LOGO", of(&S::showLogo)),
                                         button("选择图片", of(&S::customLogoPath, settingsids::kChoose), 100),
                                         button("恢复默认 LOGO", of(&S::customLogoPath, settingsids::kReset), 106)},
                                        true)));
    cards.append(
        oneRowCard("图标大小", "横向与竖向布局下图标网格中每个图标的边长像素", 5, 46,
                   controlsRow("图标大小", "横向与竖向布局下图标网格中每个图标的边长像素",
                               {control("横屏", of(&S::iconSize)), control("竖屏", of(&S::iconSizePortrait))}, true)));
    cards.append(oneRowCard(
        "窗口效果", "面板圆角与整体不透明度；调圆角时左侧矩形实时预览", 6, 46,
        controlsRow("窗口外观", "面板圆角与整体不透明度",
                    {control("角弧度", of(&S::cornerRadius)), control("全局不透明度", of(&S::opacity))}, true)));
    cards.append(
        oneRowCard("分界线", "标题栏下 / 底部栏上 / 分类栏与竖屏网格线统一控制", 5, 40,
                   controlsRow("分界线",
                               "标题栏下方、底部栏上方、分类栏侧/底、竖屏网格线共用的颜色、粗细与透明度；粗细 0 "
                               "或透明度 0 均不显示",
                               {control("粗细", of(&S::dividerWidth)), control("透明度", of(&S::dividerOpacity)),
                                control("颜色", of(&S::dividerColor))},
                               true)));
    cards.append(oneRowCard(
        "标题栏", "标题栏配色与透明度", 6, 46,
        controlsRow("标题栏", "标题栏底色与透明程度",
                    {control("透明度", of(&S::titleBarOpacity)), control("颜色", of(&S::titleBarColor))}, true)));
    cards.append(oneRowCard(
        "底部栏", "底部栏配色与透明度", 6, 46,
        controlsRow("底部栏", "底部功能栏底色与透明程度",
                    {control("透明度", of(&S::bottomBarOpacity)), control("颜色", of(&S::bottomBarColor))}, true)));
    cards.append(
        oneRowCard("中间板块", "图标区背景的配色与透明度", 6, 46,
                   controlsRow("中间板块", "侧边栏与图标网格区域的底色与透明程度",
                               {control("透明度", of(&S::midOpacity)), control("颜色", of(&S::midColor))}, true)));
    cards.append(oneRowCard("横屏界面背景", "横向面板使用的背景图片", 5, 46,
                            controlsRow("背景",
                                        "横向面板的背景：静态图（PNG / JPG / BMP）、动图（GIF）或视频（MP4 / WMV / AVI "
                                        "/ MKV，静音循环播放）",
                                        {control("透明度", of(&S::bgImageOpacity)),
                                         button("选择背景", of(&S::bgImagePath, settingsids::kChoose), 100)},
                                        true)));
    cards.append(oneRowCard("竖屏界面背景", "竖向面板使用的背景图片，不设时沿用横屏背景", 5, 46,
                            controlsRow("背景", "竖向（竖版）面板的背景：格式同上；不设置时沿用横屏界面背景",
                                        {control("透明度", of(&S::bgImageOpacityPortrait)),
                                         button("选择背景", of(&S::bgImagePortrait, settingsids::kChoose), 100)},
                                        true)));
    cards.append(oneRowCard(
        "文字", "图标名称、分组名等界面文字的颜色、透明度与字体", 8, 46,
        controlsRow("文字",
                    "图标名称、分组名、说明文字等界面文字的颜色、透明度与字体；跟随主题时随深浅色自动切换；透明度 0% "
                    "文字隐藏；「默认」为系统匹配的中文界面字体，下拉选择后立即生效",
                    {control("", of(&S::fontFamily)), control("透明度", of(&S::textOpacity)),
                     control("颜色", of(&S::textColor))},
                    true)));
    cards.append(oneRowCard(
        "窗口边框", "窗口描边的颜色与透明程度；透明度 0% 不显示边框", 6, 46,
        controlsRow("边框", "窗口描边的颜色与透明程度；透明度 0% 不显示边框",
                    {control("透明度", of(&S::borderOpacity)), control("颜色", of(&S::borderColor))}, true)));
    return cards;
}

// One card whose rows are fixed, so the protection page has no conditional parts.
QList<SettingsCard> protectionPage()
{
    return {
        {t("屏幕监控"),
         t("开启底栏监控按钮：满足触发条件即录屏，空闲自动停止，满容量自动切割"),
         {controlsRow("存储位置", "",
                      {pathField(of(&S::monitorDir), 170),
                       button("选择目录", of(&S::monitorDir, settingsids::kChoose), 100),
                       button("打开", settingsids::OpenRecorderFolder, 70)},
                      false),
          keyRow("触发条件", "键盘有输入行为或鼠标有移动行为时触发录屏；满足其一即开始，连续无触发达到下方时间即停止",
                 of(&S::monitorTrigger)),
          keyRow("视频格式",
                 "AVI（MJPG）兼容性最好，任何播放器可回放；MP4（H.264）体积更小，常见系统播放器"
                 "可直接播放，无需额外解码器",
                 of(&S::monitorFormat)),
          controlsRow("视频帧率", "每秒抓取的帧数（2~60，默认 59）；帧率越高画面越连贯，文件也越大",
                      {control("帧率", of(&S::monitorFps))}, false),
          controlsRow("单文件上限", "单个视频文件达到该大小后自动切割为下一段（10~512 MB）",
                      {control("大小", of(&S::monitorMaxMB))}, false),
          controlsRow("空闲停止", "连续无触发输入达到该时间后停止录制（10~600 秒，默认 30 秒）",
                      {control("时间", of(&S::monitorIdleSec))}, false)},
         6,
         46}};
}

} // namespace

namespace settingsrows {

// Any other page yields no cards, so the row table lays out nothing and its bottom stays at the
// first card's top.
QList<SettingsCard> buildRows(settingspageid::Page page, const AppSettings& copy)
{
    switch (page) {
    case settingspageid::Page::General:
        return generalPage(copy);
    case settingspageid::Page::Appearance:
        return appearancePage();
    case settingspageid::Page::Protect:
        return protectionPage();
    default:
        return {};
    }
}

QList<int> sliderKeys(settingspageid::Page page)
{
    // The default copy with hoverMode 0 makes the conditional hover-opacity slider appear; the
    // lock reset button depends on the path, but it is a button, not a slider.
    AppSettings everyRow;
    everyRow.hoverMode = 0;
    QList<int> keys;
    // The order is cards, then rows, then controls, so the keys come out in the order the sliders
    // appear on the page.
    for (const SettingsCard& card : buildRows(page, everyRow))
        for (const SettingsRow& row : card.rows)
            for (const RowControl& control : row.controls)
                if (control.kind == RowControl::Slider)
                    keys.append(sliderIndex(control.element));
    return keys;
}

int sliderIndex(const Element& key)
{
    const settingsschema::IntKey* entry = settingsids::intKeyOf(key);
    // A linear search by member pointer returns the first match; a key that is not an int key
    // skips the loop and gives -1.
    for (int i = 0; entry && i < SettingsSliders::kCount; ++i)
        if (settingssliders::sliderSpec(i)->member == entry->member)
            return i;
    return -1;
}

} // namespace settingsrows

namespace settingsrows {

namespace {

// The value passes through the schema's bound for the member, and a member without a schema entry
// passes through unchanged.
int bounded(int AppSettings::*member, int value)
{
    const settingsschema::IntKey* key = settingsschema::intKey(member);
    return key ? key->bound(value) : value;
}

// The two labels of each two-way choice, by the key it sets.
struct ChoiceLabels
{
    // The whole key, without an option part; choiceLabel strips the option before comparing.
    Element key;
    // Indexed by option: 0 is the first segment and the false or 0 value, 1 is the second.
    const char* labels[2];
};

// The list is rebuilt on every call; a key that is not listed has no two-way labels.
QList<ChoiceLabels> choiceLabels()
{
    return {{of(&S::darkTheme), {"浅色", "深色"}},
            {of(&S::horizontalGroups), {"纵向", "横向"}},
            {of(&S::singleClickOpen), {"双击运行", "单击运行"}},
            {of(&S::hoverMode), {"悬停高亮", "图标动效"}},
            {of(&S::language), {"中文", "English"}},
            {of(&S::monitorFormat), {"AVI", "MP4"}},
            {of(&S::updateChannel), {"稳定版", "测试版"}}};
}

// The names of a menu's values, by its key (none for another element).
QStringList menuNames(const Element& key)
{
    // The names are source strings; dropDownWidth translates them before measuring. The counts, 5
    // and 3, match the name arrays below.
    QStringList names;
    if (key == of(&S::revealMethod))
        for (int i = 0; i <= 4; ++i)
            names << revealMethodName(i);
    else if (key == of(&S::monitorTrigger))
        for (int i = 0; i <= 2; ++i)
            names << monitorTriggerName(i);
    return names;
}

} // namespace

bool switchValue(const Element& key, const AppSettings& s)
{
    const settingsschema::BoolKey* entry = settingsids::boolKeyOf(key);
    // A key that is not a bool key reads as off.
    return entry && s.*entry->member;
}

int choiceTrackWidth(const Element& key)
{
    const QFontMetrics& fm = settingskit::settingsFont13Metrics();
    // The wider of the two translated labels sizes both halves, so the segments stay equal.
    const int label = std::max(fm.horizontalAdvance(Lang::tr(choiceLabel(key, 0))),
                               fm.horizontalAdvance(Lang::tr(choiceLabel(key, 1))));
    // Each half holds the label plus 20 px. Example: labels of 70 and 85 px give needed 210, which
    // beats 200 but not the hover mode's 218.
    const int needed = 2 * (label + 16 + 4);
    return std::max(key == of(&S::hoverMode) ? 218 : 200, needed + (needed & 1));
}

QString choiceLabel(const Element& key, int option)
{
    // Any option other than 0 or 1 gives an empty string.
    if (option < 0 || option > 1)
        return {};
    // Drops the option part, so a per-option hit-area element built in addRowAreas still finds its
    // key's labels.
    const Element whole(key.kind, key.row);
    for (const ChoiceLabels& choice : choiceLabels())
        if (choice.key == whole)
            return QString::fromUtf8(choice.labels[option]);
    return {};
}

int choiceSelected(const Element& key, const AppSettings& s)
{
    // The language shown is the one in force, not the copy's.
    if (key == of(&S::language))
        return Lang::language() == 1 ? 1 : 0;
    if (const settingsschema::BoolKey* entry = settingsids::boolKeyOf(key))
        return s.*entry->member ? 1 : 0;
    // For an int key, only the value 1 selects the second option; 0, 2 or a negative value select
    // the first.
    if (const settingsschema::IntKey* entry = settingsids::intKeyOf(key))
        return s.*entry->member == 1 ? 1 : 0;
    return 0;
}

QString revealMethodName(int method)
{
    static const char* const names[] = {"鼠标靠近", "按下中键", "双击中键", "长按中键", "长按右键"};
    // The value passes through the schema bound for revealMethod before it indexes the five names.
    return QString::fromUtf8(names[bounded(&AppSettings::revealMethod, method)]);
}

QString monitorTriggerName(int trigger)
{
    static const char* const names[] = {"键盘或鼠标输入", "仅键盘输入", "仅鼠标输入"};
    // The value passes through the schema bound for monitorTrigger before it indexes the three
    // names.
    return QString::fromUtf8(names[bounded(&AppSettings::monitorTrigger, trigger)]);
}

int dropDownWidth(const Element& element)
{
    int widest = 0;
    for (const QString& name : menuNames(element))
        widest = std::max(widest, settingskit::settingsFont13Metrics().horizontalAdvance(Lang::tr(name)));
    // The minimum is 120, with 10 px either side of the widest name. Example: a widest name of 130
    // gives 150. Actions have no menu names, so their buttons stay at 120.
    return std::max(120, widest + 20);
}

QString dropDownText(const Element& element, const AppSettings& s)
{
    // Menu keys are checked first, then the three data actions; any other element gets an empty
    // text.
    if (element == of(&S::revealMethod))
        return revealMethodName(s.revealMethod);
    if (element == of(&S::monitorTrigger))
        return monitorTriggerName(s.monitorTrigger);
    if (element.is(settingsids::OpenDataFolder))
        return QStringLiteral("打开目录");
    if (element.is(settingsids::ExportUserData))
        return QStringLiteral("导出...");
    if (element.is(settingsids::ImportUserData))
        return QStringLiteral("导入...");
    return {};
}

QString colourKindName(ColourKind kind)
{
    static const char* const names[] = {"跟随主题", "石墨黑", "商务蓝", "墨绿", "绛红", "珍珠白", "自定义颜色"};
    // The kind passes through colourKindOf before indexing, so the index falls among the seven
    // names.
    return QString::fromUtf8(names[int(colourchoosers::colourKindOf(int(kind)))]);
}

QString colourText(const Element& colour, const AppSettings& s)
{
    // An element with no colour chooser gives an empty string; otherwise the chooser's kind member
    // is read from the copy.
    const colourchoosers::ColourChooser* chooser = colourchoosers::chooserFor(colour);
    return chooser ? colourKindName(colourchoosers::colourKindOf(s.*chooser->kind)) : QString();
}

} // namespace settingsrows
