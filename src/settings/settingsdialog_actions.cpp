// What a click on the settings dialog does: the press records the id under the pointer (and acts at once for
// the close cross, the window move and the scroll bar), the release runs the action of that id when it lands
// on the same id, or on a footer button.
#include "settings/settingsdialog.h"

#include "settings/colourchoosers.h"
#include "settings/settingsaboutpage.h"
#include "settings/settingsappearancepage.h"
#include "settings/settingsbackuppage.h"
#include "settings/settingsiconspage.h"
#include "settings/settingsids.h"
#include "settings/settingspage.h"
#include "settings/settingsprotectpage.h"
#include "settings/settingssliders.h"
#include "settings/sliderwidget.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/msgdialog.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QWindow>

#include <cmath>

namespace {

SettingsDialog::MenuRunner& menuRunner()
{
    static SettingsDialog::MenuRunner runner;
    return runner;
}

QAction* runMenu(QMenu& menu, const QPoint& pos)
{
    if (menuRunner())
        return menuRunner()(menu, pos);
    return menu.exec(pos);
}

} // namespace

SettingsDialog::MenuRunner SettingsDialog::setMenuRunner(MenuRunner runner)
{
    MenuRunner previous = std::move(menuRunner());
    menuRunner() = std::move(runner);
    return previous;
}

// ---- press and release ----------------------------------------------------------------------------------

void SettingsDialog::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The hotkey field keeps recording while it has the focus, and the painted rows take none: a click anywhere
    // else ends the recording, so Return and Escape afterwards reach the dialog and not the field.
    if (hotkeyEditor()->hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        if (SettingsPage* page = pageObject(m_page))
            page->takePress(Qt::RightButton, toContent(pos));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int h = height();
    if (closeRect().adjusted(-4, -4, 4, 4).contains(pos)) {
        reject();
        return;
    }
    if (pos.y() < 45) {
        if (QWindow* window = windowHandle())
            window->startSystemMove();
        return;
    }
    if (settingskit::pageScrolls(m_page) && !m_scrollBar.thumb.isNull()) {
        if (m_scrollBar.thumb.contains(pos)) {
            m_draggingThumb = true;
            m_dragStartY = pos.y();
            m_dragStartScroll = m_scroll;
            grabMouse();
            return;
        }
        if (m_scrollBar.track.contains(pos)) {
            const int content = std::max(1, m_contentBottom);
            const int maxScroll = settingskit::maxScrollOf(content, h);
            if (maxScroll > 0) {
                const int thumb = std::max(28, int(std::lround(double(h - 120) * (h - 120) / content)));
                const double at = double(pos.y() - thumb / 2.0 - 58) * maxScroll / std::max(1, h - thumb - 120);
                m_scroll = std::clamp(int(std::lround(at)), 0, maxScroll);
                placeEditors();
                update();
            }
            return;
        }
    }
    m_pressedId = -1;
    if (SettingsPage* page = pageObject(m_page); page && page->takePress(Qt::LeftButton, toContent(pos)))
        return;
    for (int id : {settingsids::RestoreDefaults, settingsids::CancelButton, settingsids::OkButton})
        if (footerRect(id).contains(pos))
            m_pressedId = id;
    if (m_pressedId < 0) {
        const QPoint content = toContent(pos);
        for (const HitArea& hit : m_hits) {
            if (hit.kind == 0)
                continue;
            const bool frame = hit.kind == 1;
            if (hit.rect.contains(frame ? pos : content)) {
                m_pressedId = hit.id;
                break;
            }
        }
    }
    m_pressedInside = m_pressedId >= 0;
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
    m_pressedInside = false;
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
    else if (pressed < 0 || (!settingsids::isFooterButton(pressed) && !hitTestId(pos, pressed))) {
        update();
        return;
    }
    runAction(action, mapToGlobal(pos));
    update();
}

// ---- dispatch -------------------------------------------------------------------------------------------

void SettingsDialog::runAction(int id, const QPoint& globalPos)
{
    // Ids of the row lists mean something only on their own page.
    if (settingsids::decode(m_page, id).target != settingsids::Target::Frame) {
        runRowAction(id);
        return;
    }
    const settingsids::Decoded frame = settingsids::decodeFrame(id);
    switch (frame.target) {
    case settingsids::Target::Nav:
        openPage(frame.row);
        return;
    case settingsids::Target::Toggle:
        flipToggle(frame.row);
        return;
    case settingsids::Target::Choice:
        pickChoice(frame.row, frame.column);
        return;
    default:
        break;
    }
    if (runFrameButton(id))
        return;
    // The fixed ids are one page's each; the dispatch does not depend on the page on show.
    for (int page = 0; page < settingspageid::kCount; ++page)
        if (SettingsPage* object = pageObject(page); object && object->runButton(id, globalPos))
            return;
}

// A page of the navigation; the protection page asks for the password first.
void SettingsDialog::openPage(int page)
{
    if (page == settingspageid::Protect && !protectPage()->unlocked() && !protectPage()->ensureAccess())
        return;
    switchPage(page);
}

void SettingsDialog::flipToggle(int index)
{
    if (bool AppSettings::*member = settingsrows::toggleMember(index))
        m_edited.*member = !(m_edited.*member);
    previewCopy();
    update();
}

// One side of a two-way choice: the page whose row table has it runs it.
void SettingsDialog::pickChoice(int index, int value)
{
    for (const std::unique_ptr<SettingsPage>& page : m_pages)
        if (page->pickChoice(index, value))
            break;
    update();
}

// The frame's own controls; true when id was one of them.
bool SettingsDialog::runFrameButton(int id)
{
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

void SettingsDialog::runRowAction(int id)
{
    const settingsids::Decoded d = settingsids::decode(m_page, id);
    SettingsPage* page = pageObject(m_page);
    if (!page || d.target == settingsids::Target::None || d.row < 0 || d.row >= page->rowCount())
        return;
    page->runRow(d);
}

QAction* SettingsDialog::execMenu(QMenu& menu, const QPoint& globalPos)
{
    return runMenu(menu, globalPos);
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
    // Each page puts back its own keys.
    const AppSettings defaults;
    for (const std::unique_ptr<SettingsPage>& page : m_pages)
        page->restoreDefaults(m_edited, defaults);
    const AppSettings& s = m_edited;
    for (int key : {0, 1, 2, 3, 5, 6, 7, 8, 11, 12, 10, 14, 13, 4}) {
        const SliderSpec* spec = settingssliders::sliderSpec(key);
        m_sliders->sliderForKey(key)->setValue(s.*(spec->member), false);
    }
    for (const std::unique_ptr<SettingsPage>& page : m_pages)
        page->showCopy(false);
    previewCopy();
    m_iconCacheCleared = false;
    relayout();
    update();
}

// ---- menus ----------------------------------------------------------------------------------------------

// ---- choosers -------------------------------------------------------------------------------------------

void SettingsDialog::clearIconCache()
{
    if (!m_actions)
        return; // nothing was cleared, so the button does not claim it
    m_actions->clearIconCache();
    m_iconCacheCleared = true;
    update();
}
