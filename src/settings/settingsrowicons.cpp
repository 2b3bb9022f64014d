/*
 * Gathers each distinct path that has no custom image, asks the icon loader only for those the
 * icon cache lacks and that are not already requested, then caches each image that arrives and
 * schedules a single repaint for a burst of arrivals.
 */
#include "settings/settingsrowicons.h"

#include "icons/iconcache.h"
#include "icons/iconloader.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

void SettingsRowIcons::prime(const QList<std::pair<QString, QString>>& rows)
{
    QStringList paths;
    QSet<QString> seen;
    for (const auto& [path, custom] : rows) {
        if (!path.isEmpty() && custom.isEmpty() && !seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    const IconCacheMap* cache = iconcache::iconCache();
    for (const QString& path : paths) {
        // An icon the cache holds, or one already on its way, is not asked twice.
        if ((cache && cache->contains(path)) || m_inFlight.contains(path))
            continue;
        m_inFlight.insert(path);
        iconloader::loadIconAsync(path, m_view, [this](const QString& p, const QImage& image) { arrived(p, image); });
    }
}

void SettingsRowIcons::arrived(const QString& path, const QImage& image)
{
    m_inFlight.remove(path);
    // A null image is not cached, so the next prime asks for that path again.
    if (!image.isNull())
        iconcache::cacheIconImage(path, image);
    // While a repaint is scheduled, later arrivals only cache their image; the flag clears when
    // the 40 ms timer fires.
    if (m_repaintPending)
        return;
    m_repaintPending = true;
    QTimer::singleShot(40, m_view, [this] {
        m_repaintPending = false;
        m_view->update();
    });
}
