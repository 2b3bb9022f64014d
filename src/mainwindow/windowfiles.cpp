/*
 * Connects the window to its configuration store. The layout read begun at construction ends in
 * applyStartupLayout(), which adopts the file or builds the default groups and saves them after
 * the first paint. Later loads, saves and the desktop sync first call finishLayoutNow(), so none
 * of them acts on the empty model of an unfinished start. Settings saves pass along the size the
 * host remembers.
 */
#include "mainwindow/windowfiles.h"

#include "mainwindow/startuplayout.h"
#include "model/defaultlayout.h"
#include "model/desktopcollect.h"
#include "model/panelmodel.h"
#include "ui/appsettings.h"
#include "ui/lang.h"

#include <QDebug>

WindowFiles::WindowFiles(Host host, QObject* parent, const QString& dataDir)
    : QObject(parent), m_host(std::move(host)), m_store(dataDir)
{
    // The host's callbacks are optional, so every one is tested for null before use.
    m_store.setToastHandler([this](const QString& text, Toast::Kind kind) {
        if (m_host.toast)
            m_host.toast(text, kind);
    });
    // The callback runs when the read finishes, or inside finishNow() when a caller needs the
    // layout sooner.
    m_startupLayout = new StartupLayout(
        m_store.layoutPath(), [this](ConfigStore::LayoutRead read) { applyStartupLayout(std::move(read)); }, this);
}

bool WindowFiles::finishLayoutNow()
{
    return m_startupLayout->finishNow();
}

void WindowFiles::applyStartupLayout(ConfigStore::LayoutRead read)
{
    // With no usable file, the defaults go in and are written after the first paint, or at once
    // without that hook. startupLayoutTaken is emitted in both cases.
    if (!adoptLayout(std::move(read))) {
        buildDefaultLayout();
        if (m_host.afterFirstPaint)
            m_host.afterFirstPaint([this] { saveLayout(); });
        else
            saveLayout();
    }
    emit startupLayoutTaken();
}

bool WindowFiles::loadLayout(std::shared_ptr<const ConfigStore::LayoutRead> readAhead)
{
    finishLayoutNow();
    // The order matters: the start's read is finished and pending saves are written before the
    // read-ahead is compared with the file. A read-ahead older than the file is dropped, and the
    // file is parsed again.
    finishLayoutSaves(); // the file as the last save left it
    const QString path = m_store.layoutPath();
    if (readAhead && ConfigStore::readStillCurrent(*readAhead, path))
        return adoptLayout(*readAhead);
    return adoptLayout(ConfigStore::readLayoutFile(path));
}

bool WindowFiles::adoptLayout(ConfigStore::LayoutRead read)
{
    QList<Group> groups;
    if (!m_store.takeLayout(std::move(read), groups))
        return false;
    PanelModel& model = *m_host.model;
    model.replaceGroups(std::move(groups));
    // An index past the new groups, such as 5 with only 3 groups, resets to the first group.
    if (model.currentIndex() >= model.groups().size())
        model.setCurrentGroup(0);
    if (m_host.queueIcons)
        m_host.queueIcons(model.groups(), model.currentIndex());
    return true;
}

bool WindowFiles::saveLayout()
{
    // Never the empty model of a start still reading its layout over the file.
    finishLayoutNow();
    // When the store refuses, layoutSaved is not emitted.
    if (!m_store.saveLayoutSoon(m_host.model->groups()))
        return false;
    emit layoutSaved();
    return true;
}

bool WindowFiles::finishLayoutSaves(int budgetMs)
{
    if (m_store.waitForLayoutSaves(budgetMs))
        return true;
    // The saves keep running; only the wait gives up, with a warning.
    qWarning().noquote() << "layout save still running after" << budgetMs << "ms:" << m_store.layoutPath();
    return false;
}

void WindowFiles::buildDefaultLayout()
{
    QList<Group> groups = defaultlayout::buildDefaultLayout();
    // An empty default set becomes one empty group, so the model never starts with no groups.
    if (groups.isEmpty())
        groups.append(Group{Lang::tr("默认分组"), {}});
    PanelModel& model = *m_host.model;
    model.replaceGroups(std::move(groups));
    model.setCurrentGroup(0);
    if (m_host.queueIcons)
        m_host.queueIcons(model.groups(), model.currentIndex());
}

void WindowFiles::loadSettings()
{
    m_store.loadSettings(*m_host.settings, m_savedSize);
}

bool WindowFiles::saveSettings()
{
    // Without a rememberedSize callback an invalid QSize is passed.
    return m_store.saveSettings(*m_host.settings, m_host.rememberedSize ? m_host.rememberedSize() : QSize());
}

bool WindowFiles::saveSettingsSoon()
{
    return m_store.saveSettingsSoon(*m_host.settings, m_host.rememberedSize ? m_host.rememberedSize() : QSize());
}

void WindowFiles::reportSaveFailure(const QString& path, const QString& message)
{
    m_store.reportSaveFailure(path, message);
}

void WindowFiles::syncDesktopIcons()
{
    finishLayoutNow(); // the collected icons join the saved layout, not the empty one of a start
    DesktopCollectResult result;
    // The lambda's return value tells the model whether the groups changed. result is captured by
    // reference so its new paths and message can be used afterwards; the message is shown even
    // when nothing came.
    m_host.model->editGroups([&result](QList<Group>& groups) {
        result = desktopcollect::collectDesktopIcons(groups, desktopcollect::desktopFolders());
        return result.changed();
    });
    for (const QString& path : result.newPaths) {
        if (m_host.queueIcon)
            m_host.queueIcon(path);
    }
    if (m_host.toast)
        m_host.toast(result.message, Toast::Info);
}
