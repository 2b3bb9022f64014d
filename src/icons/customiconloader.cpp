/*
 * Reads custom icon pictures on a background thread and keeps up to 256 of them as pixmaps, by
 * path. preload starts a read bounded to 192 px a side; onRead discards results that clear or
 * invalidate made stale, remembers failures so they are not retried, and stores successes before
 * emitting loaded. A global generation and a per-path token, captured when a read starts, tell
 * stale results apart.
 */
#include "icons/customiconloader.h"

#include "ui/background.h"
#include "ui/userpicture.h"

#include <QDebug>

namespace {

constexpr int kMaxCustomIcons = 256;
constexpr int kMaxCustomSide = 192;

} // namespace

CustomIconLoader::CustomIconLoader(QObject* parent) : QObject(parent)
{
}

const QPixmap* CustomIconLoader::find(const QString& path) const
{
    const auto it = m_icons.constFind(path);
    // The pointer points into m_icons, so it is valid only until the next store, invalidate or
    // clear.
    return it != m_icons.cend() && !it->isNull() ? &*it : nullptr;
}

bool CustomIconLoader::wants(const QString& path) const
{
    return !path.isEmpty() && !m_icons.contains(path) && !m_pending.contains(path) && !m_failed.contains(path);
}

bool CustomIconLoader::preload(const QString& path)
{
    if (!wants(path))
        return false;
    const qint64 gen = m_generation;
    // Captured so that invalidate, which bumps this token, makes this read's result be ignored.
    const qint64 tok = m_tokens.value(path, 0);
    m_pending.insert(path, tok);
    ktr::runInBackground(
        this, [path] { return readImage(path); },
        [this, path, gen, tok](const QImage& image) { onRead(path, image, gen, tok); });
    return true;
}

QImage CustomIconLoader::readImage(const QString& path)
{
    userpicture::Request request;
    request.bound = QSize(kMaxCustomSide, kMaxCustomSide);
    request.autoTransform = false;
    QString why;
    const userpicture::Result read = userpicture::read(path, request, &why);
    if (read.outcome != userpicture::Outcome::Decoded)
        qWarning().noquote() << "[icons] custom icon not shown:" << path << why;
    return read.image;
}

void CustomIconLoader::onRead(const QString& path, const QImage& image, qint64 gen, qint64 tok)
{
    const auto it = m_pending.constFind(path);
    // After invalidate and a second preload of the path, the pending entry belongs to the newer
    // read with a higher token, so it must stay.
    if (it != m_pending.cend() && *it == tok)
        m_pending.erase(it);
    if (m_generation != gen || m_tokens.value(path, 0) != tok)
        return;
    if (image.isNull()) {
        m_failed.insert(path);
        return;
    }
    store(path, QPixmap::fromImage(image));
    emit loaded(path);
}

void CustomIconLoader::store(const QString& path, const QPixmap& pixmap)
{
    if (!m_icons.contains(path)) {
        m_order.append(path);
        // Evicts oldest-inserted first; replacing a held path keeps its place in m_order.
        while (m_order.size() > kMaxCustomIcons)
            m_icons.remove(m_order.takeFirst());
    }
    QPixmap copy = pixmap;
    copy.setDevicePixelRatio(1.0);
    m_icons.insert(path, copy);
}

void CustomIconLoader::invalidate(const QString& path)
{
    if (path.isEmpty())
        return;
    // Bumped rather than removed, so reads still in flight compare unequal.
    m_tokens[path] = m_tokens.value(path, 0) + 1;
    m_icons.remove(path);
    m_order.removeAll(path);
    m_failed.remove(path);
    m_pending.remove(path);
}

void CustomIconLoader::clear()
{
    m_icons.clear();
    m_order.clear();
    m_failed.clear();
    m_pending.clear();
    m_tokens.clear();
    ++m_generation;
}
