/*
 * Sends every modal dialog a window asks for through one process-wide set of replaceable
 * functions, keeping that set, the two default cards and the folder last chosen in as
 * function-local statics. Each public call tries the installed seam first. Question and
 * information calls then try the default card set at start-up, and only after that fall to a Qt
 * message box. The real file choosers are Qt's own dialog, repainted from the current theme. They
 * start where openStart or saveStart decide, and an accepted choice updates the remembered folder
 * for the next chooser.
 */
#include "ui/dialogseams.h"

#include "platform/launcher.h"
#include "ui/theme.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

namespace ktr::dialogs {

namespace {

Seams& installed()
{
    static Seams s;
    return s;
}

QuestionCard& defaultQuestion()
{
    static QuestionCard card;
    return card;
}

InformationCard& defaultInformation()
{
    static InformationCard card;
    return card;
}

// Shared by all three chooser kinds and empty until some chooser is accepted.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

// Where a chooser opens when the caller names no folder that exists: the folder last chosen in, else the
// documents folder, else home; never the process's working folder.
QString fallbackFolder()
{
    // Checked again each time, as the remembered folder may have been removed since it was chosen.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Where an open or folder chooser starts: `wanted` when that folder or file is there, else the fallback.
QString openStart(const QString& wanted)
{
    // `wanted` may be a file or a folder: exists() accepts either, so a missing "/gone/x.txt"
    // falls to the fallback folder.
    return !wanted.isEmpty() && QFileInfo::exists(wanted) ? wanted : fallbackFolder();
}

// Where a save chooser starts: the suggested file where its folder is there, else the same name in the
// fallback folder.
QString saveStart(const QString& suggested)
{
    const QFileInfo info(suggested);
    // An empty suggestion has no name to carry over, so the chooser simply opens in the fallback
    // folder.
    if (suggested.isEmpty())
        return fallbackFolder();
    if (QFileInfo(info.absolutePath()).isDir())
        return suggested;
    // Example: "D:/gone/backup.json" with D:/gone missing becomes "<fallback>/backup.json"; a
    // suggestion with no file name part opens on the bare fallback folder.
    return info.fileName().isEmpty() ? fallbackFolder() : QDir(fallbackFolder()).filePath(info.fileName());
}

// The chooser in the panel's light or dark colours: Qt's own dialog, as the desktop's would follow its
// own theme instead.
void themeChooser(QFileDialog& dialog)
{
    const Theme& t = theme::currentTheme();
    QPalette p = dialog.palette();
    p.setColor(QPalette::Window, t.windowBackground);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, t.surfaceAlt);
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::Button, t.surfaceAlt);
    p.setColor(QPalette::ButtonText, t.text);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, t.hintText);
    p.setColor(QPalette::ToolTipBase, t.surface);
    p.setColor(QPalette::ToolTipText, t.text);
    p.setColor(QPalette::Disabled, QPalette::Text, t.mutedText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.mutedText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.mutedText);
    dialog.setPalette(p);
}

QString runChooser(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                   QFileDialog::AcceptMode accept, QFileDialog::FileMode mode)
{
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Only folder mode hides files; the open and save choosers still list them.
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    themeChooser(dialog);
    // A cancel and an accept with nothing selected both give an empty string, which callers take
    // as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    // A folder choice is remembered as itself, a file choice as its folder: "C:/a/b.zip" stores
    // "C:/a".
    lastFolder() = mode == QFileDialog::Directory ? chosen : QFileInfo(chosen).absolutePath();
    return chosen;
}

} // namespace

Seams setSeams(Seams seams)
{
    // The old set is moved out and returned by value so ScopedSeams can put it back; passing a
    // default Seams leaves every call on its fallback.
    Seams previous = std::move(installed());
    installed() = std::move(seams);
    return previous;
}

const Seams& seams()
{
    return installed();
}

void setDefaultCards(QuestionCard question, InformationCard information)
{
    defaultQuestion() = std::move(question);
    defaultInformation() = std::move(information);
}

Answer question(QWidget* parent, const QString& title, const QString& text)
{
    // Copies: a replacement may install other seams while it runs.
    if (const auto fn = installed().question)
        return fn(parent, title, text);
    if (const auto card = defaultQuestion())
        return card(parent, title, text);
    // Reached only when neither a seam nor a default card is set.
    const auto answer = QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
    // Any result other than Yes or No is reported as Dismissed.
    return answer == QMessageBox::Yes ? Answer::Yes : answer == QMessageBox::No ? Answer::No : Answer::Dismissed;
}

void information(QWidget* parent, const QString& title, const QString& text, CardKind kind)
{
    if (const auto fn = installed().information)
        return fn(parent, title, text, kind);
    if (const auto card = defaultInformation())
        return card(parent, title, text, kind);
    // Each kind gets the matching message box icon; Question falls to the plain information box.
    if (kind == CardKind::Error)
        QMessageBox::critical(parent, title, text);
    else if (kind == CardKind::Warning)
        QMessageBox::warning(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

QString openFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    if (const auto fn = installed().openFile)
        return fn(parent, caption, folder, filter);
    // ExistingFile mode lets the user accept only a file that is already there.
    return runChooser(parent, caption, openStart(folder), filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QString saveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)
{
    if (const auto fn = installed().saveFile)
        return fn(parent, caption, suggested, filter);
    // AnyFile mode lets a new name be typed, which a save needs.
    return runChooser(parent, caption, saveStart(suggested), filter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    if (const auto fn = installed().folder)
        return fn(parent, caption, folder);
    return runChooser(parent, caption, openStart(folder), QString(), QFileDialog::AcceptOpen, QFileDialog::Directory);
}

QColor chooseColour(QWidget* parent, const QColor& initial, const QString& title)
{
    if (const auto fn = installed().colour)
        return fn(parent, initial, title);
    // Qt's colour dialog, not themed like the file choosers; it returns an invalid colour on
    // cancel.
    return QColorDialog::getColor(initial, parent, title);
}

bool openUrl(const QUrl& url)
{
    if (const auto fn = installed().openUrl)
        return fn(url);
    // With no seam installed, the link goes to the platform launcher, whose result is passed back
    // unchanged.
    return ktr::platform::launcher().openUrl(url);
}

} // namespace ktr::dialogs
