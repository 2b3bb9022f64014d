// The icon grid's input: pointer, wheel and keys, hover from the real pointer, drags out and drops in.
#include "panel/icongrid.h"

#include "panel/itempayload.h"
#include "ui/lang.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

void IconGrid::setPointerSourceForTesting(PointerSource source)
{
    // When a source is set, syncHoverToPointer trusts it alone and skips its visibility and
    // underMouse checks, so tests can place the pointer over a grid that is not on screen.
    m_pointerSource = std::move(source);
}

// Turns the real pointer position into a hover position. Any place outside the widget, or a grid
// the pointer is not over, becomes the point (-1, -1), which updateHover treats as no cell.
void IconGrid::syncHoverToPointer()
{
    // Asking where the pointer is costs a display round trip; a grid not on screen has nothing under it.
    if (!m_pointerSource && !isVisible())
        return;
    // Nor has one the pointer is not over, as its own enter and leave events tell.
    if (!m_pointerSource && !underMouse()) {
        updateHover(QPoint(-1, -1));
        return;
    }
    // Only reached when a source is set or the widget is visible and under the mouse, so the
    // QCursor::pos round trip happens just for a grid that can have something under the pointer.
    const QPoint global = m_pointerSource ? m_pointerSource() : QCursor::pos();
    const QPoint local = mapFromGlobal(global);
    if (rect().contains(local))
        updateHover(local);
    else
        updateHover(QPoint(-1, -1));
}

// ---- pointer, wheel and keys ----

void IconGrid::mousePressEvent(QMouseEvent* event)
{
    // Any press, of any button, drops the keyboard cursor so that only one marked cell is shown.
    m_keyCursor = -1;
    // Other buttons begin no press, so a right click can neither start a drag nor open an item on
    // release.
    if (event->button() != Qt::LeftButton) {
        update();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // The press remembers the cell under it; hitTest gives a negative position on blank space.
    m_press.begin(pos, hitTest(pos));
    update();
}

void IconGrid::onHoldTimeout()
{
    // The hold fires only while the press is still armed, and never while a drag is already
    // running.
    if (!m_press.armed() || m_dragActive)
        return;
    m_press.toDrag();
    const int p = m_press.position();
    // The drag may run a nested event loop in which the grid can be destroyed; the guard stops
    // member access after that.
    QPointer<IconGrid> self(this);
    startDrag(p);
    if (!self)
        return;
    m_press.end();
}

void IconGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    updateHover(pos);
    // Moving past the drag distance while armed starts the same drag that a long hold would.
    if (m_press.armed() && !m_dragActive && m_press.beyondDragDistance(pos)) {
        m_press.toDrag();
        QPointer<IconGrid> self(this);
        startDrag(m_press.position());
        if (!self)
            return;
        // The drag swallowed the release: without this the next plain move would start a second drag.
        m_press.end();
    }
}

void IconGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A single click opens only a left press that was released near where it began and never
    // became a drag.
    if (m_singleClickOpen && m_press.armed() && !m_press.dragStarted() && event->button() == Qt::LeftButton &&
        !m_press.beyondDragDistance(pos)) {
        const int old = m_press.position();
        m_press.end();
        ensureVisibleList();
        const Item* item = itemAtPosition(old);
        // Remembers the opened position so that the double click event following this release does
        // not open the item again.
        m_press.setLaunched(old);
        QPointer<IconGrid> self(this);
        // A press on a position with no item still emits, with -1 as the index.
        emit itemActivated(item ? m_visible.at(old) : -1);
        // A slot of itemActivated may delete the grid; when it survives, the pointer has not
        // moved, so hover is taken from where the pointer is.
        if (self)
            syncHoverToPointer();
        return;
    }
    // Every other release (a drag, another button, a long move, double-click mode) ends the press
    // without opening anything.
    m_press.cancel();
}

void IconGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int p = hitTest(event->position().toPoint());
    // The double click's first release already launched this item in single-click mode.
    const int released = m_press.takeLaunched();
    // For example, in single-click mode, a double click on position 3 whose first release opened 3
    // does nothing here. On a different cell, or in double-click mode, it opens.
    const bool launched = m_singleClickOpen && p >= 0 && p == released;
    if (launched)
        return;
    QPointer<IconGrid> self(this);
    // A position past the last item is neither blank nor an item, so it emits nothing.
    if (p < 0)
        emit blankDoubleClicked();
    else if (itemAtPosition(p))
        emit itemActivated(m_visible.at(p));
    if (self)
        syncHoverToPointer();
}

void IconGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const int p = hitTest(event->pos());
    // Blank space and positions without an item get no menu.
    if (p < 0 || !itemAtPosition(p))
        return;
    QPointer<IconGrid> self(this);
    emit itemMenuRequested(m_visible.at(p), event->globalPos());
    // The menu ran modally inside that signal; the pointer may now be anywhere.
    if (self)
        syncHoverToPointer();
}

void IconGrid::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    syncHoverToPointer();
}

bool IconGrid::event(QEvent* event)
{
    // Only tooltip events are handled here; everything else takes the normal path.
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // Without labels under the icons the name is only shown as a tooltip.
    auto* help = static_cast<QHelpEvent*>(event);
    // With names shown, p stays -1, so no tooltip appears.
    const int p = m_showNames ? -1 : hitTest(help->pos());
    const Item* item = p >= 0 ? itemAtPosition(p) : nullptr;
    if (!item) {
        QToolTip::hideText();
        // Hides a tooltip left from another cell. Returning true still marks the event as handled
        // by this widget.
        event->ignore();
        return true;
    }
    // The cell rectangle is moved from content to widget coordinates by the scroll, so the tip
    // closes once the pointer leaves that cell.
    QToolTip::showText(help->globalPos(), Lang::tr(item->name), this, cellRect(p).translated(0, -m_scroll));
    return true;
}

void IconGrid::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Leaving clears the hover index and tells the hover state the pointer is gone, so no cell
    // stays highlighted.
    m_hoverIndex = -1;
    m_hover.leave();
    update();
}

void IconGrid::wheelEvent(QWheelEvent* event)
{
    // Without a model, the wheel is left to the parent widgets.
    if (!m_groups) {
        event->ignore();
        return;
    }
    // One wheel notch is 120 units. Integer division drops smaller deltas (fine-grained
    // touchpads), which are then ignored. For example, y = 240 gives 2 steps, and the offset falls
    // by 2 scroll steps, clamped to [0, maxScroll].
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->ignore();
        return;
    }
    m_scroll = std::clamp(m_scroll - steps * cellGeometry().scrollStep(), 0, maxScroll());
    update();
    event->accept();
    // The content moved under a still pointer, and new cells came into view, so hover and icons
    // are checked again.
    syncHoverToPointer();
    scheduleIconCheck();
}

void IconGrid::keyPressEvent(QKeyEvent* event)
{
    ensureVisibleList();
    const int count = int(m_visible.size());
    // An empty grid leaves keys to QWidget, so they can reach the parent.
    if (count <= 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const GridGeometry geo = cellGeometry();
    const int n = geo.perRow();
    const int key = event->key();
    // Activation needs a cursor on a cell that still holds an item; the key is accepted either
    // way.
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_keyCursor >= 0 && m_keyCursor < count && itemAtPosition(m_keyCursor))
            emit itemActivated(m_visible.at(m_keyCursor));
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        m_keyCursor = -1;
        update();
        event->accept();
        return;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Up and Down move a whole row. With 4 per row and the cursor at 5, Up gives 1 and Down gives
    // min(count-1, 9). The first arrow press with no cursor lands on 0.
    int target;
    if (key == Qt::Key_Home)
        target = 0;
    else if (key == Qt::Key_End)
        target = count - 1;
    else if (arrow && m_keyCursor < 0)
        target = 0;
    else if (key == Qt::Key_Left)
        target = std::max(0, m_keyCursor - 1);
    else if (key == Qt::Key_Right)
        target = std::min(count - 1, m_keyCursor + 1);
    else if (key == Qt::Key_Up)
        target = std::max(0, m_keyCursor - n);
    else if (key == Qt::Key_Down)
        target = std::min(count - 1, m_keyCursor + n);
    else {
        QWidget::keyPressEvent(event);
        return;
    }
    target = std::min(target, count - 1); // a cursor left behind by a shrunken group
    event->accept();
    // An unchanged cursor needs no scroll and no repaint.
    if (target == m_keyCursor)
        return;
    m_keyCursor = target;
    const QRect r = geo.cellRect(target);
    const int step = geo.scrollStep();
    const int m = geo.topMargin();
    // Scrolls in whole steps until the cell's top clears the top margin. For example, with step
    // 80, margin 8, scroll 200 and a top of 100: k = (8+200-100+79)/80 = 2, so scroll becomes 40
    // and the top shows at 60.
    if (r.top() - m_scroll < m) {
        const int k = std::max(1, (m + m_scroll - r.top() + step - 1) / step);
        m_scroll = std::max(0, m_scroll - k * step);
    } else if (r.bottom() - m_scroll > height()) {
        const int k = std::max(1, (r.bottom() - m_scroll - height() + step - 1) / step);
        m_scroll = std::min(maxScroll(), m_scroll + k * step);
    }
    update();
    scheduleIconCheck();
}

void IconGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A larger widget can lower maxScroll, so the offset is clamped again.
    clampScroll();
    update();
    scheduleIconCheck();
}

void IconGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes focus so the arrow keys work at once, and refreshes the group's icons before the
    // queued check asks for missing ones.
    setFocus(Qt::OtherFocusReason);
    refreshIcons();
    scheduleIconCheck();
}

// ---- drag and drop ----

QDrag* IconGrid::createDrag(int position)
{
    // Needs the model and an item at that position. The mime data goes to the QDrag, which is
    // parented to the grid.
    if (!m_groups)
        return nullptr;
    ensureVisibleList();
    const Item* item = itemAtPosition(position);
    if (!item)
        return nullptr;
    auto* mime = new QMimeData;
    // The payload carries the current group, the model index (not the visible position) and the
    // path, which dropEvent checks against the model.
    mime->setData(QString::fromLatin1(kItemMime),
                  itempayload::encodeItemPayload(*m_currentIndex, m_visible.at(position), item->path));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    if (m_iconCacheHolder) {
        QPixmap pix;
        // A custom icon is preferred, and the cached system icon is the fallback. With neither,
        // the drag has no pixmap.
        if (!item->customIcon.isEmpty())
            pix = m_custom.icon(item->customIcon);
        if (pix.isNull())
            pix = m_iconCacheHolder->value(item->path);
        if (!pix.isNull())
            drag->setPixmap(pix.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return drag;
}

void IconGrid::setDragRunnerForTesting(DragRunner runner)
{
    m_dragRunner = std::move(runner);
}

void IconGrid::startDrag(int position)
{
    QDrag* drag = createDrag(position);
    if (!drag)
        return;
    QPointer<IconGrid> self(this);
    QPointer<QDrag> guard(drag);
    // Set for the whole run, so holds and moves during the drag cannot start another one.
    m_dragActive = true;
    if (m_dragRunner)
        m_dragRunner(drag);
    else
        drag->exec(Qt::MoveAction);
    // After the run, the grid may be gone and the drag may already be deleted, so both are checked
    // before use.
    if (!self)
        return;
    m_dragActive = false;
    if (guard)
        guard->deleteLater();
}

void IconGrid::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // The grid's own items show an insertion point. Files and shell items show none, and a drop
    // refused by acceptFileDrop leaves the state untouched.
    if (mime->hasFormat(QString::fromLatin1(kItemMime))) {
        event->acceptProposedAction();
        m_dragActive = true;
        m_dropIndex = dropIndexAt(event->position().toPoint());
    } else if (mime->hasUrls() || mime->hasFormat(QString::fromLatin1(kShellIdListMime))) {
        if (!itempayload::acceptFileDrop(event))
            return;
        m_dragActive = true;
        m_dropIndex = -1;
    } else {
        event->ignore();
        return;
    }
    update();
}

void IconGrid::dragMoveEvent(QDragMoveEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QString::fromLatin1(kItemMime))) {
        const int d = dropIndexAt(event->position().toPoint());
        // Repaints only when the insertion point moves to another cell.
        if (d != m_dropIndex) {
            m_dropIndex = d;
            update();
        }
        event->acceptProposedAction();
    } else if (mime->hasUrls() || mime->hasFormat(QString::fromLatin1(kShellIdListMime))) {
        itempayload::acceptFileDrop(event);
    } else {
        event->ignore();
    }
}

void IconGrid::dragLeaveEvent(QDragLeaveEvent*)
{
    // A drag that leaves without dropping clears the mark it drew.
    m_dragActive = false;
    m_dropIndex = -1;
    update();
}

void IconGrid::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QString::fromLatin1(kItemMime))) {
        ItemPayload payload;
        // The payload may come from another process: only indexes of existing items are passed on.
        if (itempayload::decodeItemPayload(mime->data(QString::fromLatin1(kItemMime)), &payload) && m_groups &&
            itempayload::itemPayloadInModel(payload, *m_groups) && hasUsableGroup()) {
            const int c = *m_currentIndex;
            if (payload.group == c) {
                const int target = dropIndexAt(event->position().toPoint());
                if (target >= 0) {
                    // Visible positions skip hidden items, so the target is mapped to a model
                    // index. With visible [0, 2, 5] and 6 items, target 1 gives 2, and target 3
                    // (past the end) gives 6, which appends.
                    const int to = target < m_visible.size() ? m_visible.at(target) : int(m_groups->at(c).items.size());
                    emit itemReordered(payload.item, to);
                }
            } else {
                // An item from another group is moved into the current group.
                emit itemMoved(payload.group, payload.item, c);
            }
        }
        event->acceptProposedAction();
    } else if (mime->hasUrls()) {
        // File managers drag places (trash, computer, network) as URIs: they become the same shell items a
        // Windows drop would give.
        QList<QUrl> rest;
        // Places are split from the URLs before acceptance, and each kind gets its own signal.
        const QList<ShellItemPair> places = shellitems::shellItemsFromUrls(mime->urls(), &rest);
        if (itempayload::acceptFileDrop(event)) {
            if (!places.isEmpty())
                emit shellItemsDropped(places);
            if (!rest.isEmpty())
                emit urlsDropped(rest);
        }
    } else if (mime->hasFormat(QString::fromLatin1(kShellIdListMime))) {
        const QList<ShellItemPair> items =
            shellitems::parseShellIdList(mime->data(QString::fromLatin1(kShellIdListMime)));
        // A list that parses to nothing is not accepted.
        if (!items.isEmpty() && itempayload::acceptFileDrop(event))
            emit shellItemsDropped(items);
    }
    // Every drop, accepted or not, ends the drag state and removes the insertion mark.
    m_dragActive = false;
    m_dropIndex = -1;
    update();
}
