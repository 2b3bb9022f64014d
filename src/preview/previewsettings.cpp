/*
 * Drives the settings dialog and the log viewer through scripted page changes, wheel scrolls, a
 * click, and language and theme switches, saving a screenshot after each step. Every dialog comes
 * from makeSettingsDialog, built on an AppSettings, a sample group model from previewModel and one
 * shared NoActions object. Those actions do nothing, except the backup queries, which go to
 * BackupEngine and BackupScheduler. The base language is kept in a function-local static: variants
 * switch to English for a moment and then return to previewBaseLanguage(), not to a fixed value.
 * Theme switches save the previous dark flag and restore it afterwards.
 */
#include "preview/previewgenerators.h"

#include "backup/backupengine.h"
#include "backup/backupscheduler.h"
#include "icons/iconloader.h"
#include "settings/settingsdialog.h"
#include "support/logviewerdialog.h"
#include "ui/appsettings.h"
#include "ui/hintcarddialog.h"
#include "ui/lang.h"
#include "ui/modalcard.h"
#include "ui/settingskit.h"
#include "ui/theme.h"
#include "ui/writegate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <memory>

namespace {

// The screenshots show the dialog as the program runs it, with every action there; none reaches a panel. The
// backup page lists the snapshots of its folder as the program does, and starts no backup.
class NoActions : public SettingsActions
{
public:
    void previewSettings(const AppSettings&) override {}
    void clearIconCache() override {}
    void exportUserData() override {}
    void importUserData() override {}
    void checkForUpdates() override {}
    void exportLogs() override {}
    void uninstall(bool) override {}
    void factoryReset() override {}
    // Returns false, so no edit ever reaches a panel item.
    bool editPanelItem(int, int, const std::function<void(Item&)>&) override { return false; }
    void iconsChanged() override {}
    void lockBackgroundChosen(const QString&) override {}
    void protectionCommitted(const QString&, const QMap<QString, QString>&) override {}
    // Always reports NoController and never runs the job.
    BackupStart startBackup(const BackupJobs::Job&) override { return BackupStart::NoController; }
    void cancelBackup() override {}
    QString defaultBackupDir() const override
    {
        return BackupEngine::backupDir(previewgenerators::previewProgramFolder());
    }
    QList<BackupEngine::SnapshotInfo> backupSnapshots(const QString& folder) const override
    {
        return BackupEngine::listSnapshots(folder);
    }
    // This one does act on the disk: BackupEngine removes stale parts older than maxAgeSecs in the
    // given folder.
    void removeStaleBackupParts(const QString& folder, int maxAgeSecs) override
    {
        BackupEngine::removeStaleParts(folder, maxAgeSecs);
    }
    bool isBackupDirBlockedByFile(const QString& folder) const override
    {
        return BackupScheduler::isBlockedByFile(folder);
    }
};

std::unique_ptr<SettingsDialog> makeSettingsDialog(AppSettings* settings, const QList<Group>* groups)
{
    // One static instance is shared by every dialog, which keeps only a pointer to it. Being
    // static, it outlives all of them.
    static NoActions actions;
    return std::make_unique<SettingsDialog>(settings, previewgenerators::previewProgramFolder(), &actions, groups);
}

// The pages show real icons: each sample item's icon is loaded once before a dialog is built on the model.
void loadModelIcons(const QList<Group>& groups)
{
    // The returned pixmaps are dropped; only the loading matters here.
    for (const Group& g : groups)
        for (const Item& item : g.items)
            iconloader::loadIconPixmap(item.path);
}

// A wheel turn over the page area; steps add up.
void scroll(QWidget* dialog, int d)
{
    // The point is in dialog coordinates. Following Qt's convention of 120 per notch, d = -960 is
    // eight notches downward, and repeated calls add up.
    const QPointF pos(320, 400);
    QWheelEvent wheel(pos, dialog->mapToGlobal(pos), QPoint(), QPoint(0, d), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(dialog, &wheel);
}

// Callers pass false when they want the grab without flushing pending events first.
void save(QWidget* widget, const QString& folder, const QString& name, bool processEvents = true)
{
    if (processEvents)
        QCoreApplication::processEvents();
    previewgenerators::savePreviewShot(widget, folder + QLatin1Char('/') + name);
}

int& baseLanguage()
{
    // Holds 0 or 1 only, because setPreviewBaseLanguage maps every other value to 0. The English
    // run uses 1.
    static int language = 0;
    return language;
}

// A left click at a point of the dialog.
void click(QWidget* widget, const QPoint& pos)
{
    // The press carries LeftButton in its buttons and the release carries none, which matches the
    // button state of a real click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
}

// Selects the page, then processes events before grabbing, through save's default.
void shot(SettingsDialog* dialog, settingspageid::Page page, const QString& folder, const QString& name)
{
    dialog->setPage(page);
    save(dialog, folder, name);
}

// The language for a variant, announced so open windows lay their texts out again.
void setPreviewLanguage(int language)
{
    Lang::setLanguage(language);
    Lang::notifyChanged();
}

void writeZeroFile(const QString& path, int kib)
{
    QFile f(path);
    if (!writegate::open(f, QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Writes kib blocks of 1024 zero bytes, so 1240 gives 1,269,760 bytes. A failed open writes
    // nothing, and the results of the writes are not checked.
    const QByteArray block(1024, '\0');
    for (int i = 0; i < kib; ++i)
        f.write(block);
}

// The log viewer in both palettes, and narrow.
void previewLogViewer(const QString& folder)
{
    // The dark flag is saved first, because the viewer is switched to dark and then back.
    const bool wasDark = theme::currentTheme().isDark;
    LogViewerDialog viewer(previewgenerators::previewProgramFolder());
    viewer.resize(900, 620);
    save(&viewer, folder, QStringLiteral("log-viewer.png"));
    theme::setDarkTheme(true);
    viewer.applyTheme();
    viewer.reload();
    save(&viewer, folder, QStringLiteral("log-viewer-dark.png"));
    theme::setDarkTheme(wasDark);
    viewer.applyTheme();
    // Narrow, the long log path is what gives way.
    viewer.resize(520, 620);
    save(&viewer, folder, QStringLiteral("log-viewer-narrow.png"));
}

} // namespace

namespace previewgenerators {

void setPreviewBaseLanguage(int language)
{
    // Any value other than 1 becomes 0, so both 2 and -1 select the base language 0.
    baseLanguage() = language == 1 ? 1 : 0;
    setPreviewLanguage(baseLanguage());
}

int previewBaseLanguage()
{
    return baseLanguage();
}

void savePreviewShot(QWidget* widget, const QString& path)
{
    // The pixmap is taken before the cut-label report runs on the same widget, and only the pixmap
    // is saved.
    const QPixmap shot = widget->grab();
    settingskit::reportCutLabels(widget);
    writegate::saveImage(shot.toImage(), path);
}

// A data folder as a Linux user has it. Only shown: nothing of the preview creates or reads anything there
// that matters (the screenshots go to the output folder only).
QString previewProgramFolder()
{
    // A fixed path, so every dialog derives its folders from the same place, including the default
    // backup folder through BackupEngine::backupDir.
    return QStringLiteral("/home/user/.local/share/Kestrune/KestrunePanel");
}

void addPreviewGroup(QList<Group>& groups, const QString& name, const QStringList& paths)
{
    Group g;
    // The group name is translated in the language active at build time. Item names come from
    // completeBaseName, so "/usr/bin/gnome-text-editor" becomes "gnome-text-editor".
    g.name = Lang::tr(name);
    for (const QString& path : paths) {
        Item item;
        item.path = path;
        item.name = QFileInfo(path).completeBaseName();
        g.items.append(item);
    }
    groups.append(g);
}

QList<Group> previewModel(bool full)
{
    const QString bin = QStringLiteral("/usr/bin/");
    QStringList common{bin + QStringLiteral("gnome-text-editor"), bin + QStringLiteral("gimp"),
                       bin + QStringLiteral("gnome-calculator")};
    QStringList tools{bin + QStringLiteral("gnome-system-monitor")};
    // With full, the first two groups have five and three items; without it, three and one. The
    // third group is always empty.
    if (full) {
        common << bin + QStringLiteral("gnome-terminal") << bin + QStringLiteral("nautilus");
        tools << bin + QStringLiteral("gnome-control-center") << bin + QStringLiteral("gnome-disks");
    }
    QList<Group> groups;
    addPreviewGroup(groups, QStringLiteral("常用"), common);
    addPreviewGroup(groups, QStringLiteral("工具"), tools);
    addPreviewGroup(groups, QStringLiteral("游戏"), {});
    return groups;
}

void previewSettingsGeneral(const QString& folder)
{
    const std::pair<const char*, QString> variants[] = {
        {"settings-lock-default.png", QString()},
        {"settings-lock-custom.png", QStringLiteral("/home/user/Videos/lock-demo.mp4")},
    };
    const QList<Group> noGroups;
    // Two dialogs are built, one with an empty lock background and one with a video path, and each
    // is saved after scrolling the General page by -1920 (sixteen notches). The dialog is never
    // shown, and save skips the event flush.
    for (const auto& [name, lockBackground] : variants) {
        AppSettings settings;
        settings.lockBgPath = lockBackground;
        auto dialog = makeSettingsDialog(&settings, &noGroups);
        dialog->setPage(settingspageid::Page::General);
        scroll(dialog.get(), -1920);
        save(dialog.get(), folder, QLatin1String(name), false);
    }
}

void previewSettings258(const QString& folder)
{
    QList<Group> groups = previewModel(true);
    loadModelIcons(groups);
    AppSettings settings;
    // A chosen background, so its card shows the thumbnail beside the opacity slider (a video: nothing is read).
    settings.bgImagePath = QStringLiteral("/home/user/Videos/panel-background.mp4");
    auto dialog = makeSettingsDialog(&settings, &groups);

    // These three shots are taken at scroll positions 0, -960 and -2880, because the two scrolls
    // add up.
    dialog->setPage(settingspageid::Page::Appearance);
    dialog->show();
    save(dialog.get(), folder, QStringLiteral("settings-appearance-top.png"));
    scroll(dialog.get(), -960);
    save(dialog.get(), folder, QStringLiteral("settings-appearance-half.png"));
    scroll(dialog.get(), -1920);
    save(dialog.get(), folder, QStringLiteral("settings-appearance-mid.png"));

    shot(dialog.get(), settingspageid::Page::General, folder, QStringLiteral("settings-general.png"));
    shot(dialog.get(), settingspageid::Page::Icons, folder, QStringLiteral("settings-icons-groups.png"));
    shot(dialog.get(), settingspageid::Page::Monitor, folder, QStringLiteral("settings-monitor.png"));
    shot(dialog.get(), settingspageid::Page::Protect, folder, QStringLiteral("settings-protect.png"));

    // The model changes under the open page: every group's last item moves to the first group.
    for (int g = groups.size() - 1; g >= 0; --g) {
        if (groups[g].items.isEmpty())
            continue;
        const Item moved = groups[g].items.takeLast();
        groups[0].items.append(moved);
    }
    // The dialog holds a pointer to groups, so these passes paint the changed model first. Then
    // the dialog is refreshed and painted again.
    for (int i = 0; i < 20; ++i) {
        dialog->update();
        QCoreApplication::processEvents();
    }
    dialog->refresh();
    for (int i = 0; i < 10; ++i) {
        dialog->update();
        QCoreApplication::processEvents();
    }
    // No flush here, because the loops above have just processed events.
    save(dialog.get(), folder, QStringLiteral("settings-protect-model-moved.png"), false);

    shot(dialog.get(), settingspageid::Page::About, folder, QStringLiteral("settings-about.png"));
    // Two -1920 scrolls add up to -3840 to reach the bottom of the About page.
    scroll(dialog.get(), -1920);
    scroll(dialog.get(), -1920);
    save(dialog.get(), folder, QStringLiteral("settings-about-bottom.png"));

    // Every page painted from top to bottom (not saved), so a text check sees every row.
    for (int page = 0; page < settingspageid::kCount; ++page) {
        dialog->setPage(page);
        for (int step = 0; step < 12; ++step) {
            QCoreApplication::processEvents();
            dialog->grab();
            scroll(dialog.get(), -240);
        }
    }

    const bool wasDark = theme::currentTheme().isDark;
    theme::setDarkTheme(true);
    // Editor styles are applied again after each theme change, once for dark and once when the
    // theme is restored.
    dialog->applyEditorStyles();
    dialog->update();
    const std::pair<const char*, settingspageid::Page> darkPages[] = {
        {"appearance-top", settingspageid::Page::Appearance},
        {"general", settingspageid::Page::General},
        {"icons", settingspageid::Page::Icons},
        {"about", settingspageid::Page::About}};
    for (const auto& [name, page] : darkPages)
        shot(dialog.get(), page, folder, QStringLiteral("settings-%1-dark.png").arg(QLatin1String(name)));
    theme::setDarkTheme(wasDark);
    dialog->applyEditorStyles();
    dialog->update();
    dialog->hide();
    // The dialog is destroyed before the log viewer is built.
    dialog.reset();

    previewLogViewer(folder);
}

void previewSettingsProtect(const QString& folder)
{
    const QList<Group> groups = previewModel(false);
    loadModelIcons(groups);
    AppSettings settings;
    auto dialog = makeSettingsDialog(&settings, &groups);

    dialog->setPage(settingspageid::Page::Protect);
    dialog->show();
    save(dialog.get(), folder, QStringLiteral("settings-protect.png"));
    dialog->setPage(settingspageid::Page::General);
    // -6400 is far enough to reach the end of the page.
    scroll(dialog.get(), -6400);
    save(dialog.get(), folder, QStringLiteral("settings-general-bottom.png"));
    // Switches to English for one shot only, then goes back to the base language, so during the
    // English run this stays English.
    setPreviewLanguage(1);
    shot(dialog.get(), settingspageid::Page::Protect, folder, QStringLiteral("settings-protect-en.png"));
    setPreviewLanguage(previewBaseLanguage());
    dialog->setPage(settingspageid::Page::Appearance);
    scroll(dialog.get(), -6400);
    save(dialog.get(), folder, QStringLiteral("settings-appearance-bg.png"));
    hintcarddialog::previewBackgroundHintCard(dialog.get(), folder + QStringLiteral("/hint-bg.png"));
    {
        // The footer's "restore defaults" asks first; the question card is grabbed and declined.
        ScopedCardRunner runner([&folder](QDialog& card) {
            savePreviewShot(&card, folder + QStringLiteral("/msg-restore-defaults.png"));
            // Returning Rejected declines the question, so no defaults are restored.
            return int(QDialog::Rejected);
        });
        // Clicks the centre of the footer button's rectangle. The runner handles any card opened
        // inside this block and stops when the block ends.
        click(dialog.get(), dialog->footerRect(settingsids::RestoreDefaults).center());
    }
    dialog->hide();
}

void previewSettingsBackup(const QString& folder)
{
    const QString sampleDir = folder + QStringLiteral("/_backup_preview");
    writegate::makePath(sampleDir);
    // Named as this program names its snapshots (with milliseconds), so the page lists them.
    const std::pair<const char*, int> snapshots[] = {
        {"Kestrune-PreRestore-20261106-131626-000.zip", 1240}, {"Kestrune-Auto-20261106-131544-000.zip", 1180},
        {"Kestrune-Auto-20261106-131514-000.zip", 1160},       {"Kestrune-Auto-20261106-111421-000.zip", 1150},
        {"Kestrune-PreRestore-20261106-102330-000.zip", 1140}, {"Kestrune-PreRestore-20261106-102042-000.zip", 1130},
        {"Kestrune-Auto-20261106-101919-000.zip", 1120},       {"Kestrune-Auto-20261106-101909-000.zip", 1110},
        {"Kestrune-Auto-20261106-101817-000.zip", 1100},
    };
    // Only the names and sizes matter, since each file is filled with zeros. Nine files are listed
    // against a retain count of 10.
    for (const auto& [name, kib] : snapshots)
        writeZeroFile(sampleDir + QLatin1Char('/') + QLatin1String(name), kib);

    AppSettings settings;
    settings.backupDir = sampleDir;
    settings.backupAuto = true;
    settings.backupIntervalDays = 1;
    settings.backupRetain = 10;
    const QList<Group> noGroups;
    auto dialog = makeSettingsDialog(&settings, &noGroups);
    dialog->setPage(settingspageid::Page::Backup);
    dialog->show();
    save(dialog.get(), folder, QStringLiteral("settings-backup.png"));
    // The English variant of the same page, after which the base language is restored.
    setPreviewLanguage(1);
    shot(dialog.get(), settingspageid::Page::Backup, folder, QStringLiteral("settings-backup-en.png"));
    setPreviewLanguage(previewBaseLanguage());
    dialog->hide();
}

} // namespace previewgenerators
