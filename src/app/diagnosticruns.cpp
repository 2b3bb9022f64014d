/*
 * Entry points for the two diagnostic runs. The icon probe is handed straight on. The UI preview
 * gets a kit of panel callbacks for menu styling, menu glyph icons and building the shortcut edit
 * dialog, so the preview code can draw panel widgets through them.
 */
#include "app/diagnosticruns.h"

#include "icons/iconprobe.h"
#include "mainwindow/menustyle.h"
#include "mainwindow/shortcuteditdialog.h"
#include "preview/uipreview.h"

#include <QDebug>

#include <cstdio>

namespace diagnosticruns {

void startIconProbe(const QString& path)
{
    iconprobe::probeIcons(path);
}

UiPreviewKit panelPreviewKit()
{
    UiPreviewKit kit;
    kit.styleMenu = [](QMenu* menu) { menustyle::applyMenuStyle(menu); };
    kit.menuIcon = [](int kind, const QColor& colour) { return menustyle::menuGlyphIcon(kind, colour); };
    kit.shortcutDialog = [](const QString& itemPath, const QString& name, bool isLink, const ShortcutInfo& info,
                            const QPixmap& icon) -> QWidget* {
        return new ShortcutEditDialog(itemPath, name, isLink, info, icon);
    };
    return kit;
}

// Returns the exit status: 0 when runUiPreview succeeds, else 1 with its error text printed on
// standard error.
int startUiPreview(const QString& folder)
{
    QString error;
    if (uipreview::runUiPreview(folder, panelPreviewKit(), &error))
        return 0;
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
}

} // namespace diagnosticruns
