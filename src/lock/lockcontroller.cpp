#include "lock/lockcontroller.h"

#include "lock/lockdialog.h"
#include "lock/protectionrules.h"
#include "lock/uilockoverlay.h"
#include "ui/appsettings.h"
#include "ui/lang.h"
#include "ui/modalcard.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

bool sameProtection(const AppSettings& a, const AppSettings& b)
{
    return a.protectPasswordHash == b.protectPasswordHash && a.uiLocked == b.uiLocked &&
           a.obfuscateEnabled == b.obfuscateEnabled && a.obfuscateMap == b.obfuscateMap;
}

} // namespace

LockController::LockController(QWidget* host, AppSettings* settings, QObject* parent)
    : QObject(parent), m_host(host), m_settings(settings)
{
}

bool LockController::isLocked() const
{
    return m_settings->uiLocked;
}

bool LockController::covers() const
{
    return m_overlay && m_overlay->isVisibleTo(m_host);
}

void LockController::noteChanged()
{
    emit changed();
}

void LockController::refreshButtons()
{
    emit buttonsChanged(m_settings->uiLocked, m_settings->obfuscateEnabled);
}

void LockController::restoreAtStart()
{
    if (m_settings->protectPasswordHash.isEmpty()) {
        // Neither could ever be switched off again: both need the password that is not there.
        m_settings->uiLocked = false;
        m_settings->obfuscateEnabled = false;
        return;
    }
    if (!m_settings->uiLocked)
        return;
    // Created now, as a child of the window that is not shown yet: the first frame the window paints is
    // already the lock screen, never the icons below it. The event loop gives it the focus once it runs.
    showOverlay();
    QTimer::singleShot(0, this, [this] {
        if (m_settings->uiLocked)
            showOverlay();
    });
}

bool LockController::blocks()
{
    if (!m_settings->uiLocked)
        return false;
    showOverlay();
    m_overlay->setMode(UiLockOverlay::Mode::Unlock);
    return true;
}

bool LockController::blocksButton(int buttonId)
{
    if (!protectionrules::barButtonBlocked(m_settings->uiLocked, buttonId))
        return false;
    return blocks();
}

bool LockController::askNewPassword()
{
    LockDialog dialog(LockDialog::Mode::Set, m_host);
    // The card makes the hash on the pool before it closes; without one nothing was set.
    if (modalcard::execCard(dialog) != 1 || dialog.madeHash().isEmpty())
        return false;
    m_settings->protectPasswordHash = dialog.madeHash();
    fixEpochBaseline(*m_settings);
    noteChanged();
    return true;
}

void LockController::toggleUiLock()
{
    if (m_settings->uiLocked) {
        blocks();
        return;
    }
    if (m_settings->protectPasswordHash.isEmpty()) {
        if (!askNewPassword())
            return;
        emit toastRequested(Lang::tr("程序保护密码已设置"), Toast::Info);
    }
    engageUiLock();
}

void LockController::engageUiLock()
{
    m_settings->uiLocked = true;
    fixEpochBaseline(*m_settings);
    noteChanged();
    emit engaged();
    showOverlay();
}

void LockController::unlockUi()
{
    m_settings->uiLocked = false;
    noteChanged();
    if (!m_overlay) {
        m_host->update();
        return;
    }
    if (!m_overlay->isUnlocking())
        m_overlay->beginUnlock();
}

void LockController::showOverlay()
{
    if (!m_overlay) {
        m_overlay = new UiLockOverlay(m_host);
        // The lock screen checks against the stored hash given to it below; asked without one, there is no
        // password an entry could match.
        m_overlay->checkPassword = [](const QString&) { return false; };
        m_overlay->onHashUpgraded = [this](const QString& checked, const QString& upgraded) {
            if (protectionrules::takeUpgradedHash(*m_settings, checked, upgraded))
                noteChanged();
        };
        m_overlay->onUnlocked = [this] { unlockUi(); };
        m_overlay->onRemovePassword = [this] {
            protectionrules::clearProtection(*m_settings);
            noteChanged();
            unlockUi();
            emit toastRequested(Lang::tr("程序保护密码已移除"), Toast::Info);
        };
        m_overlay->onUnlockFinished = [this] { hideOverlay(); };
        m_overlay->onMinimize = [this] { Q_EMIT minimizeRequested(); };
        m_overlay->onMove = [this] { Q_EMIT moveRequested(); };
        m_overlay->setBackgroundPath(m_settings->lockBgPath);
    }
    m_overlay->setVerifier(m_settings->protectPasswordHash);
    m_overlay->setGeometry(m_host->rect());
    emit coverChanged(true);
    m_overlay->show();
    m_overlay->raise();
    m_overlay->setFocus();
    m_host->update();
}

void LockController::hideOverlay()
{
    if (m_overlay) {
        UiLockOverlay* overlay = m_overlay;
        m_overlay = nullptr;
        overlay->hide();
        overlay->deleteLater();
    }
    emit coverChanged(false);
    m_host->update();
}

void LockController::toggleObfuscation()
{
    if (m_settings->obfuscateEnabled) {
        if (m_settings->protectPasswordHash.isEmpty()) {
            emit toastRequested(Lang::tr("未设置程序保护密码，无法解除混淆保护"), Toast::Error);
            return;
        }
        LockDialog dialog(LockDialog::Mode::Verify, m_host);
        const QString checked = m_settings->protectPasswordHash;
        dialog.setVerifier(checked);
        dialog.onVerified = [this, &dialog, checked](const QString&) {
            if (protectionrules::takeUpgradedHash(*m_settings, checked, dialog.upgradedHash()))
                noteChanged();
        };
        dialog.onRemoveConfirmed = [this] {
            protectionrules::clearProtection(*m_settings);
            noteChanged();
        };
        if (modalcard::execCard(dialog) != 1)
            return;
        m_settings->obfuscateEnabled = false;
        noteChanged();
        emit toastRequested(Lang::tr("混淆保护已关闭"), Toast::Info);
        return;
    }
    if (m_settings->protectPasswordHash.isEmpty() && !askNewPassword())
        return;
    m_settings->obfuscateEnabled = true;
    fixEpochBaseline(*m_settings);
    noteChanged();
    emit toastRequested(protectionrules::obfuscationOnToast(*m_settings), Toast::Info);
}

void LockController::onProtectCommitted(const QString& hash, const QMap<QString, QString>& rules)
{
    const bool newPassword = !hash.isEmpty() && hash != m_settings->protectPasswordHash;
    // An empty hash ends the lock and the obfuscation with it (commitProtection).
    protectionrules::commitProtection(*m_settings, hash, rules);
    if (newPassword)
        fixEpochBaseline(*m_settings);
    noteChanged();
    if (!m_settings->uiLocked && m_overlay)
        hideOverlay();
}

void LockController::onLockBackgroundChosen(const QString& path)
{
    m_settings->lockBgPath = path;
    noteChanged();
    if (m_overlay)
        m_overlay->setBackgroundPath(path);
}

void LockController::guardImport(AppSettings& imported, QWidget* over)
{
    guardProtection(*m_settings, imported, "import", over);
}

bool LockController::guardRestore(const AppSettings& before, QWidget* over)
{
    // Without a password there is nothing to guard: the snapshot's protection comes back with the rest, but an
    // account unlock already seen is not seen again.
    if (before.protectPasswordHash.isEmpty()) {
        const int epoch = std::max(before.progUnlockEpoch, m_settings->progUnlockEpoch);
        const bool raised = epoch != m_settings->progUnlockEpoch;
        m_settings->progUnlockEpoch = epoch;
        return raised;
    }
    const AppSettings read = *m_settings;
    AppSettings restored = read;
    // While the card asks, the record keeps the protection it had: nothing the snapshot would lift is lifted
    // behind the card.
    protectionrules::keepLocalProtection(before, *m_settings, false);
    guardProtection(before, restored, "restore", over);
    *m_settings = restored;
    return !sameProtection(read, restored) || read.progUnlockEpoch != restored.progUnlockEpoch;
}

// A panel docked at its edge hides into its strip when the pointer goes onto its settings dialog: a card centred over
// the panel would open against the screen's edge, away from the dialog it was asked from. The caller names that
// dialog: which window is active says nothing here, as the file chooser and the question closed just before leave
// no window of the program active until the window manager hands the focus back.
QWidget* LockController::cardParent(QWidget* over) const
{
    return over && over->isVisible() ? over : m_host;
}

void LockController::guardProtection(const AppSettings& local, AppSettings& incoming, const char* what, QWidget* over)
{
    // The card checks the password against the local hash on the pool; only its word that it matched counts.
    bool given = false;
    if (!sameProtection(local, incoming) && !local.protectPasswordHash.isEmpty()) {
        LockDialog dialog(LockDialog::Mode::Verify, cardParent(over));
        dialog.setVerifier(local.protectPasswordHash);
        dialog.onVerified = [&given](const QString&) { given = true; };
        if (modalcard::execCard(dialog) != 1)
            given = false;
    }
    protectionrules::keepLocalProtection(local, incoming, given);
    if (incoming.protectPasswordHash.isEmpty())
        protectionrules::clearProtection(incoming);
    if (given && !sameProtection(local, incoming) && !incoming.protectPasswordHash.isEmpty())
        fixEpochBaseline(incoming);
    qInfo().noquote() << "[lock]" << what << "protection:" << (given ? "taken from the file" : "kept local");
}

void LockController::settingsReloaded()
{
    if (m_settings->protectPasswordHash.isEmpty())
        protectionrules::clearProtection(*m_settings);
    if (m_settings->uiLocked) {
        const bool newlyLocked = !covers();
        showOverlay();
        // Nothing may stay open above a lock that came in with the file (the settings dialog could clear it).
        if (newlyLocked)
            emit engaged();
    } else if (m_overlay && !m_overlay->isUnlocking()) {
        hideOverlay();
    }
}

void LockController::fixEpochBaseline(AppSettings& settings) const
{
    if (m_seenEpoch)
        settings.progUnlockEpoch = std::max(settings.progUnlockEpoch, *m_seenEpoch);
    else
        settings.progUnlockEpoch = kEpochUnknown;
}

void LockController::applyLockSyncReply(bool replyOk, const QByteArray& body)
{
    int epoch = 0;
    if (!protectionrules::parseLockSyncReply(replyOk, body, &epoch))
        return;
    m_seenEpoch = std::max(m_seenEpoch.value_or(epoch), epoch);
    if (m_settings->progUnlockEpoch < 0) {
        // The protection was set before this epoch was known: it is the one of the time of the lock.
        m_settings->progUnlockEpoch = std::max(epoch, 0);
        qInfo().noquote() << "[lock] account unlock epoch at lock time:" << m_settings->progUnlockEpoch;
        noteChanged();
        return;
    }
    if (epoch <= m_settings->progUnlockEpoch)
        return;
    const bool hadProtection =
        !m_settings->protectPasswordHash.isEmpty() || m_settings->uiLocked || m_settings->obfuscateEnabled;
    m_settings->progUnlockEpoch = epoch;
    protectionrules::clearProtection(*m_settings);
    qInfo().noquote() << "[lock] account unlock epoch" << epoch << "applied";
    noteChanged();
    if (m_overlay)
        hideOverlay();
    emit closeSettingsRequested();
    if (hadProtection)
        emit toastRequested(Lang::tr("已通过账户解除程序锁定"), Toast::Info);
}

void LockController::reloadBackground()
{
    if (!m_overlay)
        return;
    m_overlay->setBackgroundPath(QString());
    m_overlay->setBackgroundPath(m_settings->lockBgPath);
}

void LockController::fitTo(const QRect& rect)
{
    if (m_overlay)
        m_overlay->setGeometry(rect);
}
