#pragma once

#include "quietactions.h"
#include "settings/settingspagehost.h"
#include "settings/settingsrowicons.h"
#include "ui/appsettings.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

namespace ktr::test {

// A settings page's host without a dialog, so a page is built and clicked alone: the copy the page edits, the
// panel's record it reads, every edit counted and every preview kept; menus are answered by `menus` (none: each is
// closed without a choice) and the program's actions are `program` (quiet ones unless a test hands in its own).
class FakePageHost : public SettingsPageHost
{
public:
    explicit FakePageHost(const AppSettings& start = AppSettings()) : copy(start), panel(start) {}

    AppSettings copy;
    AppSettings panel;
    int edits = 0;
    QList<AppSettings> previews;
    QString folder = QStringLiteral("/tmp/ktr-data");
    SettingsActions* program = &m_quiet;
    std::function<QAction*(QMenu&, const QPoint&)> menus;

    const AppSettings& settings() const override { return copy; }
    const AppSettings& panelSettings() const override { return panel; }
    void edit(const std::function<void(AppSettings&)>& change, Preview preview) override
    {
        if (change)
            change(copy);
        ++edits;
        if (preview == Preview::Now)
            previews.append(copy);
    }
    SettingsActions* actions() const override { return program; }
    QString dataDir() const override { return folder; }
    QAction* runMenu(QMenu& menu, const QPoint& globalPos) override { return menus ? menus(menu, globalPos) : nullptr; }
    SettingsRowIcons& rowIcons() override { return m_icons; }

private:
    QuietActions m_quiet;
    QWidget m_view;
    SettingsRowIcons m_icons{&m_view};
};

} // namespace ktr::test
