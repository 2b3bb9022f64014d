/*
 * Draws a lock screen that covers the whole panel window, including its title bar. The background
 * is drifting glows, or a picture, GIF or video cut to fill the window, with the logo and title
 * above it. A click or Enter opens input mode with a password field. The entry is checked on a
 * pool thread against m_verifier, or otherwise by the checkPassword callback. A match starts a 33
 * ms animation that darkens and hides the screen, then calls onUnlockFinished. While visible, an
 * application-wide event filter swallows keys, shortcuts, the wheel and drops aimed at any other
 * widget of the same window.
 */
#include "lock/uilockoverlay.h"

#include "lock/passwordhash.h"
#include "platform/fsentry.h"

#include "ui/background.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/servicehost.h"
#include "ui/theme.h"
#include "ui/userpicture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// This is a process-wide factory set through setVideoFactory. While it is empty, GIFs go to a
// QMovie and other files are read as still pictures.
UiLockOverlay::VideoFactory& videoFactory()
{
    static UiLockOverlay::VideoFactory factory;
    return factory;
}

const QImage& logoImage()
{
    // Loaded once per process. If the resource is missing, the image is null and paintLogo draws
    // only the glow.
    static const QImage logo(QStringLiteral(":/res/resources/logo.png"));
    return logo;
}

QImage makeGlow(QColor colour, int alpha)
{
    // A 256×256 radial gradient: full alpha at the centre, a third of it at 0.55 of the radius,
    // and none at the edge. For example, alpha 104 gives 34 at the middle stop.
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(128, 128), 128);
    colour.setAlpha(alpha);
    g.setColorAt(0, colour);
    colour.setAlpha(alpha / 3);
    g.setColorAt(0.55, colour);
    colour.setAlpha(0);
    g.setColorAt(1, colour);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(0, 0, 256, 256));
    return img;
}

// The two background glows of a theme, made once per process.
const QImage& glow(bool dark, int which)
{
    static const QImage lightA = makeGlow(QColor(91, 141, 240), 104);
    static const QImage lightB = makeGlow(QColor(134, 186, 255), 92);
    static const QImage darkA = makeGlow(QColor(44, 95, 190), 138);
    static const QImage darkB = makeGlow(QColor(74, 138, 230), 112);
    if (dark)
        return which == 0 ? darkA : darkB;
    return which == 0 ? lightA : lightB;
}

QFont overlayFont(double px, int weight = QFont::Normal)
{
    QFont f(theme::uiFontFamily());
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The centred part of a source with the target's aspect ratio.
QRectF coverSource(QSizeF source, QSizeF target)
{
    // An empty source or target returns the whole source, which avoids dividing by zero.
    if (source.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), source);
    // For example, a 1920×1080 source on an 800×800 target: scale = max(0.417, 0.741) = 0.741, so
    // the part is 1080×1080 at x 420, y 0.
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF part(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((source.width() - part.width()) / 2, (source.height() - part.height()) / 2), part);
}

// The content's scale for a window size: with the width in a portrait window, else with the smaller of the
// width's and the height's.
double contentScale(double w, double h)
{
    // For example, a 1000×600 window gives min(1.11, 1.07) = 1.07. A 360×640 portrait window gives
    // 360/420 = 0.86.
    return w < h ? std::clamp(w / 420.0, 0.74, 1.1) : std::clamp(std::min(w / 900.0, h / 560.0), 0.82, 1.3);
}

// "程序被锁定" in a row, with a soft shadow over a picture.
void paintTitle(QPainter& p, bool pictureStyle, const QRectF& row, double v)
{
    QFont titleFont = overlayFont(21 * v);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 3 * v);
    p.setFont(titleFont);
    if (pictureStyle) {
        // The shadow copy is drawn 1.2 px lower first, and the white text goes on top of it.
        p.setPen(QColor(0, 0, 0, 96));
        p.drawText(row.translated(0, 1.2), Qt::AlignCenter, Lang::tr("程序被锁定"));
    }
    p.setPen(pictureStyle ? QColor(255, 255, 255, 246) : theme::currentTheme().itemText);
    p.drawText(row, Qt::AlignCenter, Lang::tr("程序被锁定"));
}

} // namespace

void UiLockOverlay::setVideoFactory(VideoFactory factory)
{
    // The factory is consulted only in setBackgroundPath, so it applies to background paths set
    // after this call.
    videoFactory() = std::move(factory);
}

UiLockOverlay::UiLockOverlay(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Drops are taken here and refused, so none reaches the panel through its parent chain.
    setAcceptDrops(true);
}

UiLockOverlay::~UiLockOverlay()
{
    // The application filter is removed only if showEvent installed it and hideEvent has not
    // already removed it.
    if (m_guarding)
        qApp->removeEventFilter(this);
    if (m_video)
        m_video->stop();
}

QSize UiLockOverlay::devicePixelSize() const
{
    // For example, 800×600 at a ratio of 1.5 gives 1200×900. Each side is at least 1.
    const qreal dpr = devicePixelRatioF();
    return QSize(std::max(1, int(std::lround(width() * dpr))), std::max(1, int(std::lround(height() * dpr))));
}

void UiLockOverlay::setMode(bool removeMode)
{
    // The field is made once, on the first entry into input mode. Its event filter catches Escape,
    // and any edit clears a shown error.
    if (!m_edit) {
        m_edit = new QLineEdit(this);
        m_edit->setObjectName(QStringLiteral("lockOverlayPassword"));
        m_edit->setEchoMode(QLineEdit::Password);
        m_edit->setStyleSheet(
            QStringLiteral("QLineEdit{border:1px solid #D3D8E2;border-radius:10px;padding:4px 14px;background:white;"
                           "color:#39404C;font-size:14px;font-family:'%1';selection-background-color:#4C7DF0;}"
                           "QLineEdit:focus{border:1px solid #4C7DF0;background:#FBFCFF;}")
                .arg(theme::uiFontFamily()));
        m_edit->installEventFilter(this);
        connect(m_edit, &QLineEdit::returnPressed, this, &UiLockOverlay::submitPassword);
        connect(m_edit, &QLineEdit::textChanged, this, [this] {
            if (!m_error.isEmpty()) {
                m_error.clear();
                update();
            }
        });
    }
    m_inputMode = true;
    m_removeMode = removeMode;
    m_error.clear();
    // The fade restarts at 0 on every call, including a switch between unlocking and removing, so
    // the field, button and links fade and slide in again.
    m_fade = 0.0;
    m_edit->clear();
    m_edit->setPlaceholderText(removeMode ? Lang::tr("输入密码以确认移除") : Lang::tr("请输入密码"));
    m_edit->show();
    m_edit->setFocus(Qt::OtherFocusReason);
    updateAnimationTimer();
    update();
}

void UiLockOverlay::leaveInputMode()
{
    // Outside input mode elementAt reports nothing. The rects are emptied as well, and a fade of 1
    // lets updateAnimationTimer stop the timer when nothing else moves.
    m_inputMode = false;
    m_removeMode = false;
    m_error.clear();
    m_shake = 0.0;
    m_mainRect = m_secondaryRect = m_forgotRect = QRectF();
    m_hovered = 0;
    m_fade = 1.0;
    if (m_edit)
        m_edit->hide();
    // Keep the keyboard on the lock screen: the hidden field would otherwise hand focus to the panel.
    setFocus(Qt::OtherFocusReason);
    updateAnimationTimer();
    update();
}

void UiLockOverlay::submitPassword()
{
    // Ignored while unlocking, before the first setMode, or while a check runs. This way a second
    // Return or click cannot start a second job.
    if (m_unlocking || !m_edit || m_checking)
        return;
    if (!m_verifier.isEmpty()) {
        // A stored hash costs up to 100,000 rounds, and so does the current form that replaces an older one:
        // both are made off the GUI thread, so the lock screen stays alive.
        m_checking = true;
        m_edit->setReadOnly(true);
        // The hash is captured, so onHashUpgraded receives the hash that was actually checked even
        // if m_verifier changed meanwhile. This matches the guard in takeUpgradedHash.
        const QString hash = m_verifier;
        ktr::runInBackground(
            this, [hash, password = m_edit->text()] { return passwordhash::checkPassword(hash, password); },
            [this, hash](const PasswordCheck& check) {
                m_checking = false;
                if (m_edit)
                    m_edit->setReadOnly(false);
                if (check.matches && !check.upgradedHash.isEmpty() && onHashUpgraded)
                    onHashUpgraded(hash, check.upgradedHash);
                finishSubmit(check.matches);
            });
        return;
    }
    // Without a verifier, the callback decides. With no callback either, any entry is accepted.
    finishSubmit(!checkPassword || checkPassword(m_edit->text()));
}

void UiLockOverlay::finishSubmit(bool accepted)
{
    // A result that arrives after an unlock has begun, or before the field exists, is dropped.
    if (m_unlocking || !m_edit)
        return;
    if (!accepted) {
        // A wrong password sets the shake to 1, which animationTick decays. The text is selected
        // so that the next keystroke replaces it.
        m_error = Lang::tr("密码错误，请重试");
        m_shake = 1.0;
        m_edit->selectAll();
        m_edit->setFocus(Qt::OtherFocusReason);
        updateAnimationTimer();
        update();
        return;
    }
    // The callbacks run right away, while the darkening has only begun. Remove mode calls
    // onRemovePassword and never onUnlocked.
    m_unlocking = true;
    m_edit->hide();
    setFocus(Qt::OtherFocusReason);
    updateAnimationTimer();
    update();
    if (m_removeMode) {
        if (onRemovePassword)
            onRemovePassword();
    } else if (onUnlocked) {
        onUnlocked();
    }
}

void UiLockOverlay::beginUnlock()
{
    // This starts the same closing animation as an accepted entry, but calls neither onUnlocked
    // nor onRemovePassword.
    m_unlocking = true;
    if (m_edit)
        m_edit->hide();
    updateAnimationTimer();
    update();
}

void UiLockOverlay::animationTick()
{
    // The clock advances 0.033 per tick, roughly seconds, and drives the glow drift and the logo
    // pulse. It restarts at 0 after 1,000,000.
    m_clock += 0.033;
    if (m_clock > 1000000.0)
        m_clock = 0.0;
    if (m_fade < 1.0)
        m_fade = std::min(1.0, m_fade + 0.165);
    if (m_shake > 0.0)
        m_shake = std::max(0.0, m_shake - 0.09166666666666667);
    if (m_unlocking) {
        // At 0.1375 per tick, the progress reaches 1.1 on the 8th tick, about 260 ms. The overlay
        // then hides, resets its state and calls onUnlockFinished.
        m_unlockProgress += 0.1375;
        if (m_unlockProgress >= 1.0) {
            m_fade = 1.0;
            m_unlocking = false;
            m_unlockProgress = 0.0;
            hide();
            updateAnimationTimer();
            if (onUnlockFinished)
                onUnlockFinished();
            return;
        }
    }
    if (m_video) {
        quint64 number = 0;
        QImage frame = m_video->currentFrame(&number);
        // The frame is taken only when it is non-null and its number has changed, so a video
        // slower than 30 fps is not copied again on every tick.
        if (!frame.isNull() && number != m_videoFrameNumber) {
            m_videoFrame = std::move(frame);
            m_videoFrameNumber = number;
        }
    }
    update();
}

void UiLockOverlay::updateAnimationTimer()
{
    // The timer runs only while visible and something moves. That means no background path (the
    // glows drift), a video, input mode, an unlock, or an unfinished fade. With a still picture or
    // a GIF and no input, it stops; a GIF repaints through frameChanged.
    const bool needed =
        isVisible() && (m_backgroundPath.isEmpty() || m_video || m_inputMode || m_unlocking || m_fade < 1.0);
    if (needed) {
        if (!m_animTimer) {
            m_animTimer = new QTimer(this);
            m_animTimer->setObjectName(QStringLiteral("lockOverlayAnimation"));
            // 33 ms is about 30 frames a second.
            m_animTimer->setInterval(33);
            connect(m_animTimer, &QTimer::timeout, this, &UiLockOverlay::animationTick);
        }
        if (!m_animTimer->isActive())
            m_animTimer->start();
    } else if (m_animTimer) {
        m_animTimer->stop();
    }
}

void UiLockOverlay::setBackgroundPath(const QString& path)
{
    // The same path keeps the decoded picture, the cover cache and any running movie or video.
    if (path == m_backgroundPath)
        return;
    m_backgroundPath = path;
    // Every cache of the previous background is dropped before the new one is opened.
    m_picture = QImage();
    m_pictureLoaded = false;
    m_cover = QImage();
    m_coverW = m_coverH = -1;
    m_videoFrame = QImage();
    m_videoFrameNumber = 0;
    if (m_movie) {
        m_movie->stop();
        m_movie->deleteLater();
        m_movie = nullptr;
    }
    if (m_video) {
        m_video->stop();
        m_video.reset();
    }
    // A named pipe or a device as the background would hold the locked panel's start (and its quit) until
    // someone writes to it: only a regular file is opened.
    if (!path.isEmpty() && ktr::platform::isRegularFile(path)) {
        // A factory that returns null for a file sends it on: a .gif goes to a QMovie, and
        // anything else is read as a picture in backgroundImage.
        if (videoFactory())
            m_video = videoFactory()(path);
        if (m_video) {
            m_video->setTargetSize(devicePixelSize());
            m_video->start(path);
        } else if (path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) {
            startMovie(path);
        }
    }
    updateAnimationTimer();
    update();
}

void UiLockOverlay::startMovie(const QString& path)
{
    // Frames at no more than the size that covers the overlay, kept only while they fit the budget.
    QString why;
    m_movie = userpicture::makeMovie(path, devicePixelSize(), this, &why);
    // On failure there is only a warning. m_movie stays null, so backgroundImage falls through to
    // the picture path.
    if (!m_movie) {
        qWarning().noquote() << "[lock] background not shown:" << path << why;
        return;
    }
    // Each movie frame repaints the overlay.
    connect(m_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
    m_movie->start();
}

QImage UiLockOverlay::backgroundImage()
{
    if (m_video) {
        // Before the first tick has stored a frame, one is read on demand.
        if (m_videoFrame.isNull())
            m_videoFrame = m_video->currentFrame(&m_videoFrameNumber);
        return m_videoFrame;
    }
    if (m_movie) {
        const QPixmap pm = m_movie->currentPixmap();
        return pm.isNull() ? QImage() : pm.toImage();
    }
    // The picture is read once per path, bounded by the widget size at that moment. A failed read
    // leaves a null image, and paintEvent then draws the gradient background.
    if (!m_pictureLoaded) {
        m_pictureLoaded = true;
        userpicture::Request request;
        request.bound = size();
        QString why;
        const userpicture::Result read = userpicture::read(m_backgroundPath, request, &why);
        if (read.outcome != userpicture::Outcome::Decoded)
            qWarning().noquote() << "[lock] background not shown:" << m_backgroundPath << why;
        m_picture = read.image;
    }
    if (m_picture.isNull())
        return QImage();
    // The cover is recomputed only when the size changes; resizeEvent resets both values to -1 to
    // force this. It is cropped with coverSource and scaled to the exact widget size.
    if (m_coverW != width() || m_coverH != height()) {
        const QRectF src = coverSource(m_picture.size(), size());
        const QRect crop(int(std::lround(src.x())), int(std::lround(src.y())), int(src.width()), int(src.height()));
        m_cover = m_picture.copy(crop).scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_coverW = width();
        m_coverH = height();
    }
    return m_cover;
}

void UiLockOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme& t = theme::currentTheme();
    const QImage bg = m_backgroundPath.isEmpty() ? QImage() : backgroundImage();
    const bool picture = !bg.isNull();
    // Picture style darkens the image and its edges, and the text and buttons switch to their
    // white variants over it.
    if (picture) {
        p.drawImage(QRectF(rect()), bg, coverSource(bg.size(), size()));
        p.fillRect(rect(), QColor(8, 12, 22, 92));
        QRadialGradient vignette(QPointF(width() / 2.0, height() / 2.0), 0.74 * std::max(width(), height()));
        vignette.setColorAt(0, QColor(0, 0, 0, 0));
        vignette.setColorAt(1, QColor(0, 0, 0, 132));
        p.fillRect(rect(), vignette);
    } else {
        QLinearGradient g(0, 0, 0.45 * width(), height());
        g.setColorAt(0, t.isDark ? QColor(16, 21, 33) : QColor(245, 248, 253));
        g.setColorAt(1, t.isDark ? QColor(27, 35, 50) : QColor(219, 228, 245));
        p.fillRect(rect(), g);
        // The glows are 1.15 times the longer side. The first one wanders within ±22 % of the
        // width and ±16 % of the height around the middle, at periods that differ from the second.
        const double s = std::max(width(), height()) * 1.15;
        const double c = m_clock;
        const double w = width(), h = height();
        auto drawGlow = [&](int which, double size, QPointF centre, double opacity) {
            p.setOpacity(opacity);
            p.drawImage(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), glow(t.isDark, which));
        };
        drawGlow(0, 0.95 * s, QPointF((std::sin(0.42 * c) * 0.22 + 0.5) * w, (std::cos(0.33 * c) * 0.16 + 0.5) * h),
                 t.isDark ? 0.5 : 0.68);
        drawGlow(1, 0.72 * s,
                 QPointF((std::cos(0.27 * c + 1.7) * 0.28 + 0.5) * w, (std::sin(0.38 * c + 0.9) * 0.2 + 0.5) * h),
                 t.isDark ? 0.42 : 0.52);
        p.setOpacity(1.0);
    }
    paintContent(p, picture);
    // The darkening grows with the square of the progress: at 0.55 its alpha is 0.3025 × 235,
    // which is 71.
    if (m_unlockProgress > 0.0)
        p.fillRect(rect(), QColor(10, 14, 24, int(std::lround(m_unlockProgress * m_unlockProgress * 235))));
}

void UiLockOverlay::paintContent(QPainter& p, bool pictureStyle)
{
    // v scales every size, and top places the logo. Every other row hangs from these two.
    const double v = contentScale(width(), height());
    const double top = contentTop(v);
    paintWindowButtons(p, pictureStyle);
    paintLogo(p, pictureStyle, v, top);
    const QRectF titleRow(-1.5 * v, top + 114 * v, width(), 30 * v);
    paintTitle(p, pictureStyle, titleRow, v);
    // Outside input mode, only the window buttons, the logo and the title are drawn.
    if (!m_inputMode || !m_edit)
        return;
    paintInput(p, pictureStyle, v, titleRow.top());
}

// The top of the logo: the block of logo and title (and, in input mode, the field, the error, the button and
// the links) sits a little above the middle, never closer than 12 * v to the top.
double UiLockOverlay::contentTop(double v) const
{
    const double h = height();
    const bool portrait = width() < height();
    // For example, a 1000×600 window without input mode: v = 1.07, blockR = 168.2 and blockP =
    // 21.4. The top is max(12.9, 288 − 94.8) = 193.2.
    const double errorRow = m_error.isEmpty() ? 0.0 : 20 * v;
    const double blockR = 84 * v + 30 * v + 30 * v + 13 * v;
    // The unscaled 40 and 42 are the fixed heights of the field and the button in paintInput.
    const double blockP = m_inputMode ? 10 * v + 40 + errorRow + 8 * v + 42 + 12 * v + 22 * v : 20 * v;
    return std::max(12 * v, (portrait ? 0.44 : 0.48) * h - (blockR + blockP) / 2);
}

// The minimise and close buttons: the lock screen covers the title bar.
void UiLockOverlay::paintWindowButtons(QPainter& p, bool pictureStyle)
{
    const Theme& t = theme::currentTheme();
    const double w = width();
    // These rects are fixed pixels at the top right and are placed on each paint. titleButtonAt
    // hit-tests them, so they are empty until the first paint.
    m_minRect = QRectF(w - 80, 8, 34, 26);
    m_closeRect = QRectF(w - 44, 8, 34, 26);
    for (int id = 1; id <= 2; ++id) {
        const QRectF r = id == 1 ? m_minRect : m_closeRect;
        const bool pressed = m_pressedTitle == id, hovered = m_hoveredTitle == id;
        if (pressed || hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(pictureStyle ? QColor(255, 255, 255, pressed ? 54 : 34) : QColor(0, 0, 0, pressed ? 30 : 16));
            p.drawRoundedRect(r, 6, 6);
        }
        p.setPen(QPen(pictureStyle ? QColor(255, 255, 255, 232)
                      : t.isDark   ? QColor(221, 227, 238)
                                   : QColor(74, 83, 99),
                      1.2));
        const QPointF c = r.center();
        if (id == 1) {
            p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
        } else {
            const double d = 8.8 / 2;
            p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
            p.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
        }
    }
}

// The logo with its glow, which pulses with the animation clock.
void UiLockOverlay::paintLogo(QPainter& p, bool pictureStyle, double v, double top) const
{
    const Theme& t = theme::currentTheme();
    const double w = width();
    // x swings between 0 and 1 as the clock advances, with a period of about 7 clock units.
    const double x = 0.5 + 0.5 * std::sin(0.9 * m_clock);
    const QPointF logoCentre(w / 2, top + 42 * v);
    // The glow radius pulses between 92 % and 104 % of the logo size, 84 × v.
    const double glowR = (0.92 + 0.12 * x) * 84 * v;
    QColor gc = pictureStyle ? QColor(Qt::white) : t.accent;
    QRadialGradient g(logoCentre, glowR);
    gc.setAlpha(int(pictureStyle ? 18 * x + 30 : 18 * x + 40));
    g.setColorAt(0, gc);
    gc.setAlpha(int(pictureStyle ? 8 * x + 12 : 8 * x + 16));
    g.setColorAt(0.42, gc);
    gc.setAlpha(0);
    g.setColorAt(1, gc);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(logoCentre, glowR, glowR);
    if (!logoImage().isNull())
        p.drawImage(QRectF(w / 2 - 42 * v, top, 84 * v, 84 * v), logoImage());
}

// The password field (a child widget placed here), the error, the main button and the links: they fade and
// slide in on entering input mode and shake after a wrong password.
void UiLockOverlay::paintInput(QPainter& p, bool pictureStyle, double v, double titleTop)
{
    const double w = width();
    // The card is 320 px wide, or the window width less 24 px on each side when the window is
    // narrower.
    const double cardW = std::min(320.0, w - 48);
    // The cubic ease-out makes opacity rise quickly at first: a fade of 0.5 gives 0.875.
    const double opacity = 1 - std::pow(1 - m_fade, 3);
    // This gives two full swings over the decay, and the amplitude falls with the shake. At shake
    // 0.875 the sine is 1 and dx is 6.1 px.
    const double dx = std::sin((1 - m_shake) * 4 * M_PI) * 7 * m_shake;
    // The block slides up 16 × v px as it becomes opaque.
    const double dy = (1 - opacity) * 16 * v;
    const double left = (w - cardW) / 2 + dx;
    const double editTop = titleTop + 43 * v + dy;
    // The child field is placed during painting, so it follows the slide and the shake with the
    // painted parts. Its height is a fixed 40 px.
    m_edit->setGeometry(int(std::lround(left)), int(std::lround(editTop)), int(cardW), 40);

    p.save();
    p.setOpacity(opacity);
    double y = editTop + 40 + 10 * v;
    // An error pushes the button and the links down by 28 × v.
    if (!m_error.isEmpty()) {
        paintError(p, pictureStyle, v, dx, y);
        y += 28 * v;
    }
    m_mainRect = QRectF(left, y, cardW, 42);
    paintMainButton(p, pictureStyle, v);
    paintLinks(p, pictureStyle, v, dx);
    p.restore();
}

// The wrong-password line at y: a red dot and the text, centred with the card.
void UiLockOverlay::paintError(QPainter& p, bool pictureStyle, double v, double dx, double y) const
{
    const double w = width();
    const QFont ef = overlayFont(12 * v);
    // The width is measured so that dot, gap and text are centred together.
    const double tw = QFontMetricsF(ef).horizontalAdvance(m_error);
    const double dot = 6 * v;
    const double x0 = (w - (dot + 8 * v + tw)) / 2 + dx;
    const QColor red = pictureStyle ? QColor(255, 138, 147) : QColor(232, 17, 35);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawEllipse(QRectF(x0, y + (20 * v - dot) / 2, dot, dot));
    p.setFont(ef);
    p.setPen(red);
    p.drawText(QRectF(x0 + dot + 8 * v, y, tw + 2, 20 * v), Qt::AlignLeft | Qt::AlignVCenter, m_error);
}

// The unlock (or remove) button in m_mainRect, darker while pressed and lighter under the pointer.
void UiLockOverlay::paintMainButton(QPainter& p, bool pictureStyle, double v) const
{
    QColor button = pictureStyle ? QColor(58, 102, 216) : theme::currentTheme().accent;
    // Pressed takes precedence over hovered.
    if (m_pressed == 1)
        button = button.darker(110);
    else if (m_hovered == 1)
        button = button.lighter(105);
    p.setPen(Qt::NoPen);
    p.setBrush(button);
    p.drawRoundedRect(m_mainRect, 8, 8);
    p.setPen(Qt::white);
    p.setFont(overlayFont(16 * v, 600));
    p.drawText(m_mainRect, Qt::AlignCenter, m_removeMode ? Lang::tr("移除并解锁") : Lang::tr("解  锁"));
}

// The links row below the button, inside one capsule: remove the password (or back to unlocking) and, when
// unlocking, forgot password. Places their hit areas.
void UiLockOverlay::paintLinks(QPainter& p, bool pictureStyle, double v, double dx)
{
    const Theme& t = theme::currentTheme();
    const double w = width();
    const QColor secondary = pictureStyle ? QColor(255, 255, 255, 184)
                             : t.isDark   ? QColor(195, 203, 220)
                                          : QColor(108, 118, 138);
    const QFont lf = overlayFont(13 * v);
    const QFontMetricsF lfm(lf);
    const double linkTop = m_mainRect.bottom() + 12 * v;
    const double linkH = 22 * v + 4 * v;
    const QString first = m_removeMode ? Lang::tr("返回解锁") : Lang::tr("移除密码");
    // Each link's width includes 16 × v of padding. The text is drawn 8 × v in from the left.
    const double w1 = lfm.horizontalAdvance(first) + 16 * v;
    const QString second = Lang::tr("忘记密码");
    // Remove mode shows only the back link. The gap and the second width are 0 and the forgot rect
    // is empty, so elementAt never reports 3 there.
    const double w2 = m_removeMode ? 0.0 : lfm.horizontalAdvance(second) + 16 * v;
    const double gap = m_removeMode ? 0.0 : 26 * v;
    const double rowLeft = (w - (w1 + gap + w2)) / 2 + dx;
    m_secondaryRect = QRectF(rowLeft, linkTop, w1, linkH);
    m_forgotRect = m_removeMode ? QRectF() : QRectF(rowLeft + w1 + gap, linkTop, w2, linkH);
    const QRectF capsule(rowLeft, linkTop, w1 + gap + w2, linkH);
    const bool linkHovered = m_hovered == 2 || m_hovered == 3;
    // In the light theme without a picture, the capsule stays at alpha 30 whether hovered or not.
    const int capsuleAlpha = pictureStyle ? (linkHovered ? 104 : 72) : t.isDark ? (linkHovered ? 96 : 64) : 30;
    p.setBrush(QColor(0, 0, 0, capsuleAlpha));
    p.drawRoundedRect(capsule, linkH / 2, linkH / 2);
    p.setFont(lf);
    auto linkColour = [&](bool hovered) {
        if (hovered)
            return pictureStyle ? QColor(Qt::white) : t.accent;
        return pictureStyle ? QColor(255, 255, 255, 244) : secondary;
    };
    p.setPen(linkColour(m_hovered == 2));
    p.drawText(m_secondaryRect.adjusted(8 * v, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, first);
    if (!m_removeMode) {
        p.setPen(pictureStyle ? QColor(255, 255, 255, 150) : secondary);
        p.drawText(QRectF(m_secondaryRect.right(), linkTop, gap, linkH), Qt::AlignCenter, QStringLiteral("·"));
        p.setPen(linkColour(m_hovered == 3));
        p.drawText(m_forgotRect.adjusted(8 * v, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, second);
    }
}

int UiLockOverlay::titleButtonAt(const QPointF& pos) const
{
    // 2 is close, 1 is minimise and 0 is neither.
    if (m_closeRect.contains(pos))
        return 2;
    if (m_minRect.contains(pos))
        return 1;
    return 0;
}

int UiLockOverlay::elementAt(const QPointF& pos) const
{
    // 1 is the main button, 2 the first link and 3 the forgot link. Nothing is reported outside
    // input mode.
    if (!m_inputMode)
        return 0;
    if (m_mainRect.contains(pos))
        return 1;
    if (m_secondaryRect.contains(pos))
        return 2;
    if (m_forgotRect.contains(pos))
        return 3;
    return 0;
}

void UiLockOverlay::mousePressEvent(QMouseEvent* event)
{
    // Every press is accepted, so none reaches the covered panel.
    event->accept();
    // Only the left button acts, and only while no unlock is running.
    if (event->button() != Qt::LeftButton || m_unlocking)
        return;
    const QPointF pos = event->position();
    if (const int title = titleButtonAt(pos)) {
        m_pressedTitle = title;
        update();
        return;
    }
    if (const int element = elementAt(pos)) {
        m_pressed = element;
        update();
        return;
    }
    // A press on empty space arms a 260 ms hold. Held that long without moving, it starts a window
    // move through onMove if set, else a system move. Released sooner, it becomes the click that
    // opens input mode.
    m_pressPos = pos.toPoint();
    m_moving = false;
    if (!m_holdTimer) {
        m_holdTimer = new QTimer(this);
        m_holdTimer->setObjectName(QStringLiteral("lockOverlayHold"));
        m_holdTimer->setSingleShot(true);
        m_holdTimer->setInterval(260);
        connect(m_holdTimer, &QTimer::timeout, this, [this] {
            if (onMove) {
                m_moving = true;
                onMove();
            } else if (QWindow* handle = window()->windowHandle()) {
                m_moving = true;
                handle->startSystemMove();
            }
        });
    }
    m_holdTimer->start();
}

void UiLockOverlay::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // When the button is up, any earlier move has ended, since a system move may take the release.
    if (!(event->buttons() & Qt::LeftButton))
        m_moving = false;
    // A movement of more than 4 px cancels the hold before it turns into a move.
    if (m_holdTimer && m_holdTimer->isActive() && (event->position().toPoint() - m_pressPos).manhattanLength() > 4)
        m_holdTimer->stop();
    const int title = titleButtonAt(event->position());
    const int element = elementAt(event->position());
    if (title != m_hoveredTitle || element != m_hovered) {
        m_hoveredTitle = title;
        m_hovered = element;
        update();
    }
}

void UiLockOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (m_holdTimer)
        m_holdTimer->stop();
    const QPointF pos = event->position();
    // A title button acts only when the release lands on the same button it was pressed on. Close
    // calls close() on the window.
    if (m_pressedTitle) {
        const int pressed = m_pressedTitle;
        m_pressedTitle = 0;
        update();
        if (titleButtonAt(pos) == pressed) {
            if (pressed == 1 && onMinimize)
                onMinimize();
            else if (pressed == 1)
                window()->showMinimized();
            else
                window()->close();
        }
        return;
    }
    // The release that ends a move does not count as a click.
    if (m_moving) {
        m_moving = false;
        return;
    }
    if (event->button() != Qt::LeftButton || m_unlocking)
        return;
    if (m_inputMode) {
        const int pressed = m_pressed;
        m_pressed = 0;
        update();
        // An element acts only when the press and the release are on the same element.
        if (pressed == 0 || elementAt(pos) != pressed)
            return;
        if (pressed == 1)
            submitPassword();
        else if (pressed == 2)
            setMode(!m_removeMode);
        else
            ktr::openServicePage(this, QStringLiteral("/forgot-lock.html"));
        return;
    }
    // A click outside input mode opens the unlock input.
    setMode(false);
}

void UiLockOverlay::wheelEvent(QWheelEvent* event)
{
    // Wheel events are swallowed so that the covered panel does not scroll.
    event->accept();
}

void UiLockOverlay::keyPressEvent(QKeyEvent* event)
{
    // Every key ends here: the base class would hand it on to the panel, where keys launch items.
    event->accept();
    const int key = event->key();
    // Escape leaves input mode. Return or Enter opens it.
    if (key == Qt::Key_Escape) {
        if (m_inputMode)
            leaveInputMode();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_inputMode) {
        setMode(false);
    }
}

bool UiLockOverlay::focusNextPrevChild(bool)
{
    // Tab stays on the lock screen instead of walking into the covered grid.
    if (m_inputMode && m_edit)
        m_edit->setFocus(Qt::TabFocusReason);
    else
        setFocus(Qt::TabFocusReason);
    // Returning true keeps focus from walking out of the overlay.
    return true;
}

void UiLockOverlay::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_hoveredTitle || m_hovered) {
        m_hoveredTitle = m_hovered = 0;
        update();
    }
}

void UiLockOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The video gets its new target size at once. A movie is rebuilt only after 200 ms without a
    // further resize, since each resize restarts the single-shot timer, and only if its kept
    // frames no longer fit.
    if (m_video)
        m_video->setTargetSize(devicePixelSize());
    if (m_movie) {
        if (!m_resizeTimer) {
            m_resizeTimer = new QTimer(this);
            m_resizeTimer->setObjectName(QStringLiteral("lockOverlayResize"));
            m_resizeTimer->setSingleShot(true);
            m_resizeTimer->setInterval(200);
            connect(m_resizeTimer, &QTimer::timeout, this, [this] {
                if (!m_movie || userpicture::keepsFramesFor(m_movie, devicePixelSize()))
                    return;
                // A movie of its own for the new size: the frames it kept were kept at the old one.
                const QString path = m_movie->fileName();
                m_movie->stop();
                m_movie->deleteLater();
                m_movie = nullptr;
                startMovie(path);
            });
        }
        m_resizeTimer->start();
    }
    // This forces the picture cover to be rebuilt at the next paint.
    m_coverW = m_coverH = -1;
}

void UiLockOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The application filter is installed once per showing; m_guarding keeps a repeated show from
    // adding it twice.
    if (!m_guarding) {
        qApp->installEventFilter(this);
        m_guarding = true;
    }
    updateAnimationTimer();
}

void UiLockOverlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_guarding) {
        qApp->removeEventFilter(this);
        m_guarding = false;
    }
    updateAnimationTimer();
}

bool UiLockOverlay::isForPanel(QObject* watched) const
{
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // For example, a widget of the covered grid counts, while the overlay and its field do not,
    // and neither does any widget in another top-level window.
    return w->window() == window() && w != this && !isAncestorOf(w);
}

bool UiLockOverlay::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Drops aimed at the overlay itself are refused and consumed here, so they do not travel
        // on to its parent.
        static_cast<QDropEvent*>(event)->ignore();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool UiLockOverlay::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // This is checked before the visibility test. Escape in the field always leaves input mode and
    // never reaches the field.
    if (watched == m_edit && type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        leaveInputMode();
        return true;
    }
    // Once hidden, the filter lets every event through.
    if (!isVisible())
        return false;
    const bool ours = watched == this || watched == m_edit;
    switch (type) {
    case QEvent::ShortcutOverride:
        // Claiming the override keeps every window shortcut of the panel (Ctrl+F and the like) from firing;
        // the key then arrives as a plain key press, which the lock screen swallows.
        if (ours || isForPanel(watched)) {
            event->accept();
            // The override is accepted in both cases. For the overlay's own widgets it is not
            // consumed, so the field still gets its keys. For panel widgets it is consumed.
            return !ours;
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
        if (isForPanel(watched)) {
            // A key aimed at the panel is swallowed. On the next turn of the event loop, focus
            // returns to the field in input mode, or to the overlay otherwise, provided it is
            // still visible then.
            if (type == QEvent::KeyPress && !hasFocus() && !(m_edit && m_edit->hasFocus()))
                QTimer::singleShot(0, this, [this] {
                    if (isVisible())
                        (m_inputMode && m_edit ? static_cast<QWidget*>(m_edit) : this)->setFocus();
                });
            return true;
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Drags and drops aimed at any panel widget are refused while locked.
        if (isForPanel(watched)) {
            static_cast<QDropEvent*>(event)->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}
