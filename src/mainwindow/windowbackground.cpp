/*
 * Loads the window's background from a path and keeps cover-scaled copies of it for painting. The
 * background is one of three kinds: a still picture decoded up to the screen's device size, a GIF
 * played by a movie decoded at the window's device size, or a video whose frames a precise timer
 * pulls through the frame feed. apply() drops every cache and stops every player before it picks a
 * kind by file type. paintPicture() and paintLogo() only draw caches; when a cache no longer fits
 * the size or ratio, they schedule a rebuild through refreshScaled(). A ratio change drops the
 * caches in noteRatio() and, after a debounce, asks the window through ratioRefreshDue to apply
 * everything again.
 */
#include "mainwindow/windowbackground.h"

#include "mainwindow/videobackground.h"
#include "mainwindow/windowappearance.h"
#include "platform/fsentry.h"
#include "ui/background.h"
#include "ui/namedtimer.h"
#include "ui/userpicture.h"

#include <QDebug>
#include <QMovie>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool sameRatio(qreal a, qreal b)
{
    // Relative tolerance with a floor of 1e-12, so 1.25 and 1.25 + 1e-13 count as equal. The cache
    // ratios start at 0, so the first compare with a real ratio such as 1.0 differs (1 > 1e-12)
    // and forces a build.
    return std::abs(a - b) <= 1e-12 * std::max({1.0, std::abs(a), std::abs(b)});
}

// The user's logo: drawn at 24 px and in the window's and tray's icons up to 256 px.
userpicture::Request logoRequest()
{
    userpicture::Request request;
    request.bound = QSize(256, 256);
    return request;
}

} // namespace

// Starting from the host's current ratio, a first noteRatio() with that same ratio reports no
// change and keeps the caches.
WindowBackground::WindowBackground(QWidget* host) : QObject(host), m_host(host), m_lastRatio(host->devicePixelRatioF())
{
}

WindowBackground::~WindowBackground() = default;

QSize WindowBackground::deviceSize() const
{
    const qreal ratio = m_host->devicePixelRatioF();
    // Each side is rounded on its own: 801 x 600 at ratio 1.25 gives 1001 x 750.
    return QSize(int(std::lround(m_host->width() * ratio)), int(std::lround(m_host->height() * ratio)));
}

void WindowBackground::readBuiltInLogo(const QString& path)
{
    // Set before the read starts, so a paint that calls takeBuiltInLogo() during the read waits on
    // the future instead of skipping the logo. If the paint took it first, the finish callback
    // finds nothing pending and emits no second repaint.
    m_logoPending = true;
    m_logoRead = ktr::runInBackground(
        this, [path] { return QImage(path); },
        [this](const QImage&) {
            if (takeBuiltInLogo())
                emit repaintNeeded();
        });
}

bool WindowBackground::takeBuiltInLogo()
{
    // The exchange both tests and clears the flag, so each read is taken exactly once; result()
    // blocks until the worker has finished.
    if (!std::exchange(m_logoPending, false))
        return false;
    m_logo = QPixmap::fromImage(m_logoRead.result());
    m_logoRead = {};
    refreshScaled();
    emit builtInLogoTaken(m_logo);
    return true;
}

bool WindowBackground::setCustomLogo(const QString& path)
{
    // The same path returns false, so the caller signals a changed icon only when the path really
    // changed.
    if (path == m_customLogoPath)
        return false;
    m_customLogoPath = path;
    m_customLogo = QPixmap();
    // An empty path, or a picture that fails to decode, leaves the custom logo null, so logo()
    // falls back to the built-in one. The path is still recorded, so a failed picture is not read
    // again until the path changes.
    if (!path.isEmpty()) {
        QString why;
        const userpicture::Result logo = userpicture::read(path, logoRequest(), &why);
        if (logo.outcome == userpicture::Outcome::Decoded)
            m_customLogo = QPixmap::fromImage(logo.image);
        else
            qWarning().noquote() << "[appearance] logo not shown:" << path << why;
    }
    // Dropped so that the next refreshScaled() rebuilds the 24 px logo from whatever logo() now
    // returns.
    m_scaledLogo = QPixmap();
    return true;
}

void WindowBackground::forgetPath()
{
    m_path.clear();
    // The ratio debounce calls this before ratioRefreshDue, so the apply that follows reloads the
    // picture for the new ratio.
    m_path.append(QChar(0)); // no path equals this, so the background is loaded again
}

void WindowBackground::apply(const QString& path)
{
    // Repeated applyAppearance() calls with an unchanged path keep the caches, the movie and the
    // video running.
    if (path == m_path)
        return;
    m_path = path;

    m_still = QPixmap();
    m_scaled = QPixmap();
    if (m_movie) {
        // Disconnected before stopping, so the frameChanged handler cannot refill the caches from
        // a movie that is going away.
        m_movie->disconnect(this);
        m_movie->stop();
        m_movie->deleteLater();
        m_movie = nullptr;
    }
    m_movieCache = QPixmap();
    m_videoFrame = QPixmap();
    m_videoPlaying = false;
    m_videoFeed.restart();
    if (m_videoTimer)
        m_videoTimer->stop();
    if (m_video)
        m_video->stop();

    // A failed video stays remembered only while that same path is applied again. On that repeat
    // the path skips the video branch and falls through to the still-picture read instead of
    // starting the video again.
    if (path != m_failedVideoPath)
        m_failedVideoPath.clear();
    if (path.isEmpty())
        return;
    // Opening a FIFO or a device here would stall the window (and start-up) until someone writes to it.
    if (!ktr::platform::isRegularFile(path)) {
        qWarning().noquote() << "[appearance] background is not a regular file, ignored:" << path;
        return;
    }

    // The player and its poll timer are made once and reused for later videos. The target size is
    // set before start() so that decoding happens at the window's device size. m_videoPlaying
    // turns true before any frame arrives; until then paintPicture() draws no picture.
    if (VideoBackground::isVideoFile(path) && path != m_failedVideoPath) {
        if (!m_video) {
            m_video = new VideoBackground(this);
            m_videoTimer =
                ktr::makeNamedTimer(this, "videoFrameTimer", VideoFrameFeed::kPollIntervalMs, false, Qt::PreciseTimer);
            connect(m_videoTimer, &QTimer::timeout, this, [this] { pullVideoFrame(); });
        }
        m_video->setTargetSize(deviceSize());
        m_videoFeed.restart();
        m_video->start(path);
        m_videoPlaying = true;
        m_videoTimer->start();
        return;
    }
    // A GIF is recognised only by its extension, in any case.
    if (path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) {
        startGif(path);
        return;
    }

    QScreen* s = m_host->screen();
    userpicture::Request request;
    // A still is bounded by the whole screen in device pixels (1920 x 1080 at 1.5 gives 2880 x
    // 1620), so resizing the window on that screen needs no new read. Without a screen, the
    // window's own device size is the bound.
    request.bound = s ? QSize(int(std::lround(s->size().width() * s->devicePixelRatio())),
                              int(std::lround(s->size().height() * s->devicePixelRatio())))
                      : deviceSize();
    QString why;
    const userpicture::Result still = userpicture::read(path, request, &why);
    // On failure m_still stays null, so inForce() stays false.
    if (still.outcome != userpicture::Outcome::Decoded) {
        qWarning().noquote() << "[appearance] background not shown:" << path << why;
        return;
    }
    m_still = QPixmap::fromImage(still.image);
}

void WindowBackground::startGif(const QString& path)
{
    // Frames are decoded at no more than the size that covers the window (scaled up when painted), and kept only
    // while all of them fit the animations' budget.
    QString why;
    m_movie = userpicture::makeMovie(path, deviceSize(), this, &why);
    if (!m_movie) {
        qWarning().noquote() << "[appearance] background not shown:" << path << why;
        return;
    }
    // Only the first frame fills m_still, which makes inForce() true and lets paintPicture() take
    // the picture branch. The drawn image is always m_movieCache, rebuilt from the movie's current
    // frame.
    connect(m_movie, &QMovie::frameChanged, this, [this] {
        if (!m_movie)
            return;
        if (m_still.isNull())
            m_still = m_movie->currentPixmap();
        refreshScaled();
        emit repaintNeeded();
    });
    m_movie->start();
}

void WindowBackground::hostResized()
{
    // The video retargets at once. A GIF waits for the single-shot 200 ms debounce, which restarts
    // on every resize, so only the final size counts.
    if (m_videoPlaying && m_video)
        m_video->setTargetSize(deviceSize());
    if (m_movie) {
        if (!m_resizeDebounce) {
            m_resizeDebounce = ktr::makeNamedTimer(this, "resizeDebounce", kDebounceMs, true);
            connect(m_resizeDebounce, &QTimer::timeout, this, [this] { restartGifAtHostSize(); });
        }
        m_resizeDebounce->start();
    }
}

void WindowBackground::restartGifAtHostSize()
{
    // The movie is only rebuilt when the frames it keeps no longer suit the new size. m_path stays
    // unchanged, so a later apply() of the same path still does nothing.
    if (!m_movie || userpicture::keepsFramesFor(m_movie, deviceSize()))
        return;
    // A movie of its own for the new size: the frames it kept were kept at the old one.
    const QString path = m_movie->fileName();
    m_movie->disconnect(this);
    m_movie->stop();
    m_movie->deleteLater();
    m_movie = nullptr;
    m_movieCache = QPixmap();
    startGif(path);
}

void WindowBackground::pullVideoFrame()
{
    if (!m_videoPlaying || !m_video)
        return;
    QImage frame;
    switch (m_videoFeed.poll(*m_video, &frame)) {
    // The frame carries the window's ratio, so it is drawn at logical size without further
    // scaling. On Nothing, the last frame stays on screen.
    case VideoFrameFeed::Poll::NewFrame:
        m_videoFrame = QPixmap::fromImage(frame);
        m_videoFrame.setDevicePixelRatio(m_host->devicePixelRatioF());
        emit repaintNeeded();
        break;
    case VideoFrameFeed::Poll::Failed:
        failVideo();
        break;
    case VideoFrameFeed::Poll::Nothing:
        break;
    }
}

void WindowBackground::failVideo()
{
    // Recording the path makes apply() skip the video branch when this same path comes again.
    m_failedVideoPath = m_path;
    m_videoPlaying = false;
    m_videoFrame = QPixmap();
    if (m_video)
        m_video->stop();
    if (m_videoTimer)
        m_videoTimer->stop();
    qWarning().noquote() << "[background] video gave no frame:" << m_failedVideoPath;
    emit videoFailed();
}

// Only the scaled copies and the video frame are dropped; the decoded still and the logo sources
// stay, so the rebuild needs no new read.
bool WindowBackground::noteRatio(qreal ratio)
{
    if (sameRatio(ratio, m_lastRatio))
        return false;
    m_lastRatio = ratio;
    m_scaled = QPixmap();
    m_movieCache = QPixmap();
    m_scaledLogo = QPixmap();
    m_videoFrame = QPixmap();
    return true;
}

void WindowBackground::scheduleRatioRefresh()
{
    // The busy flag keeps a noteRatio() triggered while the ratioRefreshDue handler runs from
    // scheduling yet another refresh. Each call restarts the 200 ms single-shot timer, so a burst
    // of ratio changes ends in one refresh.
    if (m_ratioRefreshBusy)
        return;
    if (!m_ratioDebounce) {
        m_ratioDebounce = ktr::makeNamedTimer(this, "ratioDebounce", kDebounceMs, true);
        connect(m_ratioDebounce, &QTimer::timeout, this, [this] {
            m_ratioRefreshBusy = true;
            forgetPath();
            emit ratioRefreshDue();
            m_ratioRefreshBusy = false;
        });
    }
    m_ratioDebounce->start();
}

void WindowBackground::stop()
{
    // Stops whichever of the four timers have been created; the ones never made are null and are
    // skipped.
    for (QTimer* t : {m_videoTimer, m_resizeDebounce, m_ratioDebounce, m_scaledRefreshTimer}) {
        if (t)
            t->stop();
    }
}

bool WindowBackground::refreshScaled()
{
    const qreal ratio = m_host->devicePixelRatioF();
    const QSize target = deviceSize();
    bool rebuilt = false;
    // When a movie is set, m_still holds only its first frame, so the movie's current frame is
    // scaled instead. The GIF cache is keyed on frame number, device size and ratio.
    if (m_movie) {
        const int frame = m_movie->currentFrameNumber();
        if (frame != m_movieCacheFrame || target != m_movieCacheSize || !sameRatio(ratio, m_movieCacheRatio) ||
            m_movieCache.isNull()) {
            const QPixmap current = m_movie->currentPixmap();
            // An empty target, as with a zero-sized window, builds nothing and leaves the old
            // cache in place; refreshScaled() then reports no rebuild.
            if (!current.isNull() && !target.isEmpty()) {
                m_movieCache = current.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                m_movieCache.setDevicePixelRatio(ratio);
                m_movieCacheFrame = frame;
                m_movieCacheSize = target;
                m_movieCacheRatio = ratio;
                rebuilt = true;
            }
        }
    } else if (!m_still.isNull()) {
        if (target != m_scaledSize || !sameRatio(ratio, m_scaledRatio) || m_scaled.isNull()) {
            if (!target.isEmpty()) {
                m_scaled = m_still.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                m_scaled.setDevicePixelRatio(ratio);
                m_scaledSize = target;
                m_scaledRatio = ratio;
                rebuilt = true;
            }
        }
    }
    if (m_showLogo && (m_scaledLogo.isNull() || !sameRatio(ratio, m_scaledLogoRatio))) {
        const QPixmap& source = logo();
        if (!source.isNull()) {
            // At ratio 1.25 the side is 30 device pixels, tagged 1.25 so it paints as 24 logical
            // pixels; the minimum of 1 keeps tiny ratios from producing an empty pixmap.
            const int side = std::max(1, int(std::lround(24 * ratio)));
            m_scaledLogo = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_scaledLogo.setDevicePixelRatio(ratio);
            m_scaledLogoRatio = ratio;
            rebuilt = true;
        }
    }
    return rebuilt;
}

void WindowBackground::scheduleScaledRefresh()
{
    if (!m_scaledRefreshTimer) {
        m_scaledRefreshTimer = ktr::makeNamedTimer(this, "scaledRefreshTimer", 16, true, Qt::PreciseTimer);
        connect(m_scaledRefreshTimer, &QTimer::timeout, this, [this] {
            if (refreshScaled()) {
                m_scaledRefreshRetries = 0;
                m_scaledRefreshTimer->setInterval(16);
                emit repaintNeeded();
                return;
            }
            // After a failed rebuild the timer retries twice at 200 ms and then stops. The counter
            // is reset only by a success, so until a rebuild works, later schedules keep the 200
            // ms interval and run once each.
            if (++m_scaledRefreshRetries <= 2)
                m_scaledRefreshTimer->start(kDebounceMs);
        });
    }
    // Many paints in a row collapse into one pending refresh.
    if (m_scaledRefreshTimer->isActive())
        return;
    if (m_scaledRefreshRetries == 0)
        m_scaledRefreshTimer->setInterval(16);
    m_scaledRefreshTimer->start();
}

void WindowBackground::paintPicture(QPainter& p)
{
    const qreal ratio = m_host->devicePixelRatioF();
    // The opacity never drops below 1 %: a setting of 0 paints at 0.01.
    p.setOpacity(std::max(m_opacity, 1) / 100.0);
    if (m_videoPlaying && !m_videoFrame.isNull()) {
        // The video frame is already decoded at the window's device size, so it is drawn at the
        // origin without a source rectangle.
        p.drawPixmap(QPointF(0, 0), m_videoFrame);
    } else if (!m_still.isNull()) {
        const QPixmap* cache = nullptr;
        if (m_movie) {
            if (m_movie->currentFrameNumber() != m_movieCacheFrame || m_movieCacheSize != deviceSize() ||
                !sameRatio(ratio, m_movieCacheRatio) || m_movieCache.isNull())
                scheduleScaledRefresh();
            cache = &m_movieCache;
        } else {
            if (m_scaledSize != deviceSize() || !sameRatio(ratio, m_scaledRatio) || m_scaled.isNull())
                scheduleScaledRefresh();
            cache = &m_scaled;
        }
        // A stale cache is still drawn while its rebuild is pending. coverSourceRect() crops the
        // centred part of it that covers the window.
        if (!cache->isNull()) {
            const QRectF source =
                WindowAppearance::coverSourceRect(cache->size(), cache->devicePixelRatio(), m_host->size());
            p.drawPixmap(QRectF(0, 0, m_host->width(), m_host->height()), *cache, source);
        }
    }
    // Reset so the window's colour layers painted after this one are fully opaque.
    p.setOpacity(1.0);
}

void WindowBackground::paintLogo(QPainter& p)
{
    if (!m_showLogo)
        return;
    if (m_scaledLogo.isNull() || !sameRatio(m_host->devicePixelRatioF(), m_scaledLogoRatio))
        scheduleScaledRefresh();
    if (m_scaledLogo.isNull())
        return;
    const QSizeF logical = m_scaledLogo.deviceIndependentSize();
    const QRectF box(8, 2, 24, 24);
    // The logo is centred in the 24 px square at (8, 2): a logo of 24 x 12 logical pixels lands at
    // x 8 and y 8.
    p.drawPixmap(QRectF(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2,
                        logical.width(), logical.height()),
                 m_scaledLogo, QRectF(m_scaledLogo.rect()));
}
