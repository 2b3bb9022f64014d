/*
 * Builds and paints the card that tells the user this computer was signed out. The constructor
 * picks a reason from the service's message by keyword, and the text getters turn that reason into
 * the title, body, hint and button label. relayout stacks the body, an optional hint box, an
 * optional status box and the two buttons from the top down, then fixes the window's size to fit
 * them. paintEvent only draws into those stored rectangles, so any change of text must be followed
 * by relayout before the repaint, as applyApps and applyPending do. showKicked creates, shows and
 * places the card, and activate turns a button id into a page link, accept or close.
 */
#include "account/sessionkickeddialog.h"

#include "account/accountlinks.h"
#include "account/accountpaint.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace {

const QColor kRed(0xE5, 0x48, 0x4D);

// Measures word-wrapped text at the given width; the very tall box only gives the wrap room, so
// the height returned is that of the whole text.
int wrappedHeight(const QFont& font, int width, const QString& text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
}

// Width of a single-line label in the card's font at that pixel size; relayout sizes the buttons
// from it.
int advance(int pixelSize, const QString& text)
{
    return QFontMetrics(accountpaint::uiFont(pixelSize)).horizontalAdvance(text);
}

} // namespace

// The reason is decided once, here; relayout runs at once so every rectangle and the fixed size
// exist before the first show or paint.
SessionKickedDialog::SessionKickedDialog(const QString& reasonText, const QStringList& killedApps, QWidget* parent)
    : AccountCardDialog(parent), m_reason(reasonFor(reasonText)), m_reasonText(reasonText), m_killedApps(killedApps)
{
    setWindowModality(Qt::NonModal);
    setModal(false);
    relayout();
}

// Admin is tested first, so a message holding both the admin word and one of the elsewhere words
// counts as Admin.
SessionKickedDialog::Reason SessionKickedDialog::reasonFor(const QString& text)
{
    if (text.contains(QStringLiteral("管理员")))
        return Reason::Admin;
    if (text.contains(QStringLiteral("其他设备")) || text.contains(QStringLiteral("其他电脑")) ||
        text.contains(QStringLiteral("别处")))
        return Reason::Elsewhere;
    return Reason::Expired;
}

QString SessionKickedDialog::titleText() const
{
    switch (m_reason) {
    case Reason::Elsewhere:
        return Lang::tr("账户已在别处登录");
    case Reason::Admin:
        return Lang::tr("账户已被强制下线");
    case Reason::Expired:
        break;
    }
    return Lang::tr("登录状态已失效");
}

QString SessionKickedDialog::bodyText() const
{
    switch (m_reason) {
    case Reason::Elsewhere:
        return Lang::tr("您的账户已在其他电脑登录，本机已退出该账户。");
    case Reason::Admin:
        return Lang::tr("管理员已结束本机的登录状态，本机已退出该账户。");
    case Reason::Expired:
        break;
    }
    return Lang::tr("本机的登录状态已失效，需要重新登录。");
}

QString SessionKickedDialog::hintText() const
{
    switch (m_reason) {
    case Reason::Elsewhere:
        return Lang::tr("如果不是您本人操作，请立即登录官网修改密码。");
    case Reason::Admin:
        return Lang::tr("如需继续使用请重新登录，有疑问请联系客服。");
    case Reason::Expired:
        break;
    }
    return QString();
}

QString SessionKickedDialog::primaryLabel() const
{
    return m_reason == Reason::Elsewhere ? Lang::tr("去官网改密码") : Lang::tr("我知道了");
}

QString SessionKickedDialog::statusText() const
{
    // The pending line wins over the list of ended apps; with neither and no reason text the
    // result is empty, and relayout then drops the status box.
    QStringList lines;
    if (m_pending)
        lines << Lang::tr("正在结束正在运行的应用市场程序…");
    else if (!m_killedApps.isEmpty())
        lines << Lang::tr("已结束正在运行的应用市场程序：%1").arg(m_killedApps.join(QStringLiteral("、")));
    // The service words its reasons in Chinese: the reason is chosen from those words, and the line shows the
    // service's own sentence in the language of the moment where the table knows it, as sent where it doesn't.
    if (!m_reasonText.isEmpty())
        lines << Lang::tr("服务端提示：%1").arg(Lang::tr(m_reasonText));
    return lines.join(QLatin1Char('\n'));
}

void SessionKickedDialog::relayout()
{
    m_closeRect = QRect(512, 18, 28, 28);
    m_titleRect = QRect(28, 83, 504, 30);
    m_logoRect = QRect(258, 26, 44, 44);

    // The body takes at least 22 px: a single line measured at 17 px gives max(17 + 4, 22) = 22,
    // so the next element starts at 122 + 22 + 15 = 159.
    const int b = std::max(wrappedHeight(accountpaint::uiFont(14), 504, bodyText()) + 4, 22);
    m_bodyRect = QRect(28, 122, 504, b);
    int y = 122 + b + 15;

    const QString hint = hintText();
    if (!hint.isEmpty()) {
        // The hint is measured 464 px wide because paintEvent draws it inside a 20 px inset on
        // each side of the 504 px box; the box is h + 26 tall and the next element starts 13 px
        // below it.
        const int h = wrappedHeight(accountpaint::uiFont(14, true), 464, hint);
        m_hintRect = QRect(28, y, 504, h + 26);
        y = m_hintRect.top() + h + 39;
    } else {
        m_hintRect = QRect();
    }

    const QString status = statusText();
    if (!status.isEmpty()) {
        const int h = wrappedHeight(accountpaint::uiFont(12), 464, status);
        // The status box is h + 2 tall and the next element starts 15 px below it.
        m_statusRect = QRect(48, y, 464, h + 2);
        y = m_statusRect.top() + h + 17;
    } else {
        m_statusRect = QRect();
    }

    // Each button is its label's width plus padding, with floors of 150 and 130 px; with both at
    // their floor the pair with its 12 px gap spans 292 px, so left = (560 − 292) / 2 = 134.
    const int f = std::max(advance(13, Lang::tr("增加授权设备数")) + 60, 150);
    const int pw = std::max(advance(13, primaryLabel()) + 56, 130);
    const int left = (kWidth - (f + pw + 12)) / 2;
    m_devicesRect = QRect(left, y + 4, f, 40);
    m_primaryRect = QRect(left + f + 12, y + 4, pw, 40);

    // The height leaves 4 px above the 40 px buttons and 24 px below them.
    setFixedSize(kWidth, y + 68);
}

void SessionKickedDialog::setKilledApps(const QStringList& apps)
{
    // Off the dialog's thread the change is queued by name to the invokable apply method, so
    // relayout and update only ever run on the dialog's own thread.
    if (QThread::currentThread() == thread())
        applyApps(apps);
    else
        QMetaObject::invokeMethod(this, "applyApps", Qt::QueuedConnection, Q_ARG(QStringList, apps));
}

void SessionKickedDialog::setPending(bool pending)
{
    if (QThread::currentThread() == thread())
        applyPending(pending);
    else
        QMetaObject::invokeMethod(this, "applyPending", Qt::QueuedConnection, Q_ARG(bool, pending));
}

void SessionKickedDialog::applyApps(const QStringList& apps)
{
    m_killedApps = apps;
    relayout();
    update();
}

void SessionKickedDialog::applyPending(bool pending)
{
    m_pending = pending;
    relayout();
    update();
}

SessionKickedDialog* SessionKickedDialog::showKicked(const QString& reasonText, const QStringList& killedApps,
                                                     QWidget* parent)
{
    qInfo().noquote() << "session kicked dialog: reason =" << reasonText
                      << "killedApps =" << killedApps.join(QLatin1Char(','));
    QElapsedTimer timer;
    timer.start();
    auto* dialog = new SessionKickedDialog(reasonText, killedApps, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const qint64 constructed = timer.elapsed();

    // The card becomes application-modal only when a modal window is already active at show time;
    // otherwise it keeps the non-modal state the constructor set.
    dialog->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
    dialog->show();

    // The card is placed over the parent's top-level frame, else over the primary screen's free
    // area; if neither exists the reference stays empty and the card is not moved.
    QRect reference;
    if (parent && parent->window())
        reference = parent->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        reference = screen->availableGeometry();
    if (!reference.isEmpty()) {
        const int free = reference.height() - dialog->height();
        const int x = reference.x() + (reference.width() - dialog->width()) / 2;
        // With at least 122 px to spare the card is centred vertically: an 800 px reference and a
        // 400 px card give top + 200. With less than that it sits 60 px below the top.
        const int y = reference.top() + (free < 122 ? 60 : free / 2);
        dialog->move(x, y);
    }
    dialog->raise();
    dialog->activateWindow();
    qInfo().noquote() << "session kicked dialog timing: ctor" << constructed << "show"
                      << (timer.elapsed() - constructed) << "ms";
    return dialog;
}

void SessionKickedDialog::paintEvent(QPaintEvent*)
{
    const Theme& theme = theme::currentTheme();
    const AccountRoles roles = AccountRoles::of(theme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    accountpaint::drawAccountCard(p, rect(), theme);
    accountpaint::drawAccountLogo(p, m_logoRect);

    p.setFont(accountpaint::uiFont(18, true));
    p.setPen(roles.titleText);
    p.drawText(m_titleRect, Qt::AlignCenter, titleText());

    p.setFont(accountpaint::uiFont(14));
    p.setPen(roles.text);
    p.drawText(m_bodyRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, bodyText());

    if (!m_hintRect.isEmpty()) {
        p.setPen(QPen(roles.dark ? QColor(0x5A, 0x3A, 0x40) : QColor(0xF6, 0xCF, 0xCF), 1));
        p.setBrush(roles.dark ? QColor(0x3B, 0x2C, 0x31) : QColor(0xFD, 0xED, 0xED));
        p.drawRoundedRect(QRectF(m_hintRect).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.setFont(accountpaint::uiFont(14, true));
        p.setPen(kRed);
        p.drawText(m_hintRect.adjusted(20, 0, -20, 0), Qt::AlignCenter | Qt::TextWordWrap, hintText());
    }

    if (!m_statusRect.isEmpty()) {
        p.setFont(accountpaint::uiFont(12));
        p.setPen(roles.mutedText);
        p.drawText(m_statusRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, statusText());
    }

    // Ids 2, 1 and 3 follow the order in buttonRects (primary, devices, close) counted from 1, so
    // hover and press highlight the right button.
    accountpaint::drawDialogButton(p, theme, m_devicesRect, Lang::tr("增加授权设备数"), false, hoverId() == 2,
                                   pressedId() == 2, true);
    accountpaint::drawDialogButton(p, theme, m_primaryRect, primaryLabel(), true, hoverId() == 1, pressedId() == 1,
                                   false);
    accountpaint::drawCloseButton(p, theme, m_closeRect, hoverId() == 3);
}

QList<QRect> SessionKickedDialog::buttonRects() const
{
    return {m_primaryRect, m_devicesRect, m_closeRect};
}

void SessionKickedDialog::activate(int id)
{
    switch (id) {
    // The primary button opens the security page only for Elsewhere and then accepts in every
    // case; the devices button opens its page and leaves the card open.
    case 1:
        if (m_reason == Reason::Elsewhere)
            ktr::dialogs::openUrl(accountlinks::securityPageUrl());
        accept();
        break;
    case 2:
        ktr::dialogs::openUrl(accountlinks::devicesPageUrl());
        break;
    case 3:
        close();
        break;
    }
}
