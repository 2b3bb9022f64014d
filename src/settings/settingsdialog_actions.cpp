// What a click on the settings dialog's frame does: the press records the frame id under the pointer (and acts at
// once for the close cross, the window move and the scroll bar), the release runs the action of that id when it
// lands on the same id, or the footer button it lands on whatever was pressed (a page hands on a release that is
// not its own click, so that one reaches the footer too).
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

#include <cmath>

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

int SettingsDialog::frameIdAt(const QPoint& pos) const
{
    for (int id : {settingsids::RestoreDefaults, settingsids::CancelButton, settingsids::OkButton})
        if (footerRect(id).contains(pos))
            return id;
    const QList<settingspageid::Page> pages = settingspagetable::navigation();
    for (int i = 0; i < pages.size(); ++i)
        if (navRect(i).contains(pos))
            return settingsids::navId(int(pages[i]));
    if (closeRect().contains(pos))
        return settingsids::CloseCross;
    return -1;
}

// The thin scroll bar of a page that shows it: a press on the thumb drags it, one on the track jumps there.
bool SettingsDialog::pressScrollBar(const QPoint& pos)
{
    if (m_scrollBar.thumb.isNull())
        return false;
    if (m_scrollBar.thumb.contains(pos)) {
        m_draggingThumb = true;
        m_dragStartY = pos.y();
        m_dragStartScroll = m_scroll;
        grabMouse();
        return true;
    }
    if (!m_scrollBar.track.contains(pos))
        return false;
    const int h = height();
    const int content = std::max(1, contentBottom());
    const int maxScroll = settingskit::maxScrollOf(content, h);
    if (maxScroll > 0) {
        const int thumb = std::max(28, int(std::lround(double(h - 120) * (h - 120) / content)));
        const double at = double(pos.y() - thumb / 2.0 - 58) * maxScroll / std::max(1, h - thumb - 120);
        scrollTo(std::clamp(int(std::lround(at)), 0, maxScroll));
    }
    return true;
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
    if (pressScrollBar(pos))
        return;
    m_pressedId = frameIdAt(pos);
    update();
}

void SettingsDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_draggingThumb) {
        m_draggingThumb = false;
        releaseMouse();
        update();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int pressed = m_pressedId;
    m_pressedId = -1;
    if (pressed == settingsids::CloseCross) {
        reject();
        return;
    }
    int action = pressed;
    if (footerRect(settingsids::OkButton).contains(pos))
        action = settingsids::OkButton;
    else if (footerRect(settingsids::CancelButton).contains(pos))
        action = settingsids::CancelButton;
    else if (footerRect(settingsids::RestoreDefaults).contains(pos))
        action = settingsids::RestoreDefaults;
    else if (pressed < 0 || (!settingsids::isFooterButton(pressed) && frameIdAt(pos) != pressed)) {
        update();
        return;
    }
    runAction(action, mapToGlobal(pos));
    update();
}

// ---- dispatch -------------------------------------------------------------------------------------------

void SettingsDialog::runAction(int id, const QPoint& globalPos)
{
    if (runFrameAction(id))
        return;
    currentPageObject()->runAction(id, globalPos);
}

// The frame's own controls; true when id was one of them.
bool SettingsDialog::runFrameAction(int id)
{
    const settingsids::Decoded nav = settingsids::decodeFrame(id);
    if (nav.target == settingsids::Target::Nav) {
        openPage(settingspageid::pageAt(nav.row));
        return true;
    }
    switch (id) {
    case settingsids::CloseCross:
    case settingsids::CancelButton:
        reject();
        return true;
    case settingsids::RestoreDefaults:
        restoreDefaults();
        return true;
    case settingsids::OkButton:
        accept();
        return true;
    default:
        return false;
    }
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
