/*
 * The window's online services. One network manager is shared by the account session, the support
 * poller and, once first opened, the support chat and the app market dialogs. The session's
 * signals steer the rest: a new token goes to the poller, the market and the chat, and a sign-out
 * clears the chat and the unread count. An event filter on the window tells the poller whether its
 * badge can be seen. Market installs add the resolved program to the panel model's market group,
 * uninstalls remove the matching items, and gear menu actions are passed to the session or the
 * host.
 */
#include "mainwindow/windowonline.h"

#include "account/appstat.h"
#include "account/sessioncontroller.h"
#include "market/appmarketdialog.h"
#include "model/panelmodel.h"
#include "panel/titlebaractions.h"
#include "support/supportchatdialog.h"
#include "support/supportpoller.h"
#include "ui/lang.h"
#include "ui/servicehost.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWidget>

namespace {

// The program to add. The market hands over the launch target it resolved inside the app's folder, as its
// own launch does: a script or a program of any name, taken as it is. A folder yields its first "*.exe".
QString resolveInstalledExe(const QString& exePath)
{
    // A path that is a file comes back in native separators, and a path that is neither a file nor
    // a folder gives an empty string, which the caller reports.
    const QString path = QDir::toNativeSeparators(exePath);
    const QFileInfo info(path);
    if (info.isFile())
        return path;
    if (!info.isDir())
        return {};
    // With NoSort the first match is the first the listing yields, not the first by name, and
    // Hidden lets hidden programs count.
    const QFileInfoList found =
        QDir(path).entryInfoList({QStringLiteral("*.exe")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& f : found) {
        if (f.isFile())
            return QDir::toNativeSeparators(f.absoluteFilePath());
    }
    return {};
}

} // namespace

// The launch reporter starts as appstat::reportAppStat, and reportLaunch does nothing while it is
// empty.
WindowOnline::WindowOnline(Host host, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_network(new QNetworkAccessManager(this)),
      m_session(new SessionController(m_host.window, this)), m_support(new SupportPoller(m_host.window, this)),
      m_reportAppStat(appstat::reportAppStat)
{
    // Sharing one manager lets abortReplies find every pending reply among its children.
    m_session->setNetworkManager(m_network);
    m_support->setNetworkManager(m_network);
    connect(m_session, &SessionController::toastRequested, this,
            [this](const QString& text, Toast::Kind kind) { m_host.toast(text, kind); });
    connect(m_session, &SessionController::saveFailed, this,
            [this](const QString& path, const QString& message) { m_host.reportSaveFailure(path, message); });
    // Whatever works with the account follows its token: the market downloads with it, the chat talks as its
    // user, the pollers ask for its counts (usage reports read it when they are sent).
    connect(m_session, &SessionController::tokenChanged, this, [this](const QString& token, const QString& user) {
        m_support->setToken(token);
        if (m_appMarket)
            m_appMarket->setToken(token);
        if (m_supportChat)
            m_supportChat->setSession(token, user);
    });
    // After a sign-out the next user must not see the previous one's conversation.
    connect(m_session, &SessionController::signedOut, this, [this] {
        if (m_supportChat)
            m_supportChat->clearSession();
        m_support->setUnreadCount(0);
    });
    connect(m_support, &SupportPoller::unreadCountChanged, this, [this](int count) { m_host.setBadgeCount(count); });
    connect(m_support, &SupportPoller::loginRequested, this, &WindowOnline::loginFromChat);
    // Without a window no filter is installed, so window changes never reach the poller's badge.
    if (m_host.window)
        m_host.window->installEventFilter(this);
}

bool WindowOnline::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host.window) {
        switch (event->type()) {
        case QEvent::Resize:
            if (!m_host.window->isVisible())
                break; // a window not shown yet gets its size when it is shown
            // A resize of a visible window is handled like a show.
            [[fallthrough]];
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: {
            const bool shown = m_host.window->isVisible() && !m_host.window->isMinimized();
            // When the host gives no badgeSeen check, visibility alone decides.
            m_support->setBadgeShown(shown && (!m_host.badgeSeen || m_host.badgeSeen()));
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

SupportChatDialog* WindowOnline::supportChat() const
{
    return m_supportChat;
}

AppMarketDialog* WindowOnline::appMarket() const
{
    return m_appMarket;
}

void WindowOnline::reportLaunch(const QString& appId)
{
    if (m_reportAppStat)
        m_reportAppStat(appId, QStringLiteral("launch"), m_session->token());
}

void WindowOnline::loginFromMarket()
{
    // The new token reaches the market through the session's tokenChanged.
    if (m_session->showLoginDialog() && m_appMarket)
        m_appMarket->update();
}

// Unlike the market, the chat is handed the new session at once and reloaded, and the unread count
// is polled again.
void WindowOnline::loginFromChat()
{
    if (!m_session->showLoginDialog())
        return;
    if (m_supportChat) {
        m_supportChat->setSession(m_session->token(), m_session->userName());
        m_supportChat->reloadAfterLogin();
    }
    m_support->pollUnread();
}

void WindowOnline::openSupportChat()
{
    if (!ktr::serviceConfigured()) {
        m_host.toast(ktr::noServiceText(), Toast::Info);
        return;
    }
    if (!m_supportChat) {
        // The dialog is made once, as a child of the window, and the poller is told of it so later
        // opens reuse it.
        m_supportChat = new SupportChatDialog(m_host.window);
        m_supportChat->setNetworkManager(m_network);
        m_support->setChat(m_supportChat);
    }
    // A declined login leaves the chat created but closed.
    if (!m_session->signedIn()) {
        if (!m_session->showLoginDialog())
            return;
        m_support->pollUnread();
    }
    m_supportChat->setSession(m_session->token(), m_session->userName());
    QWidget* window = m_host.window;
    // The chat opens 440 px left of the window's right edge and 378 px above its bottom. For
    // example, a 1000×800 window gives (560, 422) in window coordinates, which is then mapped to
    // the screen.
    m_supportChat->openAt(window->mapToGlobal(QPoint(window->width() - 440, window->height() - 378)));
    // Opening the chat counts as reading it, so both the poller's count and the window's badge
    // drop to zero.
    m_support->setUnreadCount(0);
    m_host.setBadgeCount(0);
}

void WindowOnline::openAppMarket()
{
    // No service, no catalogue: the button says why nothing opens.
    if (!ktr::serviceConfigured()) {
        m_host.toast(ktr::noServiceText(), Toast::Info);
        return;
    }
    // The connections are made only with the new dialog, so reopening it never connects a signal
    // twice.
    if (!m_appMarket) {
        m_appMarket = new AppMarketDialog(m_host.window);
        connect(m_appMarket, &AppMarketDialog::addToPanelRequested, this, &WindowOnline::onAppInstalled);
        connect(m_appMarket, &AppMarketDialog::appUninstalled, this, &WindowOnline::onAppUninstalled);
        connect(m_appMarket, &AppMarketDialog::loginRequested, this, &WindowOnline::loginFromMarket);
    }
    // The lock state is read on each open, and setMarketLocked keeps an open dialog in step
    // afterwards.
    m_appMarket->setLocked(m_host.locked());
    m_appMarket->openAndRefresh(m_session->token());
}

void WindowOnline::setMarketLocked(bool locked)
{
    if (m_appMarket)
        m_appMarket->setLocked(locked);
}

void WindowOnline::onAppInstalled(const QString& name, const QString& exePath)
{
    // The lock is checked here as well, so an add that arrives while the panel is locked is
    // refused.
    if (m_host.locked()) {
        qWarning().noquote() << "market add refused: the panel is locked" << exePath;
        return;
    }
    PanelModel& model = *m_host.model;
    int index = -1;
    // The callback returns whether ensureMarketGroup altered the list. The group is ensured before
    // the program is resolved, so even a failed add can leave the group in place.
    model.editGroups([&index](QList<Group>& groups) {
        bool changed = false;
        index = panelmodel::ensureMarketGroup(groups, &changed);
        return changed;
    });
    const QString exe = resolveInstalledExe(exePath);
    if (exe.isEmpty()) {
        m_host.toast(Lang::tr("未找到可执行文件，「%1」添加失败").arg(name), Toast::Info);
        return;
    }
    // The duplicate check compares exact path strings, so the same file under a different spelling
    // counts as new.
    const Group& group = model.groups().at(index);
    for (const Item& existing : group.items) {
        if (existing.path == exe) {
            m_host.toast(Lang::tr("「%1」已安装在「应用市场」分类中").arg(name), Toast::Info);
            return;
        }
    }
    Item item;
    item.path = exe;
    // For example, an empty name and the program "C:\apps\foo\foo.exe" give the name "foo".
    item.name = name.isEmpty() ? QFileInfo(exe).completeBaseName() : name;
    model.editGroups([&](QList<Group>& groups) {
        groups[index].items.append(item);
        return true;
    });
    m_host.showAdded(index, exe);
    m_host.toast(Lang::tr("「%1」安装完成，图标已放入「应用市场」分类").arg(item.name), Toast::Info);
}

// Neither the app's own icon stays nor one collected from the desktop entry the uninstall removed.
void WindowOnline::onAppUninstalled(const QString& appId, const QString& appDir, const QString& desktopEntry)
{
    Q_UNUSED(appDir);
    if (appId.isEmpty())
        return;
    // Both sides are put into the same separators and cleaned, so "a\b\..\c" and "a/c" match.
    const QString entry = QDir::cleanPath(QDir::fromNativeSeparators(desktopEntry));
    // An item is removed if its path maps to the app id, or if it equals a non-empty removed
    // desktop entry. The host repaints only when something went.
    const int removed = m_host.model->removeItems([&](const Item& item) {
        return appstat::appIdForPath(item.path) == appId ||
               (!entry.isEmpty() && QDir::cleanPath(QDir::fromNativeSeparators(item.path)) == entry);
    });
    if (removed > 0)
        m_host.repaint();
}

void WindowOnline::abortReplies()
{
    const QList<QNetworkReply*> replies = m_network->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        // Disconnecting first keeps the reply's finished handlers from running on the aborted
        // reply. deleteLater covers a reply that is still inside one of its own signals.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

// ---- gear menu ------------------------------------------------------------------------------------------

void WindowOnline::onGearMenuAction(int action)
{
    // Every gear menu action is ignored while the host blocks.
    if (m_host.blocks())
        return;
    switch (action) {
    case GearMenuPopup::SignIn:
        if (!m_session->signedIn())
            m_session->showLoginDialog();
        break;
    case GearMenuPopup::OpenSettings:
        m_host.openSettings();
        break;
    case GearMenuPopup::Website:
        ktr::openServicePage(m_host.window, QString()); // the home page: the host address as it is
        break;
    case GearMenuPopup::CheckUpdate:
        m_host.checkForUpdates();
        break;
    case GearMenuPopup::SignOut:
        // signOut reports false when nobody was signed in, and that case is shown as an error.
        if (m_session->signOut())
            m_host.toast(Lang::tr("退出成功"), Toast::Info);
        else
            m_host.toast(Lang::tr("尚未登录账户"), Toast::Error);
        break;
    default:
        break;
    }
}

void WindowOnline::onGearMenuAboutToShow(GearMenuPopup* popup)
{
    // A signed-out session passes empty text to the popup.
    if (popup)
        popup->setAccountText(m_session->signedIn() ? m_session->userName() : QString());
}
