// What a click on the settings dialog's frame does: the press records the frame element under the pointer (and acts
// at once for the close cross and the window move), the release runs that element when it lands on the same one, or
// the footer button it lands on whatever was pressed (a page hands on a release that is not its own click, so that one
// reaches the footer too).
#include "settings/settingsdialog.h"

#include "settings/settingsids.h"
#include "settings/settingspage.h"
#include "settings/settingspagetable.h"
#include "ui/lang.h"
#include "ui/msgdialog.h"

#include <QKeySequenceEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

namespace {

SettingsDialog::MenuRunner& menuRunner()
{
    static SettingsDialog::MenuRunner runner;
    return runner;
}

} // namespace

SettingsDialog::MenuRunner SettingsDialog::setMenuRunner(MenuRunner runner)
{
    MenuRunner previous = std::move(menuRunner());
    menuRunner() = std::move(runner);
    return previous;
}

QAction* SettingsDialog::runMenu(QMenu& menu, const QPoint& globalPos)
{
    if (menuRunner())
        return menuRunner()(menu, globalPos);
    return menu.exec(globalPos);
}

// ---- press and release ----------------------------------------------------------------------------------

settingsids::Element SettingsDialog::frameAt(const QPoint& pos) const
{
    for (settingsids::Action button : {settingsids::RestoreDefaults, settingsids::CancelButton, settingsids::OkButton})
        if (footerRect(button).contains(pos))
            return button;
    const QList<settingspageid::Page> pages = settingspagetable::navigation();
    for (int i = 0; i < pages.size(); ++i)
        if (navRect(i).contains(pos))
            return settingsids::nav(pages[i]);
    if (closeRect().contains(pos))
        return settingsids::CloseCross;
    return {};
}

void SettingsDialog::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The hotkey field keeps recording while it has the focus, and the painted frame takes none: a click anywhere
    // else ends the recording, so Return and Escape afterwards reach the dialog and not the field.
    if (hotkeyEditor()->hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    if (closeRect().adjusted(-4, -4, 4, 4).contains(pos)) {
        reject();
        return;
    }
    if (pos.y() < 45) {
        if (QWindow* window = windowHandle())
            window->startSystemMove();
        return;
    }
    m_pressed = frameAt(pos);
    update();
}

void SettingsDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const settingsids::Element pressed = m_pressed;
    m_pressed = {};
    if (pressed.is(settingsids::CloseCross)) {
        reject();
        return;
    }
    settingsids::Element action = pressed;
    if (footerRect(settingsids::OkButton).contains(pos))
        action = settingsids::OkButton;
    else if (footerRect(settingsids::CancelButton).contains(pos))
        action = settingsids::CancelButton;
    else if (footerRect(settingsids::RestoreDefaults).contains(pos))
        action = settingsids::RestoreDefaults;
    else if (pressed.isNone() || (!settingsids::isFooterButton(pressed) && frameAt(pos) != pressed)) {
        update();
        return;
    }
    runAction(action, mapToGlobal(pos));
    update();
}

// ---- dispatch -------------------------------------------------------------------------------------------

void SettingsDialog::runAction(const settingsids::Element& element, const QPoint& globalPos)
{
    if (runFrameAction(element))
        return;
    currentPageObject()->runAction(element, globalPos);
}

// The frame's own controls; true when the element was one of them.
bool SettingsDialog::runFrameAction(const settingsids::Element& element)
{
    if (element.kind == settingsids::Kind::Nav) {
        openPage(settingspageid::pageAt(element.row));
        return true;
    }
    if (element.is(settingsids::CloseCross) || element.is(settingsids::CancelButton)) {
        reject();
        return true;
    }
    if (element.is(settingsids::RestoreDefaults)) {
        restoreDefaults();
        return true;
    }
    if (element.is(settingsids::OkButton)) {
        accept();
        return true;
    }
    return false;
}

// A page of the navigation, when it lets itself be shown (the protection page asks for the password first).
void SettingsDialog::openPage(settingspageid::Page target)
{
    if (!page(target)->admit())
        return;
    switchPage(target);
}

// ---- restore defaults -----------------------------------------------------------------------------------

void SettingsDialog::restoreDefaults()
{
    const ktr::dialogs::Answer answer = MsgDialog::ask(
        this, Lang::tr("恢复默认"),
        Lang::tr("将把外观与界面相关的设置恢复为初始值（主题、配色、圆角、透明度、图标尺寸、悬停效果、按钮布局、呼出快"
                 "捷键等）。"
                 "\n\n程序保护密码、备份与录屏配置、自定义背景/LOGO/按钮图标、界面语言都不会被改动。\n\n是否继续？"));
    if (answer != ktr::dialogs::Answer::Yes)
        return;
    // Each page puts back its own keys, and its editors show them.
    const AppSettings defaults;
    for (SettingsPage* page : m_pages)
        page->restoreDefaults(m_edited, defaults);
    showCopyInEditors(false);
    edit({}, Preview::Now);
    relayout();
    update();
}
