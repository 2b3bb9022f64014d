// The general page's own actions and its hotkey field. The lock background and the data transfer reach the panel
// at once through the dialog's callbacks; the rest edits the copy.
#include "settings/settingsgeneralpage.h"

#include "platform/globalhotkey.h"
#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/msgdialog.h"
#include "ui/userpicture.h"

#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QMouseEvent>

SettingsGeneralPage::SettingsGeneralPage(SettingsPageHost& host, QWidget* parent)
    : SettingsPage(host, settingspageid::Page::General, parent), m_rows(*this, host, settingspageid::Page::General)
{
    const QString hotkey = m_host.settings().summonHotkey;
    m_hotkeyEdit = new QKeySequenceEdit(QKeySequence(hotkey, QKeySequence::PortableText), this);
    m_hotkeyEdit->setObjectName(QStringLiteral("hotkeyEditor"));
    m_hotkeyEdit->setFocusPolicy(Qt::StrongFocus);
    m_hotkeyEdit->installEventFilter(this);
    m_hotkeyEdit->hide();
    connect(m_hotkeyEdit, &QKeySequenceEdit::keySequenceChanged, this, [this] { takeHotkeyFromEditor(); });
    // A recording left without a usable key (a modifier let go, the focus moved on) leaves the editor blank
    // while the hotkey is unchanged: show the one OK will keep.
    connect(m_hotkeyEdit, &QKeySequenceEdit::editingFinished, this, [this] {
        const QString kept = m_host.settings().summonHotkey;
        if (m_hotkeyEdit->keySequence().toString(QKeySequence::PortableText) == kept)
            return;
        const QSignalBlocker block(m_hotkeyEdit);
        m_hotkeyEdit->setKeySequence(QKeySequence(kept, QKeySequence::PortableText));
    });
}

void SettingsGeneralPage::takeHotkeyFromEditor()
{
    const QKeySequence sequence = m_hotkeyEdit->keySequence();
    const QString text = sequence.toString(QKeySequence::PortableText);
    // Only the first combination is ever grabbed; a bare key ("A") can't be a global hotkey and would leave
    // the panel with none: the editor goes back to the hotkey that works, and the user is told why.
    // The editor clears itself when a recording starts; Escape, Backspace and Delete clear the copy themselves
    // (editorEvent). So an empty sequence here says nothing about the hotkey.
    if (sequence.isEmpty())
        return;
    if (ktr::platform::parseHotkeyText(text)) {
        m_host.edit([&text](AppSettings& s) { s.summonHotkey = text; }, SettingsPageHost::Preview::AtOk);
        return;
    }
    qInfo().noquote() << "[settings] hotkey refused (needs a modifier):" << text;
    {
        const QSignalBlocker block(m_hotkeyEdit);
        m_hotkeyEdit->setKeySequence(QKeySequence(m_host.settings().summonHotkey, QKeySequence::PortableText));
    }
    // Not from inside the editor's own key handling: the card runs an event loop.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            MsgDialog::showInfoCard(
                window(), Lang::tr("呼出面板快捷键"),
                Lang::tr("“%1”不能作为快捷键：请同时按下 Ctrl、Alt、Shift 或 Super 键与另一个键，例如 Ctrl+Alt+G。")
                    .arg(QKeySequence(text, QKeySequence::PortableText).toString(QKeySequence::NativeText)));
        },
        Qt::QueuedConnection);
}

bool SettingsGeneralPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_hotkeyEdit || event->type() != QEvent::KeyPress)
        return SettingsPage::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Delete) &&
        !m_hotkeyEdit->keySequence().isEmpty()) {
        m_hotkeyEdit->clear();
        m_host.edit([](AppSettings& s) { s.summonHotkey.clear(); }, SettingsPageHost::Preview::AtOk);
        return true;
    }
    return false;
}

// The hotkey field keeps recording while it has the focus, and the painted rows take none: a press anywhere else
// ends the recording, so Return and Escape afterwards reach the dialog and not the field.
void SettingsGeneralPage::mousePressEvent(QMouseEvent* event)
{
    if (m_hotkeyEdit->hasFocus())
        window()->setFocus(Qt::MouseFocusReason);
    SettingsPage::mousePressEvent(event);
}

void SettingsGeneralPage::placeEditors()
{
    putEditors(m_rows.editorPlaces([this](const SettingsRow& row, int control) -> QWidget* {
        return row.kind == SettingsRow::Hotkey && control < 0 ? m_hotkeyEdit : nullptr;
    }));
}

void SettingsGeneralPage::showCopy(bool /*whileEditing*/)
{
    {
        const QSignalBlocker block(m_hotkeyEdit);
        m_hotkeyEdit->setKeySequence(QKeySequence(m_host.settings().summonHotkey, QKeySequence::PortableText));
    }
    m_rows.showCopy();
}

// The box is the inner line edit's: a key-sequence editor is a plain widget, which paints no style-sheet frame or
// background of its own, so the field showed no box at all while it waited for a key.
void SettingsGeneralPage::styleEditors(const settingspages::EditorStyle& style)
{
    m_hotkeyEdit->setStyleSheet(QStringLiteral("QKeySequenceEdit{border:none;background:transparent;}"
                                               "QKeySequenceEdit QLineEdit{") +
                                style.base + QStringLiteral("}QKeySequenceEdit QLineEdit:focus{") + style.focus +
                                QStringLiteral("}"));
}

bool SettingsGeneralPage::act(const settingsids::Element& element, const QPoint& globalPos)
{
    using settingsids::of;
    SettingsActions* actions = m_host.actions();
    if (element == of(&AppSettings::language, 0) || element == of(&AppSettings::language, 1)) {
        chooseLanguage(element.column);
        return true;
    }
    if (element == of(&AppSettings::revealMethod)) {
        showRevealMenu(globalPos);
        return true;
    }
    if (element == of(&AppSettings::summonHotkey)) {
        m_hotkeyEdit->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (element == of(&AppSettings::lockBgPath, settingsids::kChoose)) {
        chooseLockBackground();
        return true;
    }
    if (element == of(&AppSettings::lockBgPath, settingsids::kReset)) {
        m_host.edit([](AppSettings& s) { s.lockBgPath.clear(); }, SettingsPageHost::Preview::AtOk);
        if (actions)
            actions->lockBackgroundChosen(QString());
        relayout();
        return true;
    }
    if (element.is(settingsids::OpenDataFolder)) {
        settingspages::openFolder(m_host.dataDir());
        return true;
    }
    if (element.is(settingsids::ExportUserData)) {
        if (actions)
            actions->exportUserData();
        return true;
    }
    if (element.is(settingsids::ImportUserData)) {
        if (actions)
            actions->importUserData();
        return true;
    }
    return SettingsPage::act(element, globalPos);
}

// The dialog and the panel follow the language at once; OK keeps it, Cancel goes back.
void SettingsGeneralPage::chooseLanguage(int language)
{
    m_host.edit([language](AppSettings& s) { s.language = language; }, SettingsPageHost::Preview::AtOk);
    Lang::setLanguage(language);
    Lang::notifyChanged();
    relayout();
}

void SettingsGeneralPage::showRevealMenu(const QPoint& globalPos)
{
    const QList<SettingsMenuEntry> entries = {{Lang::tr("按下鼠标中键"), 1},
                                              {Lang::tr("双击鼠标中键"), 2},
                                              {Lang::tr("长按鼠标中键"), 3},
                                              {Lang::tr("长按鼠标右键"), 4}};
    if (chooseFromMenu(&AppSettings::revealMethod, entries, globalPos))
        update();
}

void SettingsGeneralPage::chooseLockBackground()
{
    const QString path = ktr::dialogs::openFile(
        window(), Lang::tr("选择锁屏背景（图片 / 动图 / 视频）"), QString(),
        QStringLiteral("支持的锁屏背景 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    clearPointer();
    if (!path.isEmpty() && userpicture::check(path) == userpicture::Outcome::TooLarge) {
        ktr::dialogs::information(window(), Lang::tr("锁屏背景"), Lang::tr(userpicture::kTooLargeText),
                                  ktr::dialogs::CardKind::Warning);
    } else if (!path.isEmpty()) {
        m_host.edit([&path](AppSettings& s) { s.lockBgPath = path; }, SettingsPageHost::Preview::AtOk);
        if (SettingsActions* actions = m_host.actions())
            actions->lockBackgroundChosen(path);
        relayout();
    }
    update();
}
