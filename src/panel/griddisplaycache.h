#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

// The icons as painted: copies scaled to the icon size and pixel ratio, by item path or "c:" + custom icon
// path, evicted least recently drawn. A change of size or ratio drops them all.
class GridDisplayCache
{
public:
    // Opens a paint: copies used from here on count as drawn by it.
    void beginPaint() { ++m_paintStamp; }
    // Drops every copy made for another size or ratio; true when it did.
    bool dropOtherScale(int iconSize, double dpr);
    // The copy of source for key, scaled now when there is none.
    const QPixmap* copy(const QString& key, const QPixmap& source, int iconSize, double dpr);
    // Keeps at least the copies of the last paint's drawnCells cells.
    void trim(int drawnCells);
    void drop(const QString& key) { m_entries.remove(key); }
    // Drops the copies, keeping the scale they were made for.
    void clear() { m_entries.clear(); }
    // Drops the copies and forgets their scale.
    void reset();

    bool contains(const QString& key) const { return m_entries.contains(key); }
    // How many icons have been scaled since the cache was made (a warm cache scales none).
    quint64 scaleCount() const { return m_scales; }

private:
    struct Entry
    {
        QPixmap pixmap;
        quint64 lastUse = 0;
    };

    QHash<QString, Entry> m_entries;
    quint64 m_paintStamp = 0;
    quint64 m_scales = 0;
    int m_iconSize = -1;
    double m_dpr = 1.0;
};
