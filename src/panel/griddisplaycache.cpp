#include "panel/griddisplaycache.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinDisplayCache = 64;

} // namespace

bool GridDisplayCache::dropOtherScale(int iconSize, double dpr)
{
    if (iconSize == m_iconSize && qFuzzyCompare(dpr, m_dpr))
        return false;
    m_entries.clear();
    m_iconSize = iconSize;
    m_dpr = dpr;
    return true;
}

const QPixmap* GridDisplayCache::copy(const QString& key, const QPixmap& source, int iconSize, double dpr)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        const int s = std::max(1, int(std::lround(iconSize * dpr)));
        QPixmap scaled = source.scaled(s, s, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        ++m_scales;
        it = m_entries.insert(key, Entry{scaled, 0});
    }
    it->lastUse = m_paintStamp;
    return &it->pixmap;
}

// The cache holds at least every icon of the last paint, so a large window never rescales on a repaint; beyond
// that the least recently drawn copies go first.
void GridDisplayCache::trim(int drawnCells)
{
    const qsizetype capacity = std::max(kMinDisplayCache, drawnCells);
    if (m_entries.size() <= capacity)
        return;
    QList<QPair<quint64, QString>> byAge;
    byAge.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        byAge.append({it->lastUse, it.key()});
    std::sort(byAge.begin(), byAge.end());
    for (qsizetype k = 0; k < byAge.size() - capacity; ++k)
        m_entries.remove(byAge.at(k).second);
}

void GridDisplayCache::reset()
{
    m_entries.clear();
    m_iconSize = -1;
    m_dpr = 1.0;
}
