// The general page's own actions and its hotkey field. The lock background and the data transfer reach the panel
// at once through the dialog's callbacks; the rest edits the copy.
#include "settings/settingsgeneralpage.h"

#include "platform/globalhotkey.h"
#include "settings/settingsactions.h"
#include "settings/settingspages.h"
#include "settings/settingsrows.h"
#include "ui/appsettings.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/msgdialog.h"

#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QWidget>

SettingsGeneralPage::SettingsGeneralPage(SettingsPageHost& host) : SettingsPage(host)
{
    QWidget* dialog = m_host.dialogWidget();
    const QString hotkey = m_host.editedSettings().summonHotkey;
    m_hotkeyEdit = new QKeySequenceEdit(QKeySequence(hotkey, QKeySequence::PortableText), dialog);
    m_hotkeyEdit->setObjectName(QStringLiteral("hotkeyEditor"));
    m_hotkeyEdit->setFocusPolicy(Qt::StrongFocus);
    // The dialog hands the editor's events to editorEvent.
    m_hotkeyEdit->installEventFilter(dialog);
    m_hotkeyEdit->hide();
    // Connected in the dialog's name: it drops them before its pages go.
    QObject::connect(m_hotkeyEdit, &QKeySequenceEdit::keySequenceChanged, dialog, [this] { takeHotkeyFromEditor(); });
    // A recording left without a usable key (a modifier let go, the focus moved on) leaves the editor blank
    // while the hotkey is unchanged: show the one OK will keep.
    QObject::connect(m_hotkeyEdit, &QKeySequenceEdit::editingFinished, dialog, [this] {
        const QString kept = m_host.editedSettings().summonHotkey;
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
        m_host.editedCopy().summonHotkey = text;
        return;
    }
    qInfo().noquote() << "[settings] hotkey refused (needs a modifier):" << text;
    {
        const QSignalBlocker block(m_hotkeyEdit);
        m_hotkeyEdit->setKeySequence(QKeySequence(m_host.editedSettings().summonHotkey, QKeySequence::PortableText));
    }
    // Not from inside the editor's own key handling: the card runs an event loop.
    QWidget* dialog = m_host.dialogWidget();
    QMetaObject::invokeMethod(
        dialog,
        [dialog, text] {
            MsgDialog::showInfoCard(
                dialog, Lang::tr("呼出面板快捷键"),
                Lang::tr("“%1”不能作为快捷键：请同时按下 Ctrl、Alt、Shift 或 Super 键与另一个键，例如 Ctrl+Alt+G。")
                    .arg(QKeySequence(text, QKeySequence::PortableText).toString(QKeySequence::NativeText)));
        },
        Qt::QueuedConnection);
}

bool SettingsGeneralPage::editorEvent(QObject* watched, QEvent* event)
{
    if (watched != m_hotkeyEdit || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Delete) &&
        !m_hotkeyEdit->keySequence().isEmpty()) {
        m_hotkeyEdit->clear();
        m_host.editedCopy().summonHotkey.clear();
        return true;
    }
    return false;
}

QWidget* SettingsGeneralPage::rowEditor(const SettingsRow& row, int control)
{
    return row.kind == SettingsRow::Hotkey && control < 0 ? m_hotkeyEdit : nullptr;
}

void SettingsGeneralPage::hideEditors()
{
    m_hotkeyEdit->hide();
}

void SettingsGeneralPage::showCopy(bool /*whileEditing*/)
{
    const QSignalBlocker block(m_hotkeyEdit);
    m_hotkeyEdit->setKeySequence(QKeySequence(m_host.editedSettings().summonHotkey, QKeySequence::PortableText));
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

bool SettingsGeneralPage::runButton(int id, const QPoint& globalPos)
{
    SettingsActions* actions = m_host.actions();
    switch (id) {
    case settingsids::RevealMethodMenu:
        showRevealMenu(globalPos);
        return true;
    case settingsids::HotkeyField:
        m_hotkeyEdit->setFocus(Qt::OtherFocusReason);
        return true;
    case settingsids::ChooseLockBackground:
        chooseLockBackground();
        return true;
    case settingsids::ResetLockBackground:
        m_host.editedCopy().lockBgPath.clear();
        if (actions)
            actions->lockBackgroundChosen(QString());
        m_host.relayout();
        return true;
    case settingsids::OpenDataFolder:
        settingspages::openFolder(m_host.dataDir());
        return true;
    case settingsids::ExportUserData:
        if (actions)
            actions->exportUserData();
        return true;
    case settingsids::ImportUserData:
        if (actions)
            actions->importUserData();
        return true;
    case settingsids::ClearIconCache:
        m_host.clearIconCache();
        return true;
    default:
        return false;
    }
}

// The theme, the group layout, click to open, the hover mode and the language.
bool SettingsGeneralPage::pickChoice(int index, int option)
{
    switch (index) {
    case 0:
        m_host.editSettings([option](AppSettings& s) { s.darkTheme = option == 1; });
        m_host.applyEditorStyles();
        return true;
    case 1:
        m_host.editSettings([option](AppSettings& s) { s.horizontalGroups = option == 1; });
        return true;
    case 2:
        m_host.editSettings([option](AppSettings& s) { s.singleClickOpen = option == 1; });
        return true;
    case 3:
        m_host.editSettings([option](AppSettings& s) { s.hoverMode = option; });
        m_host.relayout();
        return true;
    case 4:
        // The dialog and the panel follow the language at once; OK keeps it, Cancel goes back.
        m_host.editedCopy().language = option;
        Lang::setLanguage(option);
        Lang::notifyChanged();
        m_host.relayout();
        return true;
    default:
        return false;
    }
}

void SettingsGeneralPage::showRevealMenu(const QPoint& globalPos)
{
    const QList<SettingsMenuEntry> entries = {{Lang::tr("按下鼠标中键"), 1},
                                              {Lang::tr("双击鼠标中键"), 2},
                                              {Lang::tr("长按鼠标中键"), 3},
                                              {Lang::tr("长按鼠标右键"), 4}};
    if (m_host.chooseFromMenu(&AppSettings::revealMethod, entries, globalPos))
        m_host.dialogWidget()->update();
}

void SettingsGeneralPage::chooseLockBackground()
{
    QWidget* dialog = m_host.dialogWidget();
    const QString path = ktr::dialogs::openFile(
        dialog, Lang::tr("选择锁屏背景（图片 / 动图 / 视频）"), QString(),
        QStringLiteral("支持的锁屏背景 (*.png *.jpg *.jpeg *.bmp *.gif *.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "图片与动图 (*.png *.jpg *.jpeg *.bmp *.gif);;视频 (*.mp4 *.m4v *.mov *.wmv *.avi *.mkv);;"
                       "所有文件 (*.*)"));
    m_host.clearPressAndHover();
    if (!path.isEmpty()) {
        m_host.editedCopy().lockBgPath = path;
        if (SettingsActions* actions = m_host.actions())
            actions->lockBackgroundChosen(path);
        m_host.relayout();
    }
    dialog->update();
}

// The window's behaviour, the reveal and the hotkey, start-up sorting, the theme and the interaction card's keys; the
// language, the data folder and the lock background stay.
void SettingsGeneralPage::restoreDefaults(AppSettings& copy, const AppSettings& defaults)
{
    copy.startPinned = defaults.startPinned;
    copy.closeToTray = defaults.closeToTray;
    copy.minimizeToTray = defaults.minimizeToTray;
    copy.showItemNames = defaults.showItemNames;
    copy.showNewGroupBtn = defaults.showNewGroupBtn;
    copy.darkTheme = defaults.darkTheme;
    copy.horizontalGroups = defaults.horizontalGroups;
    copy.singleClickOpen = defaults.singleClickOpen;
    copy.edgeSnap = defaults.edgeSnap;
    copy.snapRevealPx = defaults.snapRevealPx;
    copy.revealMethod = defaults.revealMethod;
    copy.summonHotkey = defaults.summonHotkey;
    copy.autoClassify = defaults.autoClassify;
    copy.clickThroughAtZero = defaults.clickThroughAtZero;
    copy.hoverMode = defaults.hoverMode;
    copy.hoverColor = defaults.hoverColor;
    copy.hoverCustomRgb = defaults.hoverCustomRgb;
    copy.hoverOpacity = defaults.hoverOpacity;
}
