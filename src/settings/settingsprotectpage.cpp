// The protection section of the protection page: the obfuscation rules (per panel entry, a folder or program opened in
// its place) and the protection password, which is also the interface lock's. The page is guarded by that password;
// every change goes to the panel at once through onProtectCommitted with the whole rule map.
#include "settings/settingsprotectpage.h"

#include "lock/lockdialog.h"
#include "lock/protectionrules.h"
#include "model/panelmodel.h"
#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "settings/settingsrowicons.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/theme.h"

#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// The choose and clear buttons of a protection row (widths a and b): 26 px tall, centred, clear at the right
// edge.
void protectButtons(const QRect& row, int a, int b, QRect* choose, QRect* clear)
{
    const int top = row.top() + (row.height() - 26) / 2;
    *clear = QRect(row.right() - b, top, b, 26);
    *choose = QRect(clear->left() - 6 - a, top, a, 26);
}

void paintCard(QPainter& p, const DialogPalette& pal, const QRect& r)
{
    p.setPen(QPen(pal.cardBorder, 1));
    p.setBrush(settingskit::cardColour(pal.dark));
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// A small button in the current font, its fill following the pointer.
void paintSmallButton(QPainter& p, const DialogPalette& pal, const QRect& r, const QString& text, bool hovered,
                      bool pressed)
{
    p.setPen(QPen(pal.cardBorder, 1));
    p.setBrush(pressed    ? pal.pressedFill
               : hovered  ? pal.hoverFill
               : pal.dark ? QColor(0x33, 0x33, 0x33)
                          : QColor(0xF7, 0xF7, 0xF9));
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(pal.text);
    settingskit::drawKitText(p, r.adjusted(3, 0, -3, 0), Qt::AlignCenter, text);
}

} // namespace

SettingsProtectPage::SettingsProtectPage(SettingsPageHost& host, const QList<Group>* groups, QWidget* parent)
    : SettingsPage(host, settingspageid::Page::Protect, parent), m_rows(*this, host, settingspageid::Page::Protect),
      m_monitor(*this, host), m_groups(groups)
{
}

void SettingsProtectPage::commitProtection()
{
    // The password and the rules are committed whole: a copy that missed the panel's own change of the
    // password (set, or removed with the protection button) would bring the old one back or wipe the new one.
    const AppSettings& edited = m_host.settings();
    if (m_host.actions())
        m_host.actions()->protectionCommitted(edited.protectPasswordHash, edited.obfuscateMap);
}

bool SettingsProtectPage::ensureAccess()
{
    using Preview = SettingsPageHost::Preview;
    // A password set or removed on the panel since the dialog opened counts here too.
    m_host.edit({}, Preview::AtOk);
    QPointer<QWidget> alive(this);
    const QString current = m_host.settings().protectPasswordHash;
    if (!current.isEmpty()) {
        LockDialog card(LockDialog::Mode::Verify, window());
        card.setVerifier(current);
        // An older hash comes back from the card's check in its current form, made on the pool.
        card.onVerified = [this, alive, &card, current](const QString&) {
            if (!alive)
                return;
            bool upgraded = false;
            m_host.edit(
                [&](AppSettings& s) { upgraded = protectionrules::takeUpgradedHash(s, current, card.upgradedHash()); },
                Preview::AtOk);
            if (upgraded)
                commitProtection();
        };
        card.onRemoveConfirmed = [this, alive] {
            if (!alive)
                return;
            m_host.edit([](AppSettings& s) { s.protectPasswordHash.clear(); }, Preview::AtOk);
            commitProtection();
            m_unlocked = true;
        };
        const int result = modalcard::execCard(card);
        if (!alive || result != 1)
            return false;
        m_unlocked = true;
        return true;
    }
    LockDialog card(LockDialog::Mode::Set, window());
    const int result = modalcard::execCard(card);
    if (!alive || result != 1 || card.madeHash().isEmpty())
        return false;
    const QString made = card.madeHash();
    m_host.edit([&made](AppSettings& s) { s.protectPasswordHash = made; }, Preview::AtOk);
    commitProtection();
    m_unlocked = true;
    return true;
}

void SettingsProtectPage::changeProtectPassword()
{
    m_host.edit({}, SettingsPageHost::Preview::AtOk);
    QPointer<QWidget> alive(this);
    // The card makes the new password's hash on the pool before it closes; only a change card whose new
    // password is empty closes without one, and that clears the password.
    const QString current = m_host.settings().protectPasswordHash;
    const bool change = !current.isEmpty();
    LockDialog card(change ? LockDialog::Mode::Change : LockDialog::Mode::Set, window());
    if (change)
        card.setVerifier(current);
    if (modalcard::execCard(card) != 1 || !alive)
        return;
    const bool clears = change && card.newPassword().isEmpty();
    if (card.madeHash().isEmpty() && !clears)
        return;
    const QString made = card.madeHash();
    m_host.edit([&made](AppSettings& s) { s.protectPasswordHash = made; }, SettingsPageHost::Preview::AtOk);
    commitProtection();
    if (m_host.settings().protectPasswordHash.isEmpty())
        m_unlocked = false;
    relayout();
}

void SettingsProtectPage::chooseObfuscationTarget(int row, bool clear)
{
    if (row < 0 || row >= m_protectRows.size())
        return;
    // The rule's key, taken now: the menu and the file dialogs run event loops in which the panel may have the
    // rows rebuilt, so the row index means nothing once they return.
    const QString key = m_protectRows[row].path;
    QString target;
    if (!clear) {
        QPointer<QWidget> alive(this);
        QMenu menu(this);
        theme::applyThemedMenuStyle(&menu);
        QAction* folder = menu.addAction(Lang::tr("选择文件夹..."));
        QAction* file = menu.addAction(Lang::tr("选择文件或程序..."));
        QAction* picked = m_host.runMenu(menu, QCursor::pos());
        if (!alive || !picked || (picked != folder && picked != file))
            return;
        // The user's own files are what stands in for an entry; programs here have no extension, so "*.*"
        // would hide them.
        const QString home = QDir::homePath();
        const QString chosen = picked == folder
                                   ? ktr::dialogs::chooseFolder(window(), Lang::tr("选择混淆后实际打开的文件夹"), home)
                                   : ktr::dialogs::openFile(window(), Lang::tr("选择混淆后实际打开的文件或程序"), home,
                                                            QStringLiteral("*"));
        if (!alive)
            return;
        clearPointer();
        if (chosen.isEmpty()) {
            update();
            return;
        }
        target = QDir::toNativeSeparators(chosen);
    }
    // The rule goes on top of what the panel holds now: the choosers ran event loops of their own.
    m_host.edit({}, SettingsPageHost::Preview::AtOk);
    m_host.edit(
        [&key, &target](AppSettings& s) {
            if (target.isEmpty())
                s.obfuscateMap.remove(key);
            else
                s.obfuscateMap.insert(key, target);
        },
        SettingsPageHost::Preview::AtOk);
    for (ProtectRow& r : m_protectRows)
        if (r.path == key)
            r.target = m_host.settings().obfuscateMap.value(key);
    commitProtection();
    relayout();
}

void SettingsProtectPage::buildRows(int width, int y)
{
    const QList<Group>* groups = m_groups;
    m_protectRows.clear();
    m_protectRowRects.clear();
    m_protectCards.clear();
    m_protectHeader = QRect(176, y, width, 128);
    m_protectPasswordButton = QRect(width + 39, y + 85, 120, 30);
    int top = y + 141;
    const int c = (width - 48) / 2;
    if (groups && !groups->isEmpty()) {
        for (int g = 0; g < groups->size(); ++g) {
            const Group& group = groups->at(g);
            const int n = int(group.items.size());
            const int h = n < 3 ? 114 : 50 + 64 * ((n + 1) / 2);
            m_protectCards.append(QRect(176, top, width, h));
            for (int j = 0; j < n; ++j) {
                const Item& item = group.items[j];
                ProtectRow row;
                row.groupName = group.name;
                row.name = item.name;
                row.path = item.path;
                row.target = m_host.settings().obfuscateMap.value(item.path);
                row.customIcon = item.customIcon;
                row.groupIndex = g;
                row.itemIndex = j;
                m_protectRows.append(row);
                m_protectRowRects.append(QRect(j % 2 == 0 ? 192 : 192 + c + 16, top + 46 + 64 * (j / 2), c, 56));
            }
            top += h + 15;
        }
    } else {
        m_protectCards.append(QRect(176, top, width, 128));
    }
    QList<std::pair<QString, QString>> icons;
    for (const ProtectRow& row : m_protectRows)
        icons.append({row.path, row.customIcon});
    m_host.rowIcons().prime(icons);
}

int SettingsProtectPage::rowCount() const
{
    return int(std::min(m_protectRows.size(), m_protectRowRects.size()));
}

int SettingsProtectPage::layoutContent(QList<Area>& areas)
{
    buildRows(width() - 200, m_rows.layout(areas));
    areas.append({m_protectPasswordButton, settingsids::of(&AppSettings::protectPasswordHash)});
    int a = 40, b = 40;
    settingskit::chooseClearButtonWidths(&a, &b);
    for (int r = 0; r < m_protectRows.size() && r < m_protectRowRects.size(); ++r) {
        QRect choose, clear;
        protectButtons(m_protectRowRects[r], a, b, &choose, &clear);
        areas.append({choose, settingsids::Element(settingsids::Kind::ProtectTarget, r, 0)});
        areas.append({clear, settingsids::Element(settingsids::Kind::ProtectTarget, r, 1)});
    }
    // The last card, the empty one too, must be reachable by scrolling.
    return (m_protectCards.isEmpty() ? m_protectHeader : m_protectCards.last()).bottom() + 12;
}

bool SettingsProtectPage::act(const settingsids::Element& element, const QPoint& globalPos)
{
    if (m_monitor.act(element, globalPos))
        return true;
    if (element == settingsids::of(&AppSettings::protectPasswordHash)) {
        changeProtectPassword();
        return true;
    }
    if (element.kind == settingsids::Kind::ProtectTarget) {
        if (element.row < 0 || element.row >= rowCount())
            return false;
        chooseObfuscationTarget(element.row, element.column == 1);
        return true;
    }
    return SettingsPage::act(element, globalPos);
}

void SettingsProtectPage::placeEditors()
{
    putEditors(m_rows.editorPlaces([](const SettingsRow&, int) -> QWidget* { return nullptr; }));
}

void SettingsProtectPage::showCopy(bool /*whileEditing*/)
{
    m_rows.showCopy();
}

QPixmap SettingsProtectPage::rowPixmap(const ProtectRow& row)
{
    if (!row.customIcon.isEmpty()) {
        const QPixmap custom =
            settingskit::cachedThumbnail(row.customIcon, QSize(24, 24), QStringLiteral("protectprev"), false);
        if (!custom.isNull())
            return custom;
    }
    return settingspages::shellIconScaled(row.path, 24, QStringLiteral("protectshell"));
}

void SettingsProtectPage::paintContent(QPainter& p, const DialogPalette& pal)
{
    m_rows.paint(p, pal);
    if (m_protectHeader.isNull())
        return;
    const QRect visible = visibleArea();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    paintHeader(p, pal);
    paintGroupCards(p, pal, visible);
    paintRows(p, pal, visible);
    p.restore();
}

// The card that explains the page, with the password button.
void SettingsProtectPage::paintHeader(QPainter& p, const DialogPalette& pal) const
{
    const QRect h = m_protectHeader;
    paintCard(p, pal, h);
    p.setFont(settingskit::settingsFont13Bold());
    p.setPen(pal.text);
    settingskit::drawKitText(p, QRect(h.left() + 16, h.top() + 6, h.width() - 32, 30), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("混淆保护"));
    p.setFont(settingskit::settingsFont13());
    p.setPen(pal.secondaryText);
    const int lineWidth = h.width() - 32;
    settingskit::drawKitText(p, QRect(h.left() + 16, h.top() + 38, lineWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("开启后，面板中的条目名称与图标保持不变，点击时改为打开你指定的文件夹或程序。"));
    settingskit::drawKitText(p, QRect(h.left() + 16, h.top() + 62, lineWidth, 24), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr("本页的「程序保护密码」同时用于界面锁定，两者为同一套密码，设置一次即可。"));
    const settingsids::Element id = settingsids::of(&AppSettings::protectPasswordHash);
    paintSmallButton(p, pal, m_protectPasswordButton,
                     m_host.settings().protectPasswordHash.isEmpty() ? Lang::tr("设置程序保护密码")
                                                                     : Lang::tr("修改程序保护密码"),
                     hovered() == id, pressed() == id);
}

// One card per group: its glyph, name and how many entries it holds.
void SettingsProtectPage::paintGroupCards(QPainter& p, const DialogPalette& pal, const QRect& visible) const
{
    const QList<Group>* groups = m_groups;
    const QFontMetrics bold(settingskit::settingsFont13Bold());
    for (int g = 0; g < m_protectCards.size(); ++g) {
        const QRect r = m_protectCards[g];
        if (!r.intersects(visible))
            continue;
        paintCard(p, pal, r);
        const Group* group = groups && g < groups->size() ? &groups->at(g) : nullptr;
        settingskit::paintGlyph(p, QPointF(r.left() + 20, r.top() + 23), pal.accent, 5);
        p.setFont(settingskit::settingsFont13Bold());
        p.setPen(pal.text);
        const QRect titleBox(r.left() + 34, r.top() + 13, r.width() - 200, 20);
        const QString title =
            bold.elidedText(group ? Lang::tr(group->name) : Lang::tr("分组"), Qt::ElideRight, titleBox.width());
        settingskit::drawKitText(p, titleBox, Qt::AlignLeft | Qt::AlignVCenter, title);
        // A longer translation takes the room left of its box up to the title rather than being cut.
        const QRect count(
            QPoint(std::min(r.right() - 184, titleBox.left() + bold.horizontalAdvance(title) + 12), r.top() + 12),
            QPoint(r.right() - 16, r.top() + 31));
        p.setFont(settingskit::settingsFont11());
        p.setPen(pal.secondaryText);
        settingskit::drawKitText(p, count, Qt::AlignRight | Qt::AlignVCenter,
                                 Lang::trCount("%1 项 · 指定实际打开位置", group ? group->items.size() : 0)
                                     .arg(group ? group->items.size() : 0));
    }
}

// Each entry with its icon, name, target and choose / clear buttons; a note in the first card without entries.
void SettingsProtectPage::paintRows(QPainter& p, const DialogPalette& pal, const QRect& visible) const
{
    const settingsids::Element hovered = this->hovered();
    const settingsids::Element pressed = this->pressed();
    int a = 40, b = 40;
    settingskit::chooseClearButtonWidths(&a, &b);
    for (int i = 0; i < m_protectRows.size() && i < m_protectRowRects.size(); ++i) {
        const QRect r = m_protectRowRects[i];
        if (!r.intersects(visible))
            continue;
        const ProtectRow& row = m_protectRows[i];
        const settingsids::Element chooseId(settingsids::Kind::ProtectTarget, i, 0);
        const settingsids::Element clearId(settingsids::Kind::ProtectTarget, i, 1);
        const bool rowHovered = hovered == chooseId || hovered == clearId;
        p.setPen(Qt::NoPen);
        p.setBrush(rowHovered ? pal.hoverFill : settingspages::rowColour(pal));
        p.drawRoundedRect(QRectF(r), 6, 6);

        const QPoint box(r.left() + 8, r.top() + (r.height() - 23) / 2);
        const QPixmap icon = rowPixmap(row);
        if (!icon.isNull()) {
            const QSizeF logical = icon.deviceIndependentSize();
            const qreal w = std::min<qreal>(logical.width(), 24);
            const qreal hh = logical.width() > 0 ? logical.height() * w / logical.width() : 24;
            p.drawPixmap(QRectF(box.x() + (24 - w) / 2, box.y() + (24 - hh) / 2, w, hh), icon, QRectF(icon.rect()));
        } else {
            settingspages::paintRowPlaceholder(p, pal, box, 23, 5);
        }
        const int t = std::max(30, r.width() - a - b - 54);
        p.setFont(settingskit::settingsFont13Bold());
        p.setPen(pal.text);
        settingskit::drawKitText(p, QRect(r.left() + 40, r.top() + 8, t, 20), Qt::AlignLeft | Qt::AlignVCenter,
                                 Lang::tr(row.name), TextFit::ElideRight);
        p.setFont(settingskit::settingsFont11());
        p.setPen(row.target.isEmpty() ? pal.secondaryText : pal.accent);
        if (row.target.isEmpty())
            settingskit::drawKitText(p, QRect(r.left() + 40, r.top() + 30, t, 18), Qt::AlignLeft | Qt::AlignVCenter,
                                     Lang::tr("未设置（按原路径打开）"));
        else
            settingskit::drawKitText(p, QRect(r.left() + 40, r.top() + 30, t, 18), Qt::AlignLeft | Qt::AlignVCenter,
                                     row.target, TextFit::ElideMiddle);
        QRect choose, clear;
        protectButtons(r, a, b, &choose, &clear);
        p.setFont(settingskit::settingsFont13());
        paintSmallButton(p, pal, clear, Lang::tr("清除"), hovered == clearId, pressed == clearId);
        paintSmallButton(p, pal, choose, Lang::tr("选择"), hovered == chooseId, pressed == chooseId);
    }

    if (!m_protectCards.isEmpty() && m_protectRows.isEmpty()) {
        const QRect first = m_protectCards.first();
        p.setFont(settingskit::settingsFont13());
        p.setPen(pal.secondaryText);
        settingskit::drawKitText(p, QRect(first.left() + 16, first.top() + 46, first.width() - 32, 56),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                                 Lang::tr("面板中还没有条目，添加桌面图标后即可在此配置。"));
    }
}
