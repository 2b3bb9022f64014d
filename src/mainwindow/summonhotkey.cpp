/*
 * Turns the summon hotkey text into one held global grab: registerSummonHotkey first drops
 * whatever is held, then parses the text, asks the platform to grab it and maps the result to an
 * Outcome, toasting and logging only when asked to announce. replaceSummonHotkey builds on it for
 * a user's new choice and falls back to the previous text when the new one is unusable or refused.
 * A press of the grabbed keys becomes summonRequested unless a modal dialog is open.
 */
#include "mainwindow/summonhotkey.h"

#include "ui/lang.h"
#include "ui/toast.h"

#include <QApplication>
#include <QDebug>

using ktr::platform::GlobalHotkey;

SummonHotkey::SummonHotkey(std::function<void(const QString&, Toast::Kind)> toast, QObject* parent)
    : QObject(parent), m_toast(std::move(toast))
{
    connect(&m_hotkey, &GlobalHotkey::activated, this, &SummonHotkey::onActivated);
}

SummonHotkey::Outcome SummonHotkey::registerSummonHotkey(const QString& hotkeyText, bool announce)
{
    // Dropped before anything is checked, so an empty, unusable or refused text ends with no
    // hotkey at all rather than the old one.
    unregisterSummonHotkey();
    m_text = hotkeyText;
    if (hotkeyText.trimmed().isEmpty())
        return Outcome::None;
    const auto spec = ktr::platform::parseHotkeyText(hotkeyText);
    if (!spec)
        return Outcome::Unusable;
    const GlobalHotkey::Result result = m_hotkey.registerHotkey(*spec);
    if (result == GlobalHotkey::Result::Registered) {
        qInfo().noquote() << "summon hotkey registered:" << spec->text
                          << QStringLiteral("vk=0x%1").arg(spec->vk, 4, 16, QLatin1Char('0'));
        if (announce && m_toast)
            m_toast(Lang::tr("呼出快捷键已启用：%1").arg(hotkeyText), Toast::Info);
        return Outcome::Registered;
    }
    const Outcome outcome = result == GlobalHotkey::Result::NoDisplay ? Outcome::NoDisplay : Outcome::Refused;
    // The missing display is logged once per object, however often registration is retried.
    if (result == GlobalHotkey::Result::NoDisplay && !m_noDisplayLogged) {
        m_noDisplayLogged = true;
        qInfo() << "[hotkey] no X11 display: a global hotkey is not available";
    }
    // A silent call returns here without the failure warning, so a caller that wants its own
    // message can give it.
    if (!announce)
        return outcome;
    qWarning().noquote() << "summon hotkey register FAILED:" << spec->text;
    if (m_toast)
        m_toast(Lang::tr("快捷键 %1 注册失败，可能已被其他程序占用").arg(hotkeyText), Toast::Error);
    return outcome;
}

QString SummonHotkey::replaceSummonHotkey(const QString& hotkeyText, const QString& previous)
{
    // Registered silently first, so the one toast shown tells the final result, fallback included.
    const Outcome outcome = registerSummonHotkey(hotkeyText, false);
    switch (outcome) {
    case Outcome::Registered:
        if (m_toast)
            m_toast(Lang::tr("呼出快捷键已启用：%1").arg(hotkeyText), Toast::Info);
        return hotkeyText;
    case Outcome::None:
        return hotkeyText; // cleared on purpose: no hotkey
    case Outcome::NoDisplay:
        // Nothing can be grabbed here, the previous one neither: keep the choice for a session that can.
        registerSummonHotkey(hotkeyText, true);
        return hotkeyText;
    case Outcome::Unusable:
    case Outcome::Refused:
        break;
    }
    qWarning().noquote() << "summon hotkey register FAILED:" << hotkeyText << "- keeping" << previous;
    // An empty previous text gives None, so previousWorks is false and the shorter message without
    // a fallback is shown.
    const bool previousWorks = registerSummonHotkey(previous, false) == Outcome::Registered;
    if (m_toast) {
        m_toast(previousWorks
                    ? Lang::tr("快捷键 %1 注册失败，可能已被其他程序占用；仍使用 %2").arg(hotkeyText, previous)
                    : Lang::tr("快捷键 %1 注册失败，可能已被其他程序占用").arg(hotkeyText),
                Toast::Error);
    }
    return previous;
}

void SummonHotkey::unregisterSummonHotkey()
{
    m_hotkey.unregisterHotkey();
}

void SummonHotkey::onActivated()
{
    if (QApplication::activeModalWidget())
        return;
    Q_EMIT summonRequested();
}
