// The help and about page of the settings dialog: five fixed cards (product, update, running information,
// uninstall, terms). Its buttons reach the panel through the dialog's callbacks.
#include "settings/settingsaboutpage.h"

#include "platform/heaptrim.h"
#include "platform/procmemory.h"
#include "platform/version.h"
#include "settings/aboutinfo.h"
#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/servicehost.h"
#include "ui/settingskit.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <QWidget>
#include <algorithm>

namespace aboutinfo {

QString buildDateFrom(const QString& compilerDate)
{
    // simplified() collapses the double space that comes before a one-digit day, so "Jan  5 2026"
    // becomes "Jan 5 2026". That matches "MMM d yyyy" and yields "2026-01-05".
    const QString simplified = compilerDate.simplified();
    // The C locale is used so that English month names parse whatever locale the user runs.
    const QDate date = QLocale::c().toDate(simplified, QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : simplified;
}

QString buildDateString()
{
    // __DATE__ is the compile date of this translation unit, in the compiler's fixed "Mmm dd yyyy"
    // form.
    return buildDateFrom(QStringLiteral(__DATE__));
}

QString fileVersionString()
{
    const QStringList parts = ktr::platform::compiledVersion().split(QLatin1Char('.'));
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts.at(i).toInt(&ok);
        if (!ok)
            return QStringLiteral("0.0.0");
        numbers[i] = n;
    }
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QString aboutSiteText(bool community)
{
    // The service in use, the one named at run time before the one built in, as every request has it. A run
    // without a service has no site to name: a dash, not an empty line or a bare path.
    const QString domain = ktr::serviceHost().host();
    if (domain.isEmpty())
        return QStringLiteral("—");
    // For the community line, the host has the community page's path appended. The plain line is
    // the bare host.
    return community ? domain + QStringLiteral("/social.html") : domain;
}

} // namespace aboutinfo

namespace {

// Every font on this page comes from this single family, through aboutFont.
const char kFontFamily[] = "Microsoft YaHei UI";

QFont aboutFont(int px, bool bold)
{
    return settingskit::pixelFont(QString::fromLatin1(kFontFamily), px, bold ? 700 : 400);
}

QRect span(int x1, int y1, int x2, int y2)
{
    // The corners are inclusive. So span(176, 78, W + 175, 287) is exactly W wide and 210 tall,
    // and this is how every rectangle on the page is written.
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

QColor aboutCardColour(const DialogPalette& pal)
{
    return pal.dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xFC, 0xFC, 0xFE);
}

QColor fieldColour(const DialogPalette& pal)
{
    return pal.dark ? pal.buttonFill : QColor(Qt::white);
}

QString publisherName()
{
    return QStringLiteral("青岚舟工作室");
}

SettingsAboutPage::LogViewerRunner& logViewerRunner()
{
    // This runner is a function-local static shared by every page instance. It stays empty until
    // setLogViewerRunner is called, and act checks it before calling.
    static SettingsAboutPage::LogViewerRunner runner;
    return runner;
}

struct AboutCards
{
    QRect product, update, info, uninstall, terms;
};

AboutCards cardsFor(int W)
{
    // The five cards are stacked at fixed y ranges. Each starts at x 176 and is cardWidth() wide,
    // so they stretch only horizontally with the dialog.
    return {span(176, 78, W + 175, 287), span(176, 302, W + 175, 401), span(176, 416, W + 175, 633),
            span(176, 647, W + 175, 806), span(176, 820, W + 175, 923)};
}

// The three link pills: from x 192, 10 px apart, each its text's advance + 48 wide.
const char* const kLinkLabels[3] = {"用户协议", "隐私政策", "LGPLV3 许可"};
// These actions are parallel to kLinkLabels: layoutContent and paintTermsCard pair a pill, its
// label and its action by the same index.
const settingsids::Action kLinks[3] = {settingsids::UserAgreement, settingsids::PrivacyPolicy, settingsids::LgplNotice};
// The uninstall card's buttons, left to right.
const settingsids::Action kUninstallButtons[3] = {settingsids::UninstallKeepData, settingsids::UninstallAll,
                                                  settingsids::FactoryReset};

QList<QRect> linkPills()
{
    // Layout and painting both call this, so hit areas and drawn pills agree for any translation.
    // For example, a label advance of 44 gives a 92 px pill, and the next one starts at 192 + 92 +
    // 10 = 294.
    const QFontMetrics fm(aboutFont(11, false));
    QList<QRect> out;
    int x = 192;
    for (const char* label : kLinkLabels) {
        const int w = fm.horizontalAdvance(Lang::tr(label)) + 48;
        out.append(QRect(x, 878, w, 32));
        x += w + 10;
    }
    return out;
}

int channelControlLeft()
{
    // At x 260 unless the translated "update channel" label reaches it.
    const int labelRight = 192 + QFontMetrics(aboutFont(12, false)).horizontalAdvance(Lang::tr("更新通道"));
    // For example, a translated label 80 px wide ends at 272, which moves the control to 284. A
    // shorter label leaves it at 260.
    return std::max(260, labelRight + 12);
}

// The glyph and bold title at the top of a card.
void paintCardHeader(QPainter& p, const DialogPalette& pal, const QRect& card, int glyph, const char* title)
{
    // The glyph is centred 20 px in and 29 px down, and the title starts at left + 34, just right
    // of it.
    settingskit::paintGlyph(p, QPointF(card.left() + 20, card.top() + 29), pal.accent, glyph);
    p.setFont(aboutFont(13, true));
    p.setPen(pal.text);
    settingskit::drawKitText(p, span(card.left() + 34, card.top() + 19, card.right() - 12, card.top() + 38),
                             Qt::AlignLeft | Qt::AlignVCenter, Lang::tr(title));
}

// The logo at the product card's top left, clipped round; a placeholder without the resource.
void paintLogo(QPainter& p, const DialogPalette& pal)
{
    // The image is loaded once, on the first paint, and kept for the process. A missing resource
    // leaves it null for every later paint.
    static const QImage logo(QStringLiteral(":/res/resources/logo.png"));
    const QRect logoRect = span(192, 87, 235, 130);
    if (!logo.isNull()) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(logoRect), 10, 10);
        // Qt::IntersectClip narrows any clip already set instead of replacing it. The save/restore
        // pair removes the round clip again.
        p.setClipPath(clip, Qt::IntersectClip);
        p.drawImage(logoRect, logo);
        p.restore();
    } else {
        p.setPen(QPen(pal.cardBorder, 1));
        p.setBrush(pal.trackFill);
        p.drawRoundedRect(QRectF(logoRect), 10, 10);
    }
}

} // namespace

QString SettingsAboutPage::memoryLine()
{
    qint64 rss = 0;
    qint64 peak = 0;
    // The values are bytes shown in MiB with one decimal: 157286400 bytes reads "150.0". If the
    // platform query fails, the whole line is a dash.
    if (!ktr::platform::processMemory(&rss, &peak))
        return QStringLiteral("—");
    return Lang::tr("%1 MB（本次运行峰值 %2 MB）")
        .arg(QString::number(double(rss) / 1048576.0, 'f', 1), QString::number(double(peak) / 1048576.0, 'f', 1));
}

void SettingsAboutPage::setLogViewerRunner(LogViewerRunner runner)
{
    logViewerRunner() = std::move(runner);
}

int SettingsAboutPage::cardWidth() const
{
    // The 200 px subtracted are the 176 px left offset of the cards plus the space to their right;
    // W is the card width.
    return width() - 200;
}

// Every rectangle added here must match one painted by the card painters below, or a click lands
// beside its button. The returned 935 lies 12 px past the terms card's bottom row, 923.
int SettingsAboutPage::layoutContent(QList<Area>& areas)
{
    const int W = cardWidth();
    const auto button = [&areas](int x1, int y1, int x2, int y2, settingsids::Action id) {
        areas.append({span(x1, y1, x2, y2), id});
    };
    button(W + 60, 217, W + 159, 244, settingsids::OpenServiceSite);
    button(W + 60, 245, W + 159, 272, settingsids::OpenSocialPage);
    button(W + 60, 360, W + 159, 387, settingsids::CheckUpdate);
    const int channelLeft = channelControlLeft();
    // Each update-channel option gets its own area, 87 px from channelLeft. The element carries
    // the option index, so the base class's act can set updateChannel to 0 or 1.
    for (int option = 0; option < 2; ++option)
        areas.append({span(channelLeft + 87 * option, 360, channelLeft + 87 * (option + 1), 387),
                      settingsids::of(&AppSettings::updateChannel, option)});
    button(W + 60, 474, W + 159, 501, settingsids::ReleaseMemory);
    button(W + 60, 514, W + 159, 541, settingsids::AboutClearIconCache);
    button(W + 60, 554, W + 159, 581, settingsids::AboutOpenDataFolder);
    button(W - 48, 594, W + 51, 621, settingsids::OpenLogViewer);
    button(W + 60, 594, W + 159, 621, settingsids::ExportLogs);
    // The three uninstall buttons share the width less 48, with 8 px gaps from x 192. At W 600, c
    // is 184 and the buttons start at 192, 384 and 576. paintUninstallCard uses the same
    // arithmetic.
    const int c = (W - 48) / 3;
    for (int k = 0; k < 3; ++k)
        areas.append({QRect(192 + k * (c + 8), 705, c, 28), kUninstallButtons[k]});
    const QList<QRect> pills = linkPills();
    for (int k = 0; k < pills.size(); ++k)
        areas.append({pills.at(k), kLinks[k]});
    // This height is a constant, the same whatever the width or translation.
    return 935;
}

void SettingsAboutPage::paintContent(QPainter& p, const DialogPalette& pal)
{
    const AboutCards cards = cardsFor(cardWidth());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The card backgrounds are drawn before any content, so text and buttons paint over them. The
    // half-pixel inset puts the 1 px border on pixel centres.
    for (const QRect& card : {cards.product, cards.update, cards.info, cards.uninstall, cards.terms}) {
        p.setPen(QPen(pal.cardBorder, 1));
        p.setBrush(aboutCardColour(pal));
        p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    paintProductCard(p, pal, cards.product);
    paintUpdateCard(p, pal, cards.update);
    paintInfoCard(p, pal, cards.info);
    paintUninstallCard(p, pal, cards.uninstall);
    paintTermsCard(p, pal, cards.terms);
    p.restore();
}

void SettingsAboutPage::paintCardButton(QPainter& p, const DialogPalette& pal, settingsids::Action id, const QRect& r,
                                        const QString& text) const
{
    p.setPen(QPen(pal.cardBorder, 1));
    // A pressed state wins over hover, and hover wins over the plain field colour.
    p.setBrush(pressed().is(id) ? pal.pressedFill : hovered().is(id) ? pal.hoverFill : fieldColour(pal));
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(aboutFont(11, false));
    p.setPen(pal.text);
    // The text is inset 3 px on each side, so a long translation stays off the rounded border.
    settingskit::drawKitText(p, r.adjusted(3, 0, -3, 0), Qt::AlignCenter, text);
}

void SettingsAboutPage::paintProductCard(QPainter& p, const DialogPalette& pal, const QRect& card) const
{
    const int W = cardWidth();
    const int L = card.left();
    const int T = card.top();
    paintLogo(p, pal);
    p.setFont(aboutFont(15, true));
    p.setPen(pal.titleText);
    settingskit::drawKitText(p, span(L + 100, T + 12, L + 399, T + 33), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("青岚舟面板"));
    p.setFont(aboutFont(11, false));
    p.setPen(pal.secondaryText);
    settingskit::drawKitText(p, span(L + 100, T + 34, L + 479, T + 49), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("青岚舟 · 桌面图标面板"));
    const QString lines[5][2] = {
        {Lang::tr("版本"), QStringLiteral("v") + aboutinfo::fileVersionString()},
        {Lang::tr("构建日期"), aboutinfo::buildDateString()},
        {Lang::tr("发布厂商"), Lang::tr(publisherName())},
        {Lang::tr("官方网站"), aboutinfo::aboutSiteText(false)},
        {Lang::tr("官方社区"), aboutinfo::aboutSiteText(true)},
    };
    const QFont f12 = aboutFont(12, false);
    const QFontMetrics fm(f12);
    // Rows step 28 px apart whatever the font. The row box is the font height plus 2, bounded to
    // 22–28, so a font height of 17 still gets a 22 px box.
    const int lineHeight = std::clamp(fm.height() + 2, 22, 28);
    // The values stop 9 px short of the button column at W + 60, so they never run under the two
    // service buttons.
    const int valueRight = W + 60 - 9;
    // The label column is 76 px unless a translated label needs more; the values move right with it.
    int labelWidth = 76;
    for (const auto& line : lines)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(line[0]));
    // For example, a widest translated label of 90 px moves the values from L + 100 to L + 114.
    const int valueLeft = L + 24 + labelWidth;
    p.setFont(f12);
    for (int i = 0; i < 5; ++i) {
        const int y = T + 58 + 28 * i;
        p.setPen(pal.secondaryText);
        settingskit::drawKitText(p, QRect(L + 16, y, labelWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                 lines[i][0]);
        p.setPen(pal.text);
        // The width is bounded at 0 for the case where wide labels push the value start past
        // valueRight; the value is then simply not drawn.
        const int w = std::max(0, valueRight - valueLeft);
        settingskit::drawKitText(p, QRect(valueLeft, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, lines[i][1],
                                 TextFit::ElideRight);
    }
    paintCardButton(p, pal, settingsids::OpenServiceSite, span(W + 60, 217, W + 159, 244), Lang::tr("访问官网"));
    paintCardButton(p, pal, settingsids::OpenSocialPage, span(W + 60, 245, W + 159, 272), Lang::tr("加入社区"));
}

void SettingsAboutPage::paintUpdateCard(QPainter& p, const DialogPalette& pal, const QRect& card) const
{
    const int W = cardWidth();
    const int L = card.left();
    const int T = card.top();
    paintCardHeader(p, pal, card, 7, "检测更新");
    p.setFont(aboutFont(12, false));
    p.setPen(pal.secondaryText);
    const int channelLeft = channelControlLeft();
    settingskit::drawKitText(p, span(L + 16, T + 58, channelLeft - 8, T + 85), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("更新通道"));
    // Drawn as every two-way choice of the settings is.
    const settingsids::Element channel = settingsids::of(&AppSettings::updateChannel);
    // The rectangle matches the two option areas of layoutContent. Any nonzero stored channel
    // shows option 1 as chosen.
    settingspages::paintTwoWayChoice(
        p, pal, span(channelLeft, 360, channelLeft + 175, 387),
        {Lang::tr(settingsrows::choiceLabel(channel, 0)), Lang::tr(settingsrows::choiceLabel(channel, 1))},
        m_host.settings().updateChannel != 0 ? 1 : 0);
    paintCardButton(p, pal, settingsids::CheckUpdate, span(W + 60, 360, W + 159, 387), Lang::tr("检查更新"));
}

void SettingsAboutPage::paintInfoCard(QPainter& p, const DialogPalette& pal, const QRect& card) const
{
    const int W = cardWidth();
    const int L = card.left();
    const int T = card.top();
    paintCardHeader(p, pal, card, 8, "运行信息");
    const QString dataDir = m_host.dataDir();
    const QString data = QDir::toNativeSeparators(dataDir);
    // Both paths are shown with native separators. The cache line is the data folder's cache
    // subfolder, not a separate setting.
    const QString cache = QDir::toNativeSeparators(dataDir + QStringLiteral("/cache"));
    struct Line
    {
        const char* label;
        QString value;
        int buttonLeft;
        bool elideMiddle;
    };
    // The log row has no value, only a label and two buttons, so its first button sits further
    // left, at W − 48.
    const Line lines[4] = {{"当前占用", memoryLine(), W + 60, false},
                           {"缓存目录", cache, W + 60, true},
                           {"数据目录", data, W + 60, true},
                           {"运行日志", QString(), W - 48, false}};
    p.setFont(aboutFont(12, false));
    for (int i = 0; i < 4; ++i) {
        // The label may use the room up to its value (L + 112), for a longer translation.
        const QRect line = span(L + 16, T + 58 + 40 * i, L + 104, T + 85 + 40 * i);
        p.setPen(pal.secondaryText);
        settingskit::drawKitText(p, line, Qt::AlignLeft | Qt::AlignVCenter, Lang::tr(lines[i].label));
        if (lines[i].value.isEmpty())
            continue;
        // Middle eliding keeps both ends of a folder path readable. The drawn box is the smaller
        // of this width and the clip's width. With the button at W + 60 and L 176, the value
        // column is W − 237 px wide.
        const int available =
            lines[i].elideMiddle ? lines[i].buttonLeft - L - 120 : lines[i].buttonLeft - 9 - (L + 112);
        const QRect value(L + 112, line.top(), std::max(0, lines[i].buttonLeft - 9 - (L + 112)), line.height());
        p.save();
        // The clip keeps any overhang of the text out of the button column.
        p.setClipRect(value, Qt::IntersectClip);
        p.setPen(pal.text);
        settingskit::drawKitText(
            p, QRect(value.topLeft(), QSize(std::min(value.width(), std::max(0, available)), value.height())),
            Qt::AlignLeft | Qt::AlignVCenter, lines[i].value,
            lines[i].elideMiddle ? TextFit::ElideMiddle : TextFit::ElideRight);
        p.restore();
    }
    paintCardButton(p, pal, settingsids::ReleaseMemory, span(W + 60, 474, W + 159, 501), Lang::tr("立即回收"));
    paintCardButton(p, pal, settingsids::AboutClearIconCache, span(W + 60, 514, W + 159, 541), Lang::tr("清理缓存"));
    paintCardButton(p, pal, settingsids::AboutOpenDataFolder, span(W + 60, 554, W + 159, 581), Lang::tr("打开"));
    paintCardButton(p, pal, settingsids::OpenLogViewer, span(W - 48, 594, W + 51, 621), Lang::tr("查看日志..."));
    paintCardButton(p, pal, settingsids::ExportLogs, span(W + 60, 594, W + 159, 621), Lang::tr("导出日志"));
}

void SettingsAboutPage::paintUninstallCard(QPainter& p, const DialogPalette& pal, const QRect& card) const
{
    const int L = card.left();
    const int T = card.top();
    const int R = card.right();
    paintCardHeader(p, pal, card, 2, "卸载程序");
    // This is the same column width and x arithmetic as layoutContent's uninstall areas, which
    // keeps clicks aligned with the drawn buttons.
    const int c = (cardWidth() - 48) / 3;
    const char* const labels[3] = {"保留配置卸载", "无残留卸载", "完全初始化程序"};
    for (int k = 0; k < 3; ++k)
        paintCardButton(p, pal, kUninstallButtons[k], QRect(192 + k * (c + 8), 705, c, 28), Lang::tr(labels[k]));
    p.setFont(aboutFont(11, false));
    p.setPen(pal.secondaryText);
    const char* const notes[3] = {"「保留配置卸载」只删除程序，保留分组、设置与日志，重装后自动读回；",
                                  "「无残留卸载」会把设置与分组一并清除。换机请用「通用」页的「数据迁移」导出/导入。",
                                  "「完全初始化程序」会清空全部数据并自动重启，回到首次安装状态（不可恢复）。"};
    for (int k = 0; k < 3; ++k) {
        // The three notes are single rows spaced 17 px apart from top + 96, below the button row.
        // Each is cut at the card's inner right edge.
        const QRect r = span(L + 16, T + 96 + 17 * k, R - 16, T + 110 + 17 * k);
        settingskit::drawKitText(p, r, Qt::AlignLeft | Qt::AlignVCenter, Lang::tr(notes[k]));
    }
}

void SettingsAboutPage::paintTermsCard(QPainter& p, const DialogPalette& pal, const QRect& card) const
{
    const int L = card.left();
    const int T = card.top();
    const int R = card.right();
    paintCardHeader(p, pal, card, 8, "协议与声明");
    // The note starts 10 px after the translated title, which begins at left + 34. A longer title
    // therefore pushes the note right instead of overlapping it.
    const int titleAdvance = QFontMetrics(aboutFont(13, true)).horizontalAdvance(Lang::tr("协议与声明"));
    p.setFont(aboutFont(11, false));
    p.setPen(pal.secondaryText);
    const QRect note = span(L + 44 + titleAdvance, T + 19, R - 12, T + 38);
    settingskit::drawKitText(p, note, Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("官方条款与开源许可，点击在浏览器中查看最新版本"));
    const QList<QRect> pills = linkPills();
    for (int k = 0; k < pills.size(); ++k)
        paintLinkPill(p, pal, kLinks[k], pills.at(k), Lang::tr(kLinkLabels[k]));
}

// A link of the terms card: a pill with a small document outline before its text, tinted while hovered.
void SettingsAboutPage::paintLinkPill(QPainter& p, const DialogPalette& pal, settingsids::Action id, const QRect& r,
                                      const QString& text) const
{
    const bool pressed = this->pressed().is(id);
    // A pressed pill counts as active too, so it keeps the accent border and tint while pressed
    // and only darkens its text.
    const bool active = pressed || hovered().is(id);
    p.setPen(QPen(active ? pal.accentHover : pal.cardBorder, 1));
    p.setBrush(active ? pal.accentTint : fieldColour(pal));
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // The document outline is 10 × 12 px, 14 px in from the pill's left edge and vertically
    // centred. The two strokes inside it stand for lines of text.
    const QRectF doc(r.left() + 14, r.center().y() + 0.5 - 6, 10, 12);
    p.setPen(QPen(active ? pal.accentHover : pal.secondaryText, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(doc, 1.5, 1.5);
    p.drawLine(QPointF(doc.left() + 2.2, doc.top() + 4.2), QPointF(doc.right() - 2.2, doc.top() + 4.2));
    p.drawLine(QPointF(doc.left() + 2.2, doc.top() + 7.2), QPointF(doc.right() - 3.4, doc.top() + 7.2));
    p.setFont(aboutFont(11, false));
    p.setPen(pressed ? pal.accent.darker(115) : active ? pal.accent : pal.text);
    settingskit::drawKitText(p, span(r.left() + 34, r.top(), r.right() - 8, r.bottom()),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
}

// The service's pages, the update check, memory, logs, uninstall and reset; the update channel is a two-way choice as
// every page runs them.
bool SettingsAboutPage::act(const settingsids::Element& element, const QPoint& globalPos)
{
    // Elements that are not actions, such as an update-channel option, go to the base class, which
    // runs two-way choices for every page.
    if (element.kind != settingsids::Kind::Action)
        return SettingsPage::act(element, globalPos);
    SettingsPageHost& d = m_host;
    switch (settingsids::Action(element.row)) {
    case settingsids::OpenServiceSite:
        // Service pages are opened as paths on the service host. The three document links share
        // one page and differ only in their type query.
        ktr::openServicePage(window(), QStringLiteral("/"));
        return true;
    case settingsids::OpenSocialPage:
        ktr::openServicePage(window(), QStringLiteral("/social.html"));
        return true;
    case settingsids::UserAgreement:
        ktr::openServicePage(window(), QStringLiteral("/protocol.php"), QStringLiteral("type=user"));
        return true;
    case settingsids::PrivacyPolicy:
        ktr::openServicePage(window(), QStringLiteral("/protocol.php"), QStringLiteral("type=privacy"));
        return true;
    case settingsids::LgplNotice:
        ktr::openServicePage(window(), QStringLiteral("/protocol.php"), QStringLiteral("type=lgpl"));
        return true;
    case settingsids::CheckUpdate:
        // When the host has no actions object, these buttons do nothing and still report the click
        // as handled.
        if (d.actions())
            d.actions()->checkForUpdates();
        return true;
    case settingsids::ReleaseMemory:
        ktr::platform::releaseFreeHeap();
        return true;
    case settingsids::AboutClearIconCache:
        if (d.actions())
            d.actions()->clearIconCache();
        return true;
    case settingsids::AboutOpenDataFolder:
        settingspages::openFolder(d.dataDir());
        return true;
    case settingsids::OpenLogViewer:
        if (logViewerRunner())
            logViewerRunner()(d.dataDir(), window());
        return true;
    case settingsids::ExportLogs:
        if (d.actions())
            d.actions()->exportLogs();
        return true;
    case settingsids::UninstallKeepData:
    case settingsids::UninstallAll:
        // Both uninstall buttons make the same call; the flag is true only for the one that
        // removes everything.
        if (d.actions())
            d.actions()->uninstall(element.is(settingsids::UninstallAll));
        return true;
    case settingsids::FactoryReset:
        if (d.actions())
            d.actions()->factoryReset();
        return true;
    default:
        // An action this page does not know is reported as unhandled.
        return false;
    }
}
