/*
 * A frameless modal password card in four modes (Set, Verify, Change, Remove) that draws all of
 * its own chrome in paintEvent and hit-tests the mouse against rectangles laid out by relayout.
 * Password checks and new hashes run as background jobs through ktr::runInBackground. While a job
 * runs, beginBusy disables the fields and pushes a wait cursor, which endBusy or the destructor
 * pops again. One 33 ms timer drives the fade-in, the shake, the error fade, the closing fade and
 * the logo glow. done() only starts the fade-out, and the closing tick hands the stored result to
 * QDialog::done; madeHash, upgradedHash and the onVerified and onRemoveConfirmed callbacks carry
 * the outcome.
 */
#include "lock/lockdialog.h"

#include "lock/passwordhash.h"
#include "ui/background.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/screenfit.h"
#include "ui/servicehost.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "ui/windowcorners.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>

#include <cmath>

namespace {

// The card's width; relayout and paintEvent hard-code geometry for it: centre x 170, fields from
// 28 to 312, close button at 304.
constexpr int kWidth = 340;

// Loaded once on first use; if the resource does not load, the image is null and paintEvent skips
// both the glow and the logo.
const QImage& logoImage()
{
    static const QImage logo(QStringLiteral(":/res/resources/logo.png"));
    return logo;
}

// Layout measurement (relayout, bottomHintHeight) and painting build the same font from this
// function, so measured widths match what is drawn.
QFont cardFont(int px, bool bold = false)
{
    QFont f(QStringLiteral("Microsoft YaHei UI"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Halves away from zero, as the slide and shake offsets are specified.
int roundAway(double v)
{
    // lround treats both signs alike, so 0.5 gives 1 and -0.5 gives -1, and the shake's left and
    // right swings round symmetrically.
    return int(std::lround(v));
}

} // namespace

LockDialog::LockDialog(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    setWindowFlag(Qt::FramelessWindowHint);
    // With no frame and a translucent background, the rounded rectangle painted in paintEvent is
    // the visible card, and the corners outside it stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    screenfit::keepOnScreen(this);
    windowcorners::followCompositing(
        this, [] { return theme::currentTheme().isDark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white); });
    setModal(true);
    setMouseTracking(true);

    const Theme& t = theme::currentTheme();
    const QString input = t.isDark ? QStringLiteral("#313745") : QStringLiteral("#ffffff");
    // Built once from the theme current at construction: border, input background, text,
    // selection, focus border, focus background. A later theme change does not restyle an open
    // card.
    const QString sheet =
        QStringLiteral("QLineEdit{border:1px solid %1;border-radius:8px;padding:4px 14px;background:%2;color:%3;"
                       "font-size:14px;font-family:'Microsoft YaHei UI';selection-background-color:%4;"
                       "selection-color:#FFFFFF;}QLineEdit:focus{border:1px solid %5;background:%6;}")
            .arg(t.controlBorder.name(), input, t.itemText.name(), t.accent.name(), t.accent.name(), input);

    // Every field hides its input, is filtered by this dialog for Escape, and on Return submits
    // exactly as the OK button does.
    auto makeEdit = [&](const char* name, const QString& placeholder) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(sheet);
        e->setPlaceholderText(placeholder);
        e->installEventFilter(this);
        connect(e, &QLineEdit::returnPressed, this, [this] { tryAccept(false); });
        return e;
    };

    // The heights make room for each mode's fields: the two-field cards are 346 tall, Verify 300
    // to fit its two links under the button, Remove 292.
    switch (m_mode) {
    case Mode::Set:
        m_title = Lang::tr("设置保护密码");
        m_edit = makeEdit("lockPassword", Lang::tr("请输入密码（4~32 位）"));
        m_second = makeEdit("lockSecond", Lang::tr("再次输入密码"));
        setFixedSize(kWidth, 346);
        break;
    case Mode::Verify:
        m_title = Lang::tr("验证程序保护密码");
        m_edit = makeEdit("lockPassword", Lang::tr("请输入密码"));
        setFixedSize(kWidth, 300);
        break;
    case Mode::Change:
        m_title = Lang::tr("修改保护密码");
        m_edit = makeEdit("lockPassword", Lang::tr("请输入旧密码"));
        m_second = makeEdit("lockSecond", Lang::tr("输入新密码（留空 = 清除密码）"));
        setFixedSize(kWidth, 346);
        break;
    case Mode::Remove:
        m_title = Lang::tr("移除程序保护密码");
        m_edit = makeEdit("lockPassword", Lang::tr("请输入密码"));
        setFixedSize(kWidth, 292);
        break;
    }
    // A hint longer than the card's width (a translation) wraps, and the card grows by the extra lines.
    if (m_mode == Mode::Set || m_mode == Mode::Change) {
        // 18 px is the one-line height paintEvent reserves for the hint at minimum; if the wrapped
        // hint measures 36, the card grows by 18.
        const int extra = std::max(0, bottomHintHeight() - 18);
        setFixedSize(kWidth, height() + extra);
    }
    // Laid out before focusing, so the fields already have geometry; showEvent lays out again once
    // the card is shown.
    relayout();
    m_edit->setFocus();
}

QString LockDialog::bottomHint() const
{
    // Verify gets an empty hint, since paintEvent draws its remove and forgot links in that place
    // instead.
    switch (m_mode) {
    case Mode::Set:
        return Lang::tr("4~32 位密码，用于解锁程序与保护设置");
    case Mode::Change:
        return Lang::tr("新密码留空表示清除保护密码");
    case Mode::Remove:
        // This card has no new-password field: the change card's hint would point at one.
        return Lang::tr("输入当前密码后即清除保护密码");
    default:
        return QString();
    }
}

int LockDialog::bottomHintHeight() const
{
    const QFontMetrics fm(cardFont(12));
    // Measured at width kWidth - 32, the same width paintEvent wraps the hint in, so the card's
    // growth matches the drawn lines.
    return fm.boundingRect(QRect(0, 0, kWidth - 32, 1000), Qt::AlignCenter | Qt::TextWordWrap, bottomHint()).height();
}

LockDialog::~LockDialog()
{
    // Closed by its owner while a job ran: the job's answer will not come to hand the cursor back.
    if (m_busy)
        QApplication::restoreOverrideCursor();
}

QString LockDialog::password() const
{
    return m_edit->text();
}

QString LockDialog::newPassword() const
{
    // Verify and Remove have no second field, so for them this is always empty.
    return m_second ? m_second->text() : QString();
}

void LockDialog::relayout()
{
    // A second field pushes the error line and the OK button down by 54; the button always sits 26
    // below the error line's top.
    m_edit->setGeometry(28, 120, 284, 42);
    if (m_second) {
        m_second->setGeometry(28, 174, 284, 42);
        m_errorTop = 228;
        m_okRect = QRect(28, 254, 284, 42);
    } else {
        m_errorTop = 174;
        m_okRect = QRect(28, 200, 284, 42);
    }
    m_closeRect = QRect(304, 12, 24, 24);
    if (m_mode == Mode::Verify) {
        const QFontMetrics fm(cardFont(12));
        const int e = fm.horizontalAdvance(Lang::tr("移除密码"));
        const int f = fm.horizontalAdvance(Lang::tr("忘记密码"));
        // The two links and the 22 px gap between them, which holds the "·", are centred as one
        // group. With both texts 48 wide, g = 109: the remove link spans x 105 to 160, the dot's
        // box starts at 159, and the forgot link starts at 179, all 17 px below the button.
        const int g = (314 - e - f) / 2;
        const int b = m_okRect.bottom();
        m_removeRect = QRect(g - 4, b + 17, e + 8, 22);
        m_forgotRect = QRect(g + e + 22, b + 17, f + 8, 22);
    }
}

void LockDialog::setError(const QString& text)
{
    m_error = text;
    // A new message starts at opacity 0 and animationTick fades it in; clearing sets the fade to
    // 1, so no fade is left pending.
    m_errorFade = text.isEmpty() ? 1.0 : 0.0;
    update();
    if (!text.isEmpty())
        startTimer();
}

void LockDialog::shakeWith(const QString& text)
{
    setError(text);
    // The shake starts at 1 and decays by about 0.092 per tick, so it lasts about 11 ticks
    // (roughly 0.36 s).
    m_shake = 1.0;
    startTimer();
}

void LockDialog::startTimer()
{
    // The timer is created lazily and shared by every animation. Once started it keeps ticking for
    // the glow, and only the close paths stop it.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setObjectName(QStringLiteral("lockDialogAnimation"));
        m_timer->setInterval(33);
        connect(m_timer, &QTimer::timeout, this, &LockDialog::animationTick);
    }
    if (!m_timer->isActive())
        m_timer->start();
}

bool LockDialog::tryAccept(bool verified)
{
    // Refused while closing or busy, so a second Return during a check cannot start another job.
    if (m_closing || m_busy)
        return false;
    auto refocus = [](QLineEdit* e) {
        e->selectAll();
        e->setFocus();
    };
    // verified is false when the call comes from Return or the OK button. For every mode but Set,
    // the password is first checked on a job, whose answer calls back here with true.
    if (!verified && m_mode != Mode::Set) {
        // With no stored hash there is nothing to check against, so the card refuses instead of
        // running a check.
        if (m_verifier.isEmpty()) {
            shakeWith(Lang::tr("校验器未初始化，操作被拒绝"));
            refocus(m_edit);
            return false;
        }
        beginBusy();
        // Plain copies are taken for the job, so the background function never touches the widget.
        const QString hash = m_verifier;
        const QString pw = m_edit->text();
        // Only the verify card keeps the password's hash: an older one is replaced by a current one, made here
        // with the check. The change and remove cards go on to replace or clear it.
        const bool upgrade = m_mode == Mode::Verify;
        ktr::runInBackground(
            this,
            [hash, pw, upgrade] {
                // checkPassword may also return a newer hash; verifyPasswordHash only answers the
                // match and leaves upgradedHash empty.
                return upgrade ? passwordhash::checkPassword(hash, pw)
                               : PasswordCheck{passwordhash::verifyPasswordHash(hash, pw), QString()};
            },
            [this, pw](const PasswordCheck& check) {
                endBusy();
                // If the card closed meanwhile, endBusy has already popped the cursor and the
                // answer is dropped.
                if (m_closing)
                    return;
                if (check.matches) {
                    // Stored before onVerified runs, so the owner can read upgradedHash() inside
                    // the callback.
                    m_upgradedHash = check.upgradedHash;
                    if (onVerified)
                        onVerified(pw);
                    tryAccept(true);
                    return;
                }
                shakeWith(m_mode == Mode::Remove   ? Lang::tr("密码错误，无法移除")
                          : m_mode == Mode::Change ? Lang::tr("旧密码错误，请重试")
                                                   : Lang::tr("密码错误，请重试"));
                m_edit->selectAll();
                m_edit->setFocus();
            });
        return false;
    }
    // Reached only with verified true: Verify and Remove close with 1 and need nothing more.
    if (m_mode == Mode::Verify || m_mode == Mode::Remove) {
        done(1);
        return true;
    }
    if (m_mode == Mode::Change) {
        const qsizetype n = m_second->text().size();
        // An empty new password closes at once with no hash made, so madeHash() stays empty for
        // the caller.
        if (n == 0) {
            done(1);
            return true;
        }
        // Length is counted in QString code units, from 4 to 32 inclusive. acceptNewPassword
        // closes later, once hashing ends, so this call returns false.
        if (n >= 4 && n <= 32) {
            acceptNewPassword(m_second->text());
            return false;
        }
        shakeWith(Lang::tr("密码长度需在 4~32 位之间"));
        refocus(m_second);
        return false;
    }
    // Set checks for empty, then length, then match, in that order; each failure focuses the field
    // at fault.
    const QString p = m_edit->text();
    if (p.isEmpty()) {
        shakeWith(Lang::tr("密码不能为空"));
        m_edit->setFocus();
        return false;
    }
    if (p.size() < 4 || p.size() > 32) {
        shakeWith(Lang::tr("密码长度需在 4~32 位之间"));
        refocus(m_edit);
        return false;
    }
    if (m_second->text() != p) {
        shakeWith(Lang::tr("两次输入的密码不一致"));
        refocus(m_second);
        return false;
    }
    acceptNewPassword(p);
    return false;
}

void LockDialog::beginBusy()
{
    m_busy = true;
    // Each job pushes the override cursor exactly once; endBusy, or the destructor if the card
    // dies mid-job, pops it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_edit->setEnabled(false);
    if (m_second)
        m_second->setEnabled(false);
}

void LockDialog::endBusy()
{
    m_busy = false;
    QApplication::restoreOverrideCursor();
    // When closing, the fields stay disabled as done() left them.
    if (m_closing)
        return;
    m_edit->setEnabled(true);
    if (m_second)
        m_second->setEnabled(true);
}

void LockDialog::acceptNewPassword(const QString& password)
{
    beginBusy();
    ktr::runInBackground(
        this, [password] { return passwordhash::makePasswordHash(password); },
        [this](const QString& hash) {
            endBusy();
            // Closed meanwhile (Escape, the close button): nothing is handed on.
            if (m_closing)
                return;
            m_madeHash = hash;
            done(1);
        });
}

void LockDialog::done(int r)
{
    // done() may be reached twice (a job's answer after Escape, the nested remove card); only the
    // first call counts.
    if (m_closing)
        return;
    m_closing = true;
    m_closeResult = r;
    m_edit->setEnabled(false);
    if (m_second)
        m_second->setEnabled(false);
    // If the card is closed before its fade-in ended, opacity and position snap back and it closes
    // at once, never fading out from a half-slid spot.
    if (m_fadeIn < 1.0) {
        m_fadeIn = 1.0;
        setWindowOpacity(1.0);
        move(m_basePos);
        if (m_timer)
            m_timer->stop();
        QDialog::done(r);
        return;
    }
    // Otherwise the fade-out runs at 0.20625 per tick, and animationTick calls QDialog::done after
    // five ticks.
    startTimer();
}

void LockDialog::animationTick()
{
    if (m_errorFade < 1.0)
        m_errorFade = std::min(1.0, m_errorFade + 0.22);
    if (m_fadeIn < 1.0) {
        // Each tick advances the fade-in by 0.1833 with a cubic ease-out while the card slides up
        // from 14 px below. After the first tick eased ≈ 0.455 and the offset is round(0.545 × 14)
        // = 8; the sixth tick reaches 1.
        const double x = m_fadeIn + 0.18333333333333335;
        m_fadeIn = std::min(1.0, x);
        const double eased = x > 1.0 ? 1.0 : 1.0 - std::pow(1.0 - x, 3);
        setWindowOpacity(eased);
        move(m_basePos + QPoint(0, roundAway((1.0 - eased) * 14.0)));
        if (m_fadeIn >= 1.0) {
            setWindowOpacity(1.0);
            move(m_basePos);
        }
    } else if (m_shake > 0.0) {
        // The shake waits for the fade-in to end. Over its life, (1 - d) × 4π makes two full
        // swings with amplitude 6·d px; on the first tick d ≈ 0.908, giving an offset of 5 px to
        // the right.
        double d = m_shake - 0.09166666666666667;
        int offset = 0;
        if (d > 0.0)
            offset = roundAway(std::sin((1.0 - d) * 12.5663706) * 6.0 * d);
        else
            d = 0.0;
        m_shake = d;
        move(m_basePos + QPoint(offset, 0));
        if (m_shake == 0.0)
            move(m_basePos);
    }
    // The return skips the glow update, so nothing repaints once the card is fading out.
    if (m_closing) {
        m_closeProgress = std::min(1.0, m_closeProgress + 0.20625);
        setWindowOpacity(std::max(0.0, 1.0 - m_closeProgress));
        if (m_closeProgress >= 1.0) {
            m_timer->stop();
            QDialog::done(m_closeResult);
        }
        return;
    }
    // At 0.0165 per tick, one glow cycle takes about 61 ticks, about 2 s.
    m_phase += 0.0165;
    if (m_phase >= 1.0)
        m_phase -= 1.0;
    update();
}

void LockDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    relayout();
    // The position Qt gave the shown card becomes the base that every slide and shake offset is
    // measured from.
    m_basePos = pos();
    m_fadeIn = 0.0;
    setWindowOpacity(0.0);
    move(m_basePos + QPoint(0, 14));
    startTimer();
}

bool LockDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_edit || watched == m_second) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (!m_closing)
            done(0);
        // The Escape is consumed here, so the field does not also act on it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

int LockDialog::hitTest(const QPoint& pos) const
{
    // Ids: 1 OK, 3 close, 4 remove link, 5 forgot link, 0 none; paintEvent reads the same ids
    // through m_hovered and m_pressed.
    if (m_okRect.contains(pos))
        return 1;
    if (m_closeRect.contains(pos))
        return 3;
    if (m_mode == Mode::Verify && m_removeRect.contains(pos))
        return 4;
    if (m_mode == Mode::Verify && m_forgotRect.contains(pos))
        return 5;
    return 0;
}

void LockDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_closing)
        return;
    const int id = hitTest(event->position().toPoint());
    if (id != m_hovered) {
        m_hovered = id;
        update();
    }
}

void LockDialog::mousePressEvent(QMouseEvent* event)
{
    if (m_closing || event->button() != Qt::LeftButton)
        return;
    // A press only marks its target; the action fires on a release over that same target.
    m_hovered = m_pressed = hitTest(event->position().toPoint());
    update();
}

void LockDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_closing)
        return;
    const int pressed = m_pressed;
    m_pressed = 0;
    update();
    if (event->button() != Qt::LeftButton)
        return;
    // The pointer may have left the dialog without a move event reaching it: the release position decides.
    m_hovered = hitTest(event->position().toPoint());
    if (pressed == 0 || pressed != m_hovered)
        return;
    switch (pressed) {
    case 1:
        tryAccept(false);
        break;
    case 3:
        reject();
        break;
    case 4:
        runRemoveDialog();
        break;
    case 5:
        ktr::openServicePage(this, QStringLiteral("/forgot-lock.html"));
        break;
    default:
        break;
    }
}

void LockDialog::runRemoveDialog()
{
    // The QPointer notices if this card is deleted while the nested card's event loop runs.
    QPointer<LockDialog> self(this);
    // The nested Remove card checks against this card's stored hash. On its confirmation the
    // owner's onRemoveConfirmed runs, and this card then closes with 1.
    LockDialog remove(Mode::Remove, this);
    remove.setVerifier(m_verifier);
    const int result = modalcard::execCard(remove);
    if (!self || result != 1)
        return;
    if (onRemoveConfirmed)
        onRemoveConfirmed();
    if (!m_closing)
        done(1);
}

void LockDialog::paintEvent(QPaintEvent*)
{
    const Theme& t = theme::currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // At least 4 is passed as the theme radius, so the card is never square-cornered from a zero
    // theme radius.
    const qreal radius = windowcorners::windowCornerRadius(std::max(4, theme::themeCornerRadius()));
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.isDark ? QColor(0x2A, 0x2E, 0x38) : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    if (!logoImage().isNull()) {
        // The glow's centre bobs by 1.5 px, its radius runs from 27 to 33 and its alpha from 30 to
        // 52, all following the sine of the phase.
        const double s = std::sin(2 * M_PI * m_phase);
        const QPointF c(170, 41 + 1.5 * s);
        const double r = 3 * s + 30;
        QRadialGradient g(c, r);
        QColor a0 = t.accent;
        a0.setAlpha(int(std::lround(30 + 22 * (0.5 * s + 0.5))));
        QColor a1 = t.accent;
        a1.setAlpha(0);
        g.setColorAt(0, a0);
        g.setColorAt(1, a1);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, r, r);
        p.drawImage(QRectF(c.x() - 21, c.y() - 21, 42, 42), logoImage());
    }

    // The accent line under the logo widens with the eased fade-in to a half-width of 114.
    // m_fadeIn stays at 1 while closing, so it stays full during the fade-out.
    const double w = (1 - std::pow(1 - m_fadeIn, 3)) * 114;
    if (w > 0) {
        QLinearGradient lg(170 - w, 0, 170 + w, 0);
        QColor c0 = t.accent;
        c0.setAlpha(0);
        QColor c1 = t.accent;
        c1.setAlpha(170);
        lg.setColorAt(0, c0);
        lg.setColorAt(0.5, c1);
        lg.setColorAt(1, c0);
        p.setPen(QPen(QBrush(lg), 2));
        p.drawLine(QPointF(170 - w, 68), QPointF(170 + w, 68));
    }

    p.setFont(cardFont(15, true));
    p.setPen(t.strongText);
    settingskit::drawKitText(p, QRectF(-1.5, 72, kWidth, 28), Qt::AlignCenter, m_title);

    if (m_hovered == 3) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE8, 0x11, 0x23));
        p.drawRoundedRect(m_closeRect, 4, 4);
    }
    p.setPen(QPen(m_hovered == 3 ? QColor(Qt::white) : t.mutedText, 1.5));
    const QRectF cr = QRectF(m_closeRect).adjusted(7, 7, -7, -7);
    p.drawLine(cr.topLeft(), cr.bottomRight());
    p.drawLine(cr.topRight(), cr.bottomLeft());

    if (!m_error.isEmpty()) {
        p.save();
        p.setOpacity(m_errorFade);
        const QFont f = cardFont(12);
        p.setFont(f);
        const int tw = QFontMetrics(f).horizontalAdvance(m_error);
        // Dot and text are centred together: 13 px covers the dot and its gap, with the dot at x0
        // + 3 and the text at x0 + 14.
        const int x0 = (width() - 1 - tw - 13) / 2;
        const QColor red(0xD9, 0x30, 0x25);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QPointF(x0 + 3, m_errorTop + 13), 3, 3);
        p.setPen(red);
        settingskit::drawKitText(p, QRect(x0 + 14, m_errorTop, tw + 2, 26), Qt::AlignLeft | Qt::AlignVCenter, m_error);
        p.restore();
    }

    QColor ok = t.accent;
    // Pressed darkens the button and hovered lightens it; pressed wins if both hold.
    if (m_pressed == 1)
        ok = ok.darker(115);
    else if (m_hovered == 1)
        ok = ok.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(ok);
    p.drawRoundedRect(m_okRect, 8, 8);
    p.setPen(Qt::white);
    p.setFont(cardFont(14));
    settingskit::drawKitText(p, m_okRect, Qt::AlignCenter,
                             m_mode == Mode::Verify   ? Lang::tr("解  锁")
                             : m_mode == Mode::Change ? Lang::tr("保  存")
                                                      : Lang::tr("确  定"));

    p.setFont(cardFont(12));
    const int b = m_okRect.bottom();
    if (m_mode == Mode::Verify) {
        p.setPen(m_hovered == 4 ? t.accent : t.mutedText);
        settingskit::drawKitText(p, m_removeRect, Qt::AlignCenter, Lang::tr("移除密码"));
        p.setPen(t.mutedText);
        p.drawText(QRect(m_removeRect.right() - 1, b + 17, 22, 22), Qt::AlignCenter, QStringLiteral("·"));
        p.setPen(m_hovered == 5 ? t.accent : t.mutedText);
        settingskit::drawKitText(p, m_forgotRect, Qt::AlignCenter, Lang::tr("忘记密码"));
    } else {
        p.setPen(t.mutedText);
        // At least 18 tall, matching the height the constructor grew the card for.
        settingskit::drawKitText(p, QRect(16, b + 12, kWidth - 32, std::max(18, bottomHintHeight())), Qt::AlignCenter,
                                 bottomHint(), TextFit::Wrap);
    }
}
