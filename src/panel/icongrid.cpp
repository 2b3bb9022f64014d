#include "panel/icongrid.h"

#include "icons/iconloader.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr quint64 kFnvPrime = 1099511628211ULL;
constexpr quint64 kFnvOffset = 14695981039346656037ULL;
constexpr quint64 kGolden = 0x9E3779B97F4A7C15ULL;
constexpr int kMaxLoadsPerRefresh = 64;

// The label font: 12 px of the application's default family, made once for the whole program.
const QFont& labelFont()
{
    static const QFont font = [] {
        QFont f(QApplication::font().family());
        f.setPixelSize(12);
        return f;
    }();
    return font;
}

// The widget's outline with a rounded bottom-right corner. It runs along the outer edges of the last pixel column
// and row: Qt's pixel centres lie at +0.5, so an outline at w - 1 would leave a 1 px seam of whatever is behind.
QPainterPath bottomRoundedPath(int w, int h, int cornerRadius)
{
    const double right = w;
    const double bottom = h;
    const double r = std::max(0, cornerRadius - 1);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(right, 0);
    if (r > 0.5) {
        path.lineTo(right, bottom - r);
        path.arcTo(QRectF(right - 2 * r, bottom - 2 * r, 2 * r, 2 * r), 0, -90);
    } else {
        path.lineTo(right, bottom);
    }
    path.lineTo(0, bottom);
    path.closeSubpath();
    return path;
}

// The red badge with a white exclamation mark at the bottom-right corner of an icon whose target is missing.
void paintMissingTargetBadge(QPainter& p, const QRect& cell, int iconTop, int iconSize)
{
    double R = 10;
    double o = 3;
    if (iconSize < 66) {
        R = std::max(6, iconSize / 6);
        o = 0.3 * R;
    }
    const double cx = cell.left() + (cell.width() - iconSize) / 2 + iconSize - 1 - o;
    const double cy = iconTop + iconSize - 1 - o;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD9, 0x53, 0x4F));
    p.drawEllipse(QPointF(cx, cy), R, R);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(cx - 0.13 * R, cy - 0.55 * R, 0.26 * R, 0.62 * R), 0.13 * R, 0.13 * R);
    p.drawEllipse(QPointF(cx, cy + 0.42 * R), 0.15 * R, 0.15 * R);
}

} // namespace

namespace icongrid {

quint64 itemListSignature(const QList<Item>& items, int groupIndex)
{
    quint64 h = ((quint64(qint64(groupIndex)) + 1) * kFnvPrime) ^ quint64(items.size()) ^ kGolden;
    for (const Item& item : items) {
        quint64 c = (quint64(qHash(QStringView(item.path), 0)) ^ quint64(qHash(QStringView(item.name), 0))) * kFnvPrime;
        if (!item.hidden)
            c = ~c;
        h = std::rotl(h ^ c, 7);
    }
    return h;
}

} // namespace icongrid

IconGrid::IconGrid(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    connect(&m_custom, &CustomIconLoader::loaded, this, [this](const QString& path) {
        m_display.drop(QStringLiteral("c:") + path);
        update();
    });
}

IconGrid::~IconGrid() = default;

// ---- model access and the visible list ----

bool IconGrid::hasUsableGroup() const
{
    return m_groups && m_currentIndex && *m_currentIndex >= 0 && *m_currentIndex < m_groups->size();
}

const Group* IconGrid::currentGroup() const
{
    return hasUsableGroup() ? &m_groups->at(*m_currentIndex) : nullptr;
}

// The item shown at a visible position, or null. The model may have changed without a re-layout (a removal whose
// save failed), so the index is checked against the group every time.
const Item* IconGrid::itemAtPosition(int position) const
{
    const Group* group = currentGroup();
    if (!group || position < 0 || position >= m_visible.size())
        return nullptr;
    const int i = m_visible.at(position);
    return i >= 0 && i < group->items.size() ? &group->items.at(i) : nullptr;
}

void IconGrid::discardVisibleList()
{
    m_visible.clear();
    m_signature = 0;
    m_builtGroup = -1;
    m_builtCount = 0;
    m_visibleValid = false;
}

void IconGrid::rebuildVisibleList()
{
    const int g = *m_currentIndex;
    const QList<Item>& items = m_groups->at(g).items;
    m_signature = icongrid::itemListSignature(items, g);
    m_visible.clear();
    for (int i = 0; i < items.size(); ++i) {
        if (!items.at(i).hidden)
            m_visible.append(i);
    }
    m_builtCount = int(items.size());
    m_visibleValid = true;
    m_builtGroup = g;
}

void IconGrid::ensureVisibleList()
{
    if (!m_groups || m_groups->isEmpty() || !m_currentIndex || *m_currentIndex < 0) {
        // Without groups there is nothing a kept list could point into, even when built for the same index.
        m_visibleDirty = false;
        if (m_visibleValid)
            discardVisibleList();
        return;
    }
    const int current = *m_currentIndex;
    const int count = int(m_groups->size());
    if (m_visibleDirty) {
        m_visibleDirty = false;
        if (current >= count)
            discardVisibleList();
        else
            rebuildVisibleList();
        return;
    }
    if (m_visibleValid && m_builtGroup == current) {
        // The owner re-lays out after it saved; when the save failed the model may already hold fewer or more
        // items than the list was built from. Rebuild then rather than point past the group's end.
        if (current >= count)
            discardVisibleList();
        else if (m_groups->at(current).items.size() != m_builtCount)
            rebuildVisibleList();
        return;
    }
    if (m_visibleValid) {
        if (current >= count) {
            discardVisibleList();
            return;
        }
        if (icongrid::itemListSignature(m_groups->at(current).items, current) == m_signature &&
            m_groups->at(current).items.size() == m_builtCount)
            m_builtGroup = current;
        else
            rebuildVisibleList();
        return;
    }
    if (current < count)
        rebuildVisibleList();
}

QList<int> IconGrid::visiblePositions()
{
    ensureVisibleList();
    return m_visible;
}

// ---- setters ----

void IconGrid::attachOwner(const QList<Group>* groups, const int* currentIndex)
{
    m_groups = groups;
    m_currentIndex = currentIndex;
    m_visibleDirty = true;
    clampScroll();
    scheduleIconCheck();
}

void IconGrid::setIconCache(IconCacheMap* holder)
{
    m_iconCacheHolder = holder;
    noteDrawnIconSide();
}

void IconGrid::setInvalidPaths(const QSet<QString>& paths)
{
    if (paths == m_invalidPaths)
        return;
    m_invalidPaths = paths;
    update();
}

void IconGrid::setIconSize(int px)
{
    QFont f = font();
    f.setPixelSize(12);
    m_iconSize = gridgeometry::gridClampIconSize(px, m_columns, width(), QFontMetrics(f).height());
    noteDrawnIconSide();
    update();
}

void IconGrid::setShowNames(bool show)
{
    m_showNames = show;
    update();
}

void IconGrid::setSingleClickOpen(bool on)
{
    m_singleClickOpen = on;
}

void IconGrid::setCornerRadius(int radius)
{
    m_cornerRadius = std::clamp(radius, 0, 24);
    update();
}

void IconGrid::setHoverStyle(int mode, const QColor& color, int opacityPercent)
{
    m_hover.setStyle(mode, color, opacityPercent);
    update();
}

void IconGrid::setColumns(int columns)
{
    columns = std::clamp(columns, 0, 8);
    if (columns == m_columns)
        return;
    m_columns = columns;
    clampScroll();
    update();
}

void IconGrid::relayout()
{
    m_visibleDirty = true;
    clampScroll();
    // A removal or a group switch puts other items under a pointer that has not moved.
    syncHoverToPointer();
    scheduleIconCheck();
}

void IconGrid::resetScroll()
{
    if (m_scroll != 0) {
        m_scroll = 0;
        update();
    }
    refreshIcons();
}

void IconGrid::setScrollOffset(int scroll)
{
    m_scroll = scroll;
    clampScroll();
    update();
    scheduleIconCheck();
}

QRect IconGrid::itemGlobalRect(int itemIndex)
{
    ensureVisibleList();
    if (!hasUsableGroup())
        return {};
    const int p = int(m_visible.indexOf(itemIndex));
    if (p < 0)
        return {};
    const QRect r = cellRect(p).translated(0, -m_scroll);
    return QRect(mapToGlobal(r.topLeft()), mapToGlobal(r.bottomRight()));
}

QPoint IconGrid::snapToCellGlobal(const QPoint& global) const
{
    if (m_columns <= 0)
        return global;
    return mapToGlobal(cellGeometry().snapToCell(mapFromGlobal(global)));
}

// ---- geometry ----

GridGeometry IconGrid::cellGeometry() const
{
    GridGeometry g;
    g.width = width();
    g.height = height();
    g.columns = m_columns;
    g.iconSize = m_iconSize;
    g.showNames = m_showNames;
    return g;
}

int IconGrid::maxScroll()
{
    if (!hasUsableGroup())
        return 0;
    ensureVisibleList();
    return cellGeometry().maxScroll(int(m_visible.size()));
}

void IconGrid::clampScroll()
{
    m_scroll = std::clamp(m_scroll, 0, maxScroll());
}

int IconGrid::hitTest(const QPoint& pos)
{
    if (!m_groups)
        return -1;
    ensureVisibleList();
    return cellGeometry().hitTest(pos, m_scroll, int(m_visible.size()));
}

int IconGrid::dropIndexAt(const QPoint& pos)
{
    if (!m_groups)
        return -1;
    ensureVisibleList();
    return cellGeometry().dropIndexAt(pos, m_scroll, int(m_visible.size()));
}

// ---- painting ----

void IconGrid::paintEvent(QPaintEvent*)
{
    const Theme& theme = theme::currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath background = bottomRoundedPath(width(), height(), m_cornerRadius);
    p.fillPath(background, theme.gridBackground);

    if (!hasUsableGroup())
        return;
    ensureVisibleList();
    if (m_groups->at(*m_currentIndex).items.isEmpty()) {
        paintEmptyHint(p, theme);
        return;
    }

    const int count = int(m_visible.size());
    const GridGeometry geo = cellGeometry();
    if (m_columns > 0 && count > 0)
        paintDividers(p, theme, background, geo, count);

    const QFontMetrics fm(labelFont());
    p.setFont(labelFont());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setClipPath(background);
    p.translate(0, -m_scroll);
    const CellPaint cell{theme, fm, devicePixelRatioF(), m_columns > 0};
    // The scaled copies are made for one icon size and pixel ratio: a change of either drops them all.
    if (m_display.dropOtherScale(m_iconSize, cell.dpr))
        noteDrawnIconSide();
    m_display.beginPaint();

    const int first = geo.firstDrawn(m_scroll);
    const int last = geo.lastDrawn(m_scroll, count);
    bool lacking = false; // a cell drawn without the icon it should have
    for (int pos = first; pos < last; ++pos) {
        const Item* item = itemAtPosition(pos);
        if (!item)
            break; // the model shrank under a list that could not be rebuilt: draw nothing past its end
        paintCell(p, cell, pos, geo.cellRect(pos), *item, &lacking);
    }
    m_display.trim(std::max(0, last - first));
    if (lacking)
        scheduleIconCheck();

    paintDropMarker(p, theme, geo, count);
}

// A group without items asks for some.
void IconGrid::paintEmptyHint(QPainter& p, const Theme& theme)
{
    QFont hint = font();
    hint.setPixelSize(14);
    p.setFont(hint);
    p.setPen(theme.mutedText);
    p.drawText(rect(), Qt::AlignCenter, Lang::tr("将桌面图标拖拽到此处进行整理"));
}

// The lines of a fixed column count, in the rows on show: along each row's top and bottom as far as its cells
// reach (or the longer of two neighbouring rows), and between the cells of a row.
void IconGrid::paintDividers(QPainter& p, const Theme& theme, const QPainterPath& clip, const GridGeometry& geo,
                             int count)
{
    const int d = std::min(4, theme.dividerWidth);
    const QColor color = theme::themeDividerColor(theme.controlBorder);
    if (d <= 0 || color.alpha() <= 0)
        return;
    const int cw = geo.cellWidth();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipPath(clip);
    p.setPen(QPen(color, d, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.translate(0, -m_scroll);
    const int full = count / m_columns;
    const int rem = count % m_columns;
    const int rows = full + (rem > 0 ? 1 : 0);
    const auto cells = [&](int k) { return k >= 0 && k < full ? m_columns : (k == full ? rem : 0); };
    const int firstRow = std::min(rows, std::max(0, m_scroll / cw));
    const int lastRow = std::min(rows, (m_scroll + height()) / cw + 1);
    for (int k = firstRow; k <= lastRow; ++k) {
        const int len = std::max(cells(k), cells(k - 1));
        if (len >= 1)
            p.drawLine(0, k * cw, len * cw, k * cw);
    }
    for (int k = firstRow; k < lastRow; ++k) {
        for (int j = 0; j <= cells(k); ++j)
            p.drawLine(j * cw, k * cw, j * cw, (k + 1) * cw);
    }
    p.restore();
}

// One cell: its highlight, its icon (faded and badged when its target is missing) and its name.
void IconGrid::paintCell(QPainter& p, const CellPaint& c, int position, const QRect& r, const Item& item, bool* lacking)
{
    paintCellHighlight(p, c.theme, position, r, c.fixed ? 0 : 10);
    const bool invalid = m_invalidPaths.contains(item.path);
    const QPixmap* icon = cellIcon(item, c.dpr, lacking);
    const int iconTop = cellIconTop(r, c.fixed, c.metrics.height());
    if (icon)
        paintCellIcon(p, *icon, position, r, iconTop, invalid);
    if (invalid)
        paintMissingTargetBadge(p, r, iconTop, m_iconSize);
    if (m_showNames)
        paintCellLabel(p, c, r, iconTop + m_iconSize + 6, item, invalid);
}

// The hover fill (the chosen colour at the chosen opacity, else the theme's) and the keyboard cursor's fill and
// outline; the cursor's fill wins over the hover's.
void IconGrid::paintCellHighlight(QPainter& p, const Theme& theme, int position, const QRect& r, double radius) const
{
    QColor fill(Qt::transparent);
    if (position == m_hoverIndex)
        fill = m_hover.fill(theme.itemHover);
    if (position == m_keyCursor)
        fill = theme.itemHover;
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);
    }
    if (position == m_keyCursor) {
        p.setPen(QPen(theme.accent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
}

// The scaled copy of an item's icon: its custom icon once read, else the icon of its path; null when there is
// none yet. Sets *lacking when the icon is still to come (a custom icon being read, a path not asked for yet).
const QPixmap* IconGrid::cellIcon(const Item& item, double dpr, bool* lacking)
{
    const QPixmap* source = nullptr;
    QString key;
    if (!item.customIcon.isEmpty()) {
        source = m_custom.find(item.customIcon);
        if (source)
            key = QStringLiteral("c:") + item.customIcon;
        else
            *lacking = *lacking || m_custom.wants(item.customIcon);
    }
    if (!source && m_iconCacheHolder) {
        const auto it = m_iconCacheHolder->constFind(item.path);
        if (it != m_iconCacheHolder->cend() && !it->isNull()) {
            source = &*it;
            key = item.path;
        } else if (it == m_iconCacheHolder->cend()) {
            *lacking = *lacking || !m_noIcon.contains(item.path);
        }
    }
    return source ? m_display.copy(key, *source, m_iconSize, dpr) : nullptr;
}

// The top of a cell's icon square: 8 px down in the automatic layout; with a fixed column count, icon and label
// are centred in the cell as one block (4 px down when the cell is too short for that).
int IconGrid::cellIconTop(const QRect& r, bool fixed, int labelHeight) const
{
    if (!fixed)
        return r.top() + 8;
    const int block = m_iconSize + (m_showNames ? labelHeight + 6 : 0);
    const int free = r.height() - block;
    return r.top() + (free >= 10 ? free / 2 : 4);
}

// The icon centred in its square (a shorter one also vertically), faded when its target is missing and grown
// by up to 18 % while the hover animation runs on its cell.
void IconGrid::paintCellIcon(QPainter& p, const QPixmap& icon, int position, const QRect& r, int iconTop,
                             bool invalid) const
{
    double q = icon.devicePixelRatio();
    if (q <= 0)
        q = 1;
    const int lw = int(std::lround(icon.width() / q));
    const int lh = int(std::lround(icon.height() / q));
    const int x = r.left() + (r.width() - lw) / 2;
    const int y = m_iconSize - lh >= 2 ? iconTop + (m_iconSize - lh) / 2 : iconTop;
    if (invalid)
        p.setOpacity(0.42);
    const double level = m_hover.growth(position);
    if (level > 0.001) {
        const double z = 1 + 0.18 * level;
        const QPointF centre(x + lw / 2.0, y + lh / 2.0);
        const QSizeF size(lw * z, lh * z);
        p.drawPixmap(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), icon, QRectF(icon.rect()));
    } else {
        p.drawPixmap(x, y, icon);
    }
    if (invalid)
        p.setOpacity(1.0);
}

// The item's name below its icon: one centred line with a fixed column count, else up to two lines.
void IconGrid::paintCellLabel(QPainter& p, const CellPaint& c, const QRect& r, int labelTop, const Item& item,
                              bool invalid)
{
    const QFontMetrics& fm = c.metrics;
    const int f = fm.height();
    QColor textColor = c.theme.itemText;
    if (invalid)
        textColor.setAlpha(150);
    p.setPen(textColor);
    p.setBrush(Qt::NoBrush);
    const QString text = Lang::tr(item.name);
    const int avail = r.width() - 8;
    if (c.fixed) {
        p.drawText(QRect(r.left() + 4, labelTop, r.width() - 8, f), Qt::AlignCenter,
                   m_labels.fixedLabel(fm, text, avail));
        return;
    }
    const GridLabel& label = m_labels.autoLabel(fm, text, avail);
    if (!label.twoLines) {
        p.drawText(QRect(r.left() + 4, labelTop, r.width() - 8, 2 * f + 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label.line1);
    } else {
        p.drawText(QRect(r.left() + 4, labelTop, r.width() - 8, f), Qt::AlignHCenter | Qt::AlignTop, label.line1);
        p.drawText(QRect(r.left() + 4, labelTop + f, r.width() - 8, f), Qt::AlignHCenter | Qt::AlignTop, label.line2);
    }
}

// Where a dragged item would land: a bar at the left edge of the cell at the drop index, or at the right edge
// of the last cell.
void IconGrid::paintDropMarker(QPainter& p, const Theme& theme, const GridGeometry& geo, int count) const
{
    if (m_dropIndex < 0 || count <= 0)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(theme.accent);
    if (m_dropIndex < count) {
        const QRect r = geo.cellRect(m_dropIndex);
        p.drawRect(QRect(QPoint(r.left() - 2, r.top() + 4), QPoint(r.left(), r.bottom() - 4)));
    } else {
        const QRect r = geo.cellRect(count - 1);
        p.drawRect(QRect(QPoint(r.right() - 1, r.top() + 4), QPoint(r.right() + 1, r.bottom() - 4)));
    }
}

// ---- hover animations ----

void IconGrid::updateHover(const QPoint& pos)
{
    const int hit = hitTest(pos);
    if (hit == m_hoverIndex)
        return;
    const int old = m_hoverIndex;
    m_hoverIndex = hit;
    if (m_hover.grows()) {
        m_hover.moveTo(old, hit);
        update();
        return;
    }
    for (const int cell : {old, hit}) {
        if (cell >= 0)
            update(cellRect(cell).translated(0, -m_scroll).adjusted(-2, -2, 2, 2));
    }
}

// ---- custom icons, missing icons and cache invalidation ----

void IconGrid::refreshIcons()
{
    if (!hasUsableGroup())
        return;
    const int g = *m_currentIndex;
    const QList<Item>& items = m_groups->at(g).items;
    const int n = int(items.size());
    quint64 h = kFnvOffset;
    for (const Item& item : items) {
        if (!item.customIcon.isEmpty())
            h = (h ^ quint64(qHash(QStringView(item.customIcon), 0))) * kFnvPrime;
    }
    if (g == m_refreshGroup && n == m_refreshCount && h == m_refreshHash && m_custom.pendingCount() == 0)
        return;
    m_refreshGroup = g;
    m_refreshCount = n;
    m_refreshHash = h;
    int started = 0;
    for (const Item& item : items) {
        if (!m_custom.wants(item.customIcon))
            continue;
        if (started >= kMaxLoadsPerRefresh)
            break;
        m_custom.preload(item.customIcon);
        ++started;
    }
}

void IconGrid::scheduleIconCheck()
{
    if (m_iconCheckQueued)
        return;
    m_iconCheckQueued = true;
    QMetaObject::invokeMethod(this, &IconGrid::ensureVisibleIcons, Qt::QueuedConnection);
}

void IconGrid::ensureVisibleIcons()
{
    m_iconCheckQueued = false;
    if (!hasUsableGroup())
        return;
    ensureVisibleList();
    const QList<Item>& items = m_groups->at(*m_currentIndex).items;
    IconCacheMap* shared = iconcache::iconCache();
    if (m_iconCacheHolder == shared) {
        // Every icon of the group on show stays in the memory cache, however many items the layout holds.
        QSet<QString> paths;
        paths.reserve(items.size());
        for (const Item& item : items)
            paths.insert(item.path);
        iconcache::pinIconPaths(paths);
    }
    if (!m_iconCacheHolder)
        return;
    const GridGeometry geo = cellGeometry();
    const int count = int(m_visible.size());
    const int last = geo.lastDrawn(m_scroll, count);
    for (int pos = geo.firstDrawn(m_scroll); pos < last; ++pos) {
        const Item* item = itemAtPosition(pos);
        if (!item)
            break;
        m_custom.preload(item->customIcon);
        if ((m_iconCacheHolder->contains(item->path) && !iconcache::iconHeldAtOtherSize(item->path)) ||
            m_noIcon.contains(item->path))
            continue;
        QPointer<IconGrid> self(this);
        iconloader::requestMissingIcon(item->path, this, [self](const QString& path, bool found) {
            if (!self)
                return;
            if (!found)
                self->m_noIcon.insert(path);
            self->m_display.drop(path);
            self->update();
        });
    }
}

void IconGrid::noteDrawnIconSide()
{
    // The memory cache holds icons at the size they are drawn; the ones it now holds at another size are
    // asked for again (from their snapshots), and shown as they are meanwhile.
    if (m_iconCacheHolder == iconcache::iconCache() &&
        iconcache::setDrawnIconSide(int(std::lround(m_iconSize * devicePixelRatioF())))) {
        m_display.clear();
        scheduleIconCheck();
    }
}

void IconGrid::invalidateIcon(const QString& path)
{
    if (path.isEmpty())
        return;
    m_custom.invalidate(path);
    m_noIcon.remove(path);
    m_display.drop(QStringLiteral("c:") + path);
}

void IconGrid::forgetCustomIcon(const QString& path)
{
    m_display.drop(path);
}

void IconGrid::repaintIconsOf(const QStringList& paths)
{
    if (paths.isEmpty() || !hasUsableGroup())
        return;
    ensureVisibleList();
    const GridGeometry geo = cellGeometry();
    const int last = geo.lastDrawn(m_scroll, int(m_visible.size()));
    const QSet<QString> arrived(paths.cbegin(), paths.cend());
    QRegion dirty;
    for (int pos = geo.firstDrawn(m_scroll); pos < last; ++pos) {
        const Item* item = itemAtPosition(pos);
        if (!item)
            break;
        if (!arrived.contains(item->path))
            continue;
        if (m_hover.growth(pos) > 0.001) {
            update(); // a grown icon reaches past its cell
            return;
        }
        dirty += geo.cellRect(pos).translated(0, -m_scroll).adjusted(-2, -2, 2, 2);
    }
    if (!dirty.isEmpty())
        update(dirty);
}

void IconGrid::clearCaches()
{
    m_display.reset();
    m_custom.clear();
    m_noIcon.clear();
    m_refreshGroup = -1;
    m_refreshCount = -1;
    m_refreshHash = 0;
    m_labels.clear();
}
