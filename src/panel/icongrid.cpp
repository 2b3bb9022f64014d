#include "panel/icongrid.h"

#include "icons/iconloader.h"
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
        GridPainter::paintEmptyHint(p, theme, font(), rect());
        return;
    }

    const int count = int(m_visible.size());
    const GridGeometry geo = cellGeometry();
    if (m_columns > 0 && count > 0)
        GridPainter::paintDividers(p, theme, background, geo, count, m_scroll);

    const QFontMetrics fm(labelFont());
    p.setFont(labelFont());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setClipPath(background);
    p.translate(0, -m_scroll);
    const GridPainter::CellPaint cell{theme, fm, geo, devicePixelRatioF(), m_columns > 0};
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

    GridPainter::paintDropMarker(p, theme, geo, count, m_dropIndex);
}

// One cell: what it shows (its icon, the hover, the keyboard cursor, a missing target), for the painter.
void IconGrid::paintCell(QPainter& p, const GridPainter::CellPaint& c, int position, const QRect& r, const Item& item,
                         bool* lacking)
{
    GridPainter::CellLook look;
    look.icon = cellIcon(item, c.dpr, lacking);
    look.hoverFill = position == m_hoverIndex ? m_hover.fill(c.theme.itemHover) : QColor(Qt::transparent);
    look.cursor = position == m_keyCursor;
    look.growth = m_hover.growth(position);
    look.invalid = m_invalidPaths.contains(item.path);
    m_painter.paintCell(p, c, r, item, look);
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

// ---- hover ----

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
    m_painter.clearLabels();
}
