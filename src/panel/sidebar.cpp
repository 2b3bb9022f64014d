/*
 * Shows the groups either as a vertical list that scrolls by whole rows or as a horizontal strip
 * of chips, where chips that don't fit go to an overflow menu. It reads the groups and the current
 * index through pointers given to setGroups, on every paint and hit test. rowAt maps points to
 * groups for clicks, double clicks, context menus and drags. Selection, renames, deletions and
 * drops leave as signals for the owner of the model. A press dragged past kDragDistance runs a
 * blocking group drag; while it runs, dragMoveEvent emits groupDragDisplace each time the pointer
 * reaches another row, and groupDragFinished follows once if any displacement happened.
 */
#include "panel/sidebar.h"

#include "model/panelmodel.h"
#include "panel/itempayload.h"
#include "panel/namedialog.h"
#include "ui/jsonutil.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A JSON value that is a whole number in 0..INT_MAX, else -1.
int wholeIndex(const QJsonValue& v)
{
    // Only JSON numbers qualify; the string "2" gives -1.
    if (!v.isDouble())
        return -1;
    const double d = v.toDouble();
    // 1.5 fails the trunc test, 3e9 is above INT_MAX and NaN is not finite; each gives -1.
    if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d > double(std::numeric_limits<int>::max()))
        return -1;
    return int(d);
}

// The 13 px font of the application's default family that chip widths and the drag label are measured in.
const QFont& stripFont()
{
    // Built once on the first call; later changes to the application font are not picked up.
    static const QFont font = [] {
        QFont f(QApplication::font().family());
        f.setPixelSize(13);
        return f;
    }();
    return font;
}

QPoint rounded(const QPointF& p)
{
    // toPoint rounds to the nearest integer.
    return p.toPoint();
}

} // namespace

namespace sidebar {

QByteArray encodeGroupPayload(int index)
{
    // Index 3 gives {"g":3}.
    return QJsonDocument(QJsonObject{{QStringLiteral("g"), index}}).toJson(QJsonDocument::Compact);
}

bool decodeGroupPayload(const QByteArray& data, int groupCount, int* index)
{
    // {"g": 2147483647} is 16 bytes; anything much larger is not a group payload.
    if (data.size() > 256)
        return false;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const int g = wholeIndex(doc.object().value(QLatin1StringView("g")));
    // Checked against the current group count, so a payload naming a removed group is refused.
    if (g < 0 || g >= groupCount)
        return false;
    // A null index only validates, as dropEvent uses it.
    if (index)
        *index = g;
    return true;
}

} // namespace sidebar

Sidebar::Sidebar(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_MouseTracking);
    // The default prompter; setNamePrompter replaces it. An empty result means cancelled.
    m_namePrompter = [this](bool rename, const QString& preset) {
        NameDialog dialog(rename, this);
        if (rename)
            dialog.setText(preset);
        // A name another group has is refused while the dialog is open, by the rule the model keeps (a
        // group keeps its own name), so the user corrects it there instead of starting over.
        dialog.setNameCheck([this, rename, preset](const QString& name) {
            if (!m_groups)
                return QString();
            // self is -1 for a new group.
            const int self = rename ? panelmodel::findGroupByName(*m_groups, preset) : -1;
            return panelmodel::findGroupByName(*m_groups, name, self) >= 0 ? Lang::tr("已存在同名分组：%1").arg(name)
                                                                           : QString();
        });
        return dialog.exec() == QDialog::Accepted ? dialog.name() : QString();
    };
    // QDrag::exec blocks until the drag ends; startGroupDrag relies on that to clean up
    // afterwards.
    m_dragRunner = [](QDrag* drag) { return drag->exec(Qt::MoveAction); };
}

QSize Sidebar::sizeHint() const
{
    return QSize(172, 400);
}

void Sidebar::setGroups(const QList<Group>* groups, const int* currentIndex)
{
    // Neither pointer is owned; both must stay valid while the sidebar paints or handles events.
    m_groups = groups;
    m_currentIndex = currentIndex;
    clampScroll();
    update();
}

void Sidebar::setHorizontal(bool horizontal)
{
    if (horizontal == m_horizontal)
        return;
    m_horizontal = horizontal;
    // The strip never scrolls, so a switch starts at the top.
    m_scroll = 0;
    m_hoverRow = -1;
    layoutButtons();
    update();
}

void Sidebar::setCornerRadius(int radius)
{
    // The radius is kept in 0..24.
    m_cornerRadius = std::clamp(radius, 0, 24);
    update();
}

void Sidebar::setShowNewGroupButton(bool show)
{
    if (show == m_showNewGroupButton)
        return;
    m_showNewGroupButton = show;
    layoutButtons();
    clampScroll();
    update();
}

void Sidebar::setNamePrompter(NamePrompter prompter)
{
    m_namePrompter = std::move(prompter);
}

void Sidebar::setDragRunner(DragRunner runner)
{
    m_dragRunner = std::move(runner);
}

int Sidebar::groupCount() const
{
    return m_groups ? int(m_groups->size()) : 0;
}

int Sidebar::selectedIndex() const
{
    return m_currentIndex ? *m_currentIndex : -1;
}

QString Sidebar::displayName(int index) const
{
    // No checks: callers pass a valid index with groups set.
    return Lang::tr(m_groups->at(index).name);
}

int Sidebar::shownItemCount(int index) const
{
    if (!m_groups || index < 0 || index >= m_groups->size())
        return 0;
    const QList<Item>& items = m_groups->at(index).items;
    // Hidden items are left out of the count shown beside each name.
    return int(std::count_if(items.cbegin(), items.cend(), [](const Item& item) { return !item.hidden; }));
}

int Sidebar::reserve() const
{
    // 50 px leaves room for the add row, which sits 32 px high at h - 42; without that row the
    // margin is 12 px.
    return m_showNewGroupButton ? 50 : 12;
}

int Sidebar::listHeight() const
{
    return std::max(0, height() - kTop - reserve());
}

int Sidebar::maxScroll() const
{
    const int n = groupCount();
    if (n == 0 || m_horizontal)
        return 0;
    // With n rows the content is kRowPitch * n high; the scroll limit is whatever exceeds the list
    // height, and 0 when every row fits.
    return std::max(0, kRowPitch * n - listHeight());
}

void Sidebar::clampScroll()
{
    m_scroll = m_horizontal ? 0 : std::clamp(m_scroll, 0, maxScroll());
}

int Sidebar::chipTextWidth(int index) const
{
    const QFontMetrics fm(stripFont());
    // No chip is wider than six full-width characters of the strip font, and none is narrower than
    // 8 px.
    const int widest = 6 * fm.horizontalAdvance(QString::fromUtf8("中"));
    // Rounded up: the name is elided against its exact width, so a chip made a fraction of a pixel
    // narrower than its text shows "Ma…" for "Many".
    const int text = int(std::ceil(QFontMetricsF(stripFont()).horizontalAdvance(displayName(index))));
    return std::clamp(text, 8, std::max(8, widest));
}

QRect Sidebar::chipRect(int index) const
{
    // Chips start at x 8 with 10 px gaps, so each position is the sum of all earlier chip widths.
    int x = 8;
    for (int j = 0; j < index; ++j)
        x += chipTextWidth(j) + 10;
    return QRect(x, 5, chipTextWidth(index), 30);
}

Sidebar::StripLayout Sidebar::stripLayout() const
{
    const int n = groupCount();
    const int w = width();
    int end = 8;
    if (n > 0)
        end = chipRect(n - 1).x() + chipTextWidth(n - 1);
    // When the chips fit, only the add glyph at w - 20 needs room. Otherwise the chevron at w - 38
    // does too, and the limit drops to w - 44. With w = 300: chips ending at 270 give limit 274
    // and no chevron; chips ending at 280 give limit 256.
    if (end < w - 25)
        return {w - 26, false};
    return {w - 44, true};
}

int Sidebar::firstOverflowIndex() const
{
    const int n = groupCount();
    const int limit = stripLayout().limit;
    int x = 8;
    for (int i = 0; i < n; ++i) {
        const int cw = chipTextWidth(i);
        // The first chip whose right edge passes the limit, and every chip after it, go to the
        // overflow menu.
        if (x + cw > limit)
            return i;
        x += cw + 10;
    }
    return n;
}

int Sidebar::rowAt(const QPoint& pos) const
{
    const int n = groupCount();
    if (n == 0)
        return -1;
    const int w = width();
    if (!m_horizontal) {
        // Points in the 8 px side margins, above kTop or in the bottom reserve hit no row.
        if (pos.x() < 8 || pos.x() > w - 8 || pos.y() < kTop || pos.y() > height() - reserve())
            return -1;
        // Adding the scroll turns the widget y into a content y.
        const int c = pos.y() + m_scroll;
        const int i = (c - kTop) / kRowPitch;
        // Only the band from kRowPitch * i + kTop to kRowPitch * i + 40 counts as row i; the rest
        // of the pitch hits nothing.
        if (i < n && c >= kRowPitch * i + kTop && c <= kRowPitch * i + 40)
            return i;
        return -1;
    }
    const StripLayout layout = stripLayout();
    // The area of the chevron and add glyph is never a chip.
    if (pos.x() >= (layout.overflow ? w - 38 : w - 20))
        return -1;
    const int drawn = firstOverflowIndex();
    int x = 8;
    for (int j = 0; j < drawn; ++j) {
        const int cw = chipTextWidth(j);
        // The hit area reaches 3 px left and 2 px right beyond the chip, over y 5..34.
        if (pos.x() >= x - 3 && pos.x() <= x + cw + 2 && pos.y() >= 5 && pos.y() <= 34)
            return j;
        x += cw + 10;
    }
    return -1;
}

bool Sidebar::addButtonHit(const QPoint& pos) const
{
    // Clicks count up to 5 px outside the add button.
    return !m_addRect.isNull() && m_addRect.adjusted(-5, -5, 5, 5).contains(pos);
}

void Sidebar::layoutButtons()
{
    const int w = width();
    const int h = height();
    if (m_horizontal) {
        m_addRect = QRect(w - 20, 14, 12, 12);
        m_overflowRect = stripLayout().overflow ? QRect(w - 38, 14, 12, 12) : QRect();
        return;
    }
    m_overflowRect = QRect();
    // The add row appears only when the widget is at least 120 px tall and the flag is on; it
    // spans the width less 10 px on each side.
    m_addRect = (h >= 120 && m_showNewGroupButton) ? QRect(10, h - 42, w - 20, 32) : QRect();
}

void Sidebar::updateHover(const QPoint& pos)
{
    const int i = rowAt(pos);
    if (i == m_hoverRow)
        return;
    // Both the old and the new row are repainted, and only when the hovered row changed.
    repaintGroup(m_hoverRow);
    repaintGroup(i);
    m_hoverRow = i;
}

void Sidebar::repaintGroup(int index)
{
    if (index < 0)
        return;
    if (m_horizontal) {
        update();
        return;
    }
    // The band is clipped at kTop. When the row has scrolled above the list, bottom is not greater
    // than top, and nothing is repainted.
    const int top = std::max(kTop, kRowPitch * index - m_scroll + 8);
    const int bottom = kRowPitch * index - m_scroll + 45;
    if (bottom > top)
        update(QRect(0, top, width(), bottom - top));
}

void Sidebar::setPointerSourceForTesting(PointerSource source)
{
    m_pointerSource = std::move(source);
}

void Sidebar::syncHoverToPointer()
{
    // The source can be swapped for tests; otherwise the global cursor position is read.
    const QPoint local = mapFromGlobal(m_pointerSource ? m_pointerSource() : QCursor::pos());
    // Outside the widget, (-1, -1) hits no row and no button.
    m_pointer = rect().contains(local) ? local : QPoint(-1, -1);
    updateHover(m_pointer);
}

void Sidebar::askNewGroup()
{
    // Trimmed again, since a replaced prompter may return padding; an empty name means nothing is
    // created.
    const QString name = m_namePrompter ? m_namePrompter(false, QString()).trimmed() : QString();
    if (!name.isEmpty())
        Q_EMIT groupCreated(name);
}

void Sidebar::askRename(int index)
{
    if (index < 0 || index >= groupCount() || !m_namePrompter)
        return;
    const QString name = m_namePrompter(true, m_groups->at(index).name).trimmed();
    // The dialog ran modally: the model may have changed under it.
    if (!name.isEmpty() && index < groupCount())
        Q_EMIT groupRenamed(index, name);
}

// ---- pointer -------------------------------------------------------------------------------------------------

void Sidebar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = rounded(event->position());
    // The add button is tested before the rows.
    if (addButtonHit(pos)) {
        askNewGroup();
        return;
    }
    if (m_horizontal && !m_overflowRect.isNull() && m_overflowRect.adjusted(-5, -8, 5, 8).contains(pos)) {
        // The menu lives only while exec runs and is deleted right after.
        QMenu* menu = buildOverflowMenu(this);
        if (!menu->isEmpty())
            menu->exec(mapToGlobal(m_overflowRect.center()));
        delete menu;
        return;
    }
    const int i = rowAt(pos);
    if (i < 0)
        return;
    // A press only records; a release selects, and movement starts a drag.
    m_pressed = true;
    m_pressRow = i;
    m_groupDrag = false;
    m_pressPos = pos;
}

void Sidebar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = rounded(event->position());
    // Manhattan distance; startGroupDrag returns only once the drag is over.
    if (m_pressed && !m_groupDrag && (pos - m_pressPos).manhattanLength() > kDragDistance) {
        startGroupDrag(m_pressRow);
        return;
    }
    m_pointer = pos;
    updateHover(pos);
    // The add and overflow buttons light up under the pointer: repaint when that changes.
    const bool hot = buttonHot(m_addRect, pos) || buttonHot(m_overflowRect, pos);
    if (hot != m_buttonHot) {
        m_buttonHot = hot;
        update();
    }
}

bool Sidebar::buttonHot(const QRect& button, const QPoint& pos) const
{
    if (button.isNull())
        return false;
    return m_horizontal ? button.adjusted(-5, -8, 5, 8).contains(pos) : button.contains(pos);
}

void Sidebar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press that became a drag, or missed every row, selects nothing.
    const bool select = m_pressed && !m_groupDrag;
    const int row = m_pressRow;
    m_pressRow = -1;
    m_pressed = false;
    m_groupDrag = false;
    if (select)
        Q_EMIT groupSelected(row);
}

void Sidebar::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int i = rowAt(rounded(event->position()));
    if (i < 0)
        return;
    // The rename dialog runs modally, so the sidebar may be gone when it returns.
    QPointer<Sidebar> self(this);
    askRename(i);
    if (self)
        syncHoverToPointer();
}

void Sidebar::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_pointer = rounded(event->position());
    updateHover(m_pointer);
    const bool hot = buttonHot(m_addRect, m_pointer) || buttonHot(m_overflowRect, m_pointer);
    if (hot != m_buttonHot) {
        m_buttonHot = hot;
        update();
    }
}

void Sidebar::leaveEvent(QEvent*)
{
    m_pointer = QPoint(-1, -1);
    m_hoverRow = -1;
    m_buttonHot = false;
    update();
}

void Sidebar::wheelEvent(QWheelEvent* event)
{
    // Only the list scrolls.
    if (m_horizontal)
        return;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const int sign = delta > 0 ? 1 : -1;
    const int magnitude = std::abs(delta);
    // Whole rows per event. A delta of 120 or 239 moves one row, 360 moves three, and a small
    // trackpad delta of 15 also moves a full row.
    const int steps = magnitude < 240 ? sign : sign * (magnitude / 120);
    // A positive delta scrolls towards the top.
    m_scroll = std::clamp(m_scroll - kRowPitch * steps, 0, maxScroll());
    update();
    event->accept();
    // Rows moved under a still pointer, so hover is read again.
    syncHoverToPointer();
}

void Sidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    clampScroll();
    layoutButtons();
}

// ---- menus ---------------------------------------------------------------------------------------------------

QMenu* Sidebar::buildContextMenu(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    theme::applyThemedMenuStyle(menu);
    // Row -1, a click off the rows, gives only the new-group and desktop entries.
    if (row >= 0 && row < groupCount()) {
        QAction* rename = menu->addAction(Lang::tr("重命名分组"));
        connect(rename, &QAction::triggered, this, [this, row] { askRename(row); });
        QAction* remove = menu->addAction(Lang::tr("删除分组"));
        // The first group can't be deleted.
        remove->setEnabled(row != 0);
        connect(remove, &QAction::triggered, this, [this, row] { Q_EMIT groupDeleted(row); });
        QAction* clear = menu->addAction(Lang::tr("清空本分组图标"));
        // Hidden items count, so a group that shows 0 may still be cleared.
        clear->setEnabled(!m_groups->at(row).items.isEmpty());
        connect(clear, &QAction::triggered, this, [this, row] { Q_EMIT groupCleared(row); });
        menu->addSeparator();
    }
    connect(menu->addAction(Lang::tr("新建分组")), &QAction::triggered, this, [this] { askNewGroup(); });
    menu->addSeparator();
    // Connected signal to signal: the action re-emits desktopSyncRequested.
    connect(menu->addAction(Lang::tr("收纳桌面新图标")), &QAction::triggered, this, &Sidebar::desktopSyncRequested);
    return menu;
}

QMenu* Sidebar::buildOverflowMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    theme::applyThemedMenuStyle(menu);
    // Starts at the same cut as paintStrip and rowAt, so the menu holds exactly the chips not
    // drawn.
    for (int i = firstOverflowIndex(); i < groupCount(); ++i) {
        QAction* action = menu->addAction(displayName(i));
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { Q_EMIT groupSelected(i); });
    }
    return menu;
}

void Sidebar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu(rowAt(event->pos()), this);
    QPointer<Sidebar> self(this);
    menu->exec(event->globalPos());
    delete menu;
    // The menu (and any dialog or removal it led to) ran modally; the pointer may be elsewhere now.
    if (self)
        syncHoverToPointer();
}

// ---- group drag ----------------------------------------------------------------------------------------------

QMimeData* Sidebar::groupDragMimeData(int index) const
{
    auto* mime = new QMimeData;
    // The payload carries only the index; decodeGroupPayload reads it back.
    mime->setData(QString::fromLatin1(kGroupMime), sidebar::encodeGroupPayload(index));
    return mime;
}

QPixmap Sidebar::groupDragPixmap(int index) const
{
    const QString text = displayName(index);
    const QFontMetrics fm(stripFont());
    // At least 40 px wide, with 12 px of padding on each side of the text.
    const QSize size(std::max(40, fm.horizontalAdvance(text) + 24), 24);
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, so the label stays sharp on high-DPI screens.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(stripFont());
    p.setPen(theme::currentTheme().labelText);
    p.drawText(QRect(12, 0, size.width() - 12, size.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return pixmap;
}

void Sidebar::startGroupDrag(int index)
{
    if (index < 0 || index >= groupCount())
        return;
    // m_displacedRow follows the dragged group to wherever the live reorder has put it.
    m_displacedRow = index;
    // Clearing the press stops the release that ends the drag from selecting a row.
    m_pressed = false;
    m_groupDrag = true;
    m_moved = false;

    auto* drag = new QDrag(this);
    drag->setMimeData(groupDragMimeData(index));
    drag->setPixmap(groupDragPixmap(index));
    drag->setHotSpot(QPoint(8, 12));
    // The runner blocks; everything below runs after the drag ends.
    if (m_dragRunner)
        m_dragRunner(drag);
    drag->deleteLater();

    m_groupDrag = false;
    m_displacedRow = -1;
    m_dropRow = -1;
    update();
    // groupDragFinished comes only if at least one displacement was emitted.
    if (m_moved) {
        m_moved = false;
        Q_EMIT groupDragFinished();
    }
}

// ---- drop target ---------------------------------------------------------------------------------------------

namespace {

// Files or places from another program, as against our own item and group drags.
bool isFileDrop(const QMimeData* mime)
{
    // Our own formats are tested first, so a drag carrying an item payload along with URLs counts
    // as an item drag.
    return mime && !mime->hasFormat(QString::fromLatin1(kItemMime)) &&
           !mime->hasFormat(QString::fromLatin1(kGroupMime)) &&
           (mime->hasUrls() || mime->hasFormat(QString::fromLatin1(kShellIdListMime)));
}

} // namespace

void Sidebar::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // Drags with none of the four known formats are refused at entry.
    if (!mime ||
        !(mime->hasUrls() || mime->hasFormat(QString::fromLatin1(kShellIdListMime)) ||
          mime->hasFormat(QString::fromLatin1(kItemMime)) || mime->hasFormat(QString::fromLatin1(kGroupMime)))) {
        event->ignore();
        return;
    }
    if (isFileDrop(mime)) {
        // When neither link nor copy is offered, the event is already ignored and the drop row
        // stays as it was.
        if (!itempayload::acceptFileDrop(event))
            return;
    } else {
        event->acceptProposedAction();
    }
    m_dropRow = rowAt(rounded(event->position()));
    update();
}

void Sidebar::dragMoveEvent(QDragMoveEvent* event)
{
    const int i = rowAt(rounded(event->position()));
    // During our group drag, reaching another row emits a move from the group's current row.
    // Dragging group 2 over row 4 emits (2, 4) and sets m_displacedRow to 4; moving back over row
    // 3 then emits (4, 3).
    if (i >= 0 && m_groupDrag && m_displacedRow >= 0 && i != m_displacedRow) {
        const int from = m_displacedRow;
        m_displacedRow = i;
        m_dropRow = i;
        m_moved = true;
        Q_EMIT groupDragDisplace(from, i);
        update();
    } else if (i != m_dropRow) {
        m_dropRow = i;
        update();
    }
    // The same action choice as at entry.
    if (isFileDrop(event->mimeData()))
        itempayload::acceptFileDrop(event);
    else
        event->acceptProposedAction();
}

void Sidebar::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropRow = -1;
    // A group drag that left no longer reorders when it comes back.
    m_groupDrag = false;
    update();
}

bool Sidebar::dropItemPayload(const QByteArray& data, int target)
{
    QJsonObject obj;
    // The first parse feeds only the log below.
    if (!jsonutil::parseJsonObject(data, obj)) {
        qWarning() << "sidebar drop: unparsable item mime, ignored";
        return false;
    }
    ItemPayload payload;
    if (itempayload::decodeItemPayload(data, &payload) && itempayload::itemPayloadInModel(payload, *m_groups)) {
        // A drop on the item's own group is accepted but moves nothing.
        if (payload.group != target)
            Q_EMIT itemMoved(payload.group, payload.item, target);
        return true;
    }
    // The indexes as far as they are usable, for the log.
    int g = wholeIndex(obj.value(QLatin1StringView("g")));
    // An out-of-range group is logged as -1; the item index is logged only when the group is
    // usable.
    if (g >= groupCount())
        g = -1;
    const int i = g < 0 ? -1 : wholeIndex(obj.value(QLatin1StringView("i")));
    qWarning() << "sidebar drop: invalid item mime, ignored"
               << "g =" << g << "i =" << i;
    return false;
}

void Sidebar::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const int t = rowAt(rounded(event->position()));
    bool accepted = false;
    // Drops off every row, or before groups are set, are refused.
    if (t >= 0 && mime && m_groups) {
        if (mime->hasFormat(QString::fromLatin1(kGroupMime))) {
            // The reorder happened live during our own drag; a payload from elsewhere must still be sound.
            const bool ours = event->source() == this;
            // A payload from another source is accepted only when its index is in range; nothing
            // is reordered here.
            accepted =
                ours || sidebar::decodeGroupPayload(mime->data(QString::fromLatin1(kGroupMime)), groupCount(), nullptr);
            if (!accepted)
                qWarning() << "sidebar drop: invalid group mime, ignored";
        } else if (mime->hasFormat(QString::fromLatin1(kItemMime))) {
            accepted = dropItemPayload(mime->data(QString::fromLatin1(kItemMime)), t);
        } else {
            if (mime->hasUrls()) {
                // File managers drag places such as the trash as URIs: those become the same shell items a
                // shell item list would give.
                QList<QUrl> rest;
                // URLs that name shell places become shell items; the rest stay URLs. A single
                // drop may emit both signals.
                const QList<ShellItemPair> places = shellitems::shellItemsFromUrls(mime->urls(), &rest);
                if (!rest.isEmpty())
                    Q_EMIT urlsDropped(t, rest);
                if (!places.isEmpty())
                    Q_EMIT shellItemsDropped(t, places);
                accepted = !rest.isEmpty() || !places.isEmpty();
            }
            // The shell item list is read only when the URLs gave nothing.
            if (!accepted && mime->hasFormat(QString::fromLatin1(kShellIdListMime))) {
                const QList<ShellItemPair> items =
                    shellitems::parseShellIdList(mime->data(QString::fromLatin1(kShellIdListMime)));
                if (!items.isEmpty()) {
                    Q_EMIT shellItemsDropped(t, items);
                    accepted = true;
                }
            }
        }
    }
    // The accepted action matches the kind of drop: link or copy for files, proposed for our own
    // payloads.
    if (!accepted)
        event->ignore();
    else if (isFileDrop(mime))
        itempayload::acceptFileDrop(event);
    else
        event->acceptProposedAction();
    // Drop highlight and drag state are cleared whatever the outcome.
    m_dropRow = -1;
    m_groupDrag = false;
    update();
}

// ---- painting ------------------------------------------------------------------------------------------------

void Sidebar::paintEvent(QPaintEvent*)
{
    // Nothing is painted before setGroups has given a list.
    if (!m_groups)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    if (m_horizontal)
        paintStrip(p);
    else
        paintList(p);
}

void Sidebar::paintList(QPainter& p)
{
    const Theme& theme = theme::currentTheme();
    const int w = width();
    const int h = height();
    const int n = groupCount();

    const int r = std::max(0, m_cornerRadius - 1);
    QPainterPath bg;
    // The background has square top and right edges, a left edge at x 1, and a bottom-left corner
    // rounded with one pixel less than m_cornerRadius.
    bg.moveTo(1, 0);
    bg.lineTo(w, 0);
    bg.lineTo(w, h - 1);
    bg.lineTo(r + 1, h - 1);
    if (m_cornerRadius >= 2)
        bg.arcTo(QRectF(1, h - 1 - 2 * r, 2 * r, 2 * r), 270, -90);
    else
        bg.lineTo(1, h - 1);
    bg.closeSubpath();
    p.fillPath(bg, theme.sidebarBackground);

    // The divider on the right edge is at most 4 px wide.
    const int d = std::min(theme.dividerWidth, 4);
    const QColor divider = theme::themeDividerColor(theme.separatorLine);
    if (d > 0 && divider.alpha() > 0)
        p.fillRect(QRect(w - d, 0, d, h), divider);

    // The height or group count may have changed since the last scroll.
    clampScroll();
    const int L = listHeight();
    const int selected = selectedIndex();
    p.save();
    p.setClipRect(QRect(0, kTop, w, L));
    p.translate(0, -m_scroll);
    // Only rows near the visible window are drawn, one extra on each side.
    const int first = std::max(0, m_scroll / kRowPitch - 1);
    const int last = std::min(n - 1, (m_scroll + L) / kRowPitch + 1);
    const QFontMetrics fm(p.font());
    for (int i = first; i <= last; ++i) {
        const int t = kRowPitch * i + kTop;
        const QRectF row(8, t, w - 16, 30);
        // The drop row gets an accent outline in place of the selection or hover fill.
        if (i == m_dropRow) {
            if (theme.dropTargetBackground.alpha() > 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme.dropTargetBackground);
                p.drawRoundedRect(row, 8, 8);
            }
            p.setPen(QPen(theme.accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(row, 8, 8);
        } else {
            QColor fill;
            // Selection wins over hover.
            if (i == selected)
                fill = theme.activeBackground;
            else if (i == m_hoverRow)
                fill = theme.barButtonHover;
            if (fill.isValid() && fill.alpha() > 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(row, 8, 8);
            }
        }
        p.setPen(i == selected ? theme.strongText : theme.labelText);
        // The name is elided to leave room on the right for the count.
        p.drawText(QRect(20, t, w - 62, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(displayName(i), Qt::ElideRight, w - 62));
        p.setPen(theme.hintText);
        // The count is right-aligned, ending 20 px before the right edge.
        p.drawText(QRect(8, t, w - 28, 30), Qt::AlignRight | Qt::AlignVCenter, QString::number(shownItemCount(i)));
    }
    p.restore();

    const int maxS = maxScroll();
    // Drawn only when the list can scroll and more than 8 px of it shows.
    if (maxS > 0 && h - kTop - reserve() > 8) {
        const double track = L - 4;
        // The handle length is proportional to the visible share, with a minimum of 24 px. With L
        // = 200 and maxS = 200: track 196, len 98, range 98; a scroll of 100 puts the handle at y
        // 61.
        double len = double(L) * track / double(L + maxS);
        double range;
        if (len <= 24) {
            len = 24;
            range = track - 24;
        } else {
            range = track - len;
        }
        const double y = double(m_scroll) * range / double(maxS) + 12;
        p.setPen(Qt::NoPen);
        p.setBrush(theme.scrollHandle);
        p.drawRoundedRect(QRectF(w - 6, y, 3, len), 1.5, 1.5);
    }

    // Laid out again here, since the size may have changed since the last layout.
    layoutButtons();
    if (!m_addRect.isNull()) {
        const bool hot = buttonHot(m_addRect, m_pointer);
        p.setPen(QPen(theme.addRowBorder, 1));
        p.setBrush(hot ? theme.addRowHover : theme.addRowBackground);
        p.drawRoundedRect(QRectF(m_addRect), 8, 8);
        p.setPen(theme.labelText);
        p.drawText(m_addRect, Qt::AlignCenter, Lang::tr("＋  新建分组"));
    }
}

void Sidebar::paintStrip(QPainter& p)
{
    const Theme& theme = theme::currentTheme();
    const int w = width();
    const int h = height();
    p.fillRect(QRect(1, 0, w - 2, h), theme.sidebarBackground);
    const int d = std::min(theme.dividerWidth, 4);
    const QColor divider = theme::themeDividerColor(theme.separatorLine);
    if (d > 0 && divider.alpha() > 0)
        p.fillRect(QRect(1, h - d, w - 2, d), divider);

    layoutButtons();
    p.setClipRect(rect());
    // Chips are cut at the same index the overflow menu starts from.
    const int drawn = firstOverflowIndex();
    const int selected = selectedIndex();
    const QFontMetrics fm(p.font());
    int x = 8;
    for (int i = 0; i < drawn; ++i) {
        const QRect chip(x, 5, chipTextWidth(i), 30);
        x += chip.width() + 10;
        QColor textColor = theme.labelText;
        if (i == m_dropRow) {
            p.setPen(QPen(theme.accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.setBrush(theme.dropTargetBackground.alpha() > 0 ? QBrush(theme.dropTargetBackground) : QBrush());
            p.drawRoundedRect(QRectF(chip), 8, 8);
        }
        if (i == selected) {
            // A 2 px accent underline at y 32 marks the selected chip.
            p.fillRect(QRect(chip.x(), 32, chip.width(), 2), theme.accent);
            textColor = theme.accent;
        }
        p.setPen(textColor);
        p.drawText(chip, Qt::AlignCenter, fm.elidedText(displayName(i), Qt::ElideRight, chip.width()));
    }

    const QPoint cursor = m_pointer;
    const auto glyphColor = [&](const QRect& square) {
        return buttonHot(square, cursor) ? theme.accent : theme.labelText;
    };
    if (!m_overflowRect.isNull()) {
        const QPointF c = QRectF(m_overflowRect).center();
        p.setPen(QPen(glyphColor(m_overflowRect), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF chevron[3] = {c + QPointF(-3.5, -1.5), c + QPointF(0, 2.5), c + QPointF(3.5, -1.5)};
        p.drawPolyline(chevron, 3);
    }
    // In strip mode m_addRect is always set, so the plus is always drawn.
    const QPointF c = QRectF(m_addRect).center();
    p.setPen(QPen(glyphColor(m_addRect), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.drawLine(c + QPointF(-4, 0), c + QPointF(4, 0));
    p.drawLine(c + QPointF(0, -4), c + QPointF(0, 4));
}
