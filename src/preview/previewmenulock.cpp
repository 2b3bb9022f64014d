/*
 * Draws preview screenshots of the panel item's popup menu and of the lock overlay, saving each
 * one as a PNG in the given folder through writegate. The menu is built with the kit's own styling
 * and glyph callbacks, shown just long enough to be grabbed, and then painted onto white. Each
 * lock overlay variant goes through renderLockOverlayPng. The dark variant switches the global
 * theme and then restores the previous one. The photo variant first writes a generated background
 * into the folder and deletes it after the render.
 */
#include "preview/previewgenerators.h"

#include "lock/uilockoverlay.h"
#include "preview/uipreview.h"
#include "ui/lang.h"
#include "ui/theme.h"
#include "ui/writegate.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include <memory>

namespace previewgenerators {

void previewItemMenu(const QString& folder, const UiPreviewKit& kit)
{
    // Both kit callbacks are needed; if either one is empty, this screenshot is skipped and no
    // file is written.
    if (!kit.styleMenu || !kit.menuIcon)
        return;
    QMenu menu;
    kit.styleMenu(&menu);
    const bool dark = theme::currentTheme().isDark;
    const QColor normal = dark ? QColor(0xC7, 0xCE, 0xDB) : QColor(0x4A, 0x51, 0x5E);
    const QColor muted = dark ? QColor(0x9A, 0xA2, 0xB2) : QColor(0x6C, 0x75, 0x84);
    // Each entry gets its glyph from kit.menuIcon by kind and colour, with the text translated in
    // the current language. Passing false for enabled greys the entry out.
    auto add = [&](const char* text, int kind, const QColor& colour, bool enabled = true) {
        QAction* a = menu.addAction(kit.menuIcon(kind, colour), Lang::tr(text));
        a->setEnabled(enabled);
        return a;
    };
    add("打开", 0, normal);
    add("以管理员身份运行", 1, normal, false);
    add("打开所在位置", 2, normal);
    menu.addSeparator();
    add("编辑...", 11, normal);
    add("重新定位...", 2, normal);
    add("恢复默认图标", 10, muted, false);
    add("复制完整路径", 12, normal);
    add("创建桌面快捷方式", 13, normal);
    menu.addSeparator();
    // The submenu is filled but never opened, so the grab shows only its entry with the arrow.
    QMenu* move = menu.addMenu(kit.menuIcon(3, normal), Lang::tr("移动到分组"));
    move->addAction(Lang::tr("常用"));
    add("悬浮", 5, normal);
    menu.addSeparator();
    add("从面板移除", 14, QColor(0xD9, 0x53, 0x4F));

    // The entry is found by its translated text because every entry was added through Lang::tr.
    // The match is made the active action, so it shows highlighted as if hovered.
    const QString floating = Lang::tr("悬浮");
    for (QAction* a : menu.actions()) {
        if (!a->isSeparator() && a->text() == floating) {
            menu.setActiveAction(a);
            break;
        }
    }
    // The menu is polished and sized before it is shown, and processEvents lets it paint, so the
    // grab gets its final geometry and content.
    menu.ensurePolished();
    menu.adjustSize();
    menu.show();
    QApplication::processEvents();
    const QPixmap grab = menu.grab();
    menu.hide();

    // The menu's translucent corners come out white.
    QImage out(grab.size(), QImage::Format_ARGB32);
    // Painting the grab over a white fill with the default composition turns every transparent
    // pixel white.
    out.fill(Qt::white);
    {
        QPainter p(&out);
        p.drawPixmap(0, 0, grab);
    }
    writegate::saveImage(out, folder + QStringLiteral("/item-menu.png"));
}

void renderLockOverlayPng(const QString& folder, const QString& name, const QSize& size, const QString& backgroundPath)
{
    UiLockOverlay overlay;
    overlay.resize(size);
    // An empty path keeps the overlay's own background.
    if (!backgroundPath.isEmpty())
        overlay.setBackgroundPath(backgroundPath);
    writegate::saveImage(overlay.grab().toImage(), folder + QLatin1Char('/') + name);
}

void previewLockOverlay(const QString& folder)
{
    renderLockOverlayPng(folder, QStringLiteral("lock-overlay-landscape.png"), QSize(900, 520));
    renderLockOverlayPng(folder, QStringLiteral("lock-overlay-portrait.png"), QSize(420, 700));
    // The theme is global, so the previous palette is restored for the previews that run after
    // this one.
    const bool wasDark = theme::currentTheme().isDark;
    theme::setDarkTheme(true);
    renderLockOverlayPng(folder, QStringLiteral("lock-overlay-dark.png"), QSize(900, 520));
    theme::setDarkTheme(wasDark);

    {
        UiLockOverlay overlay;
        overlay.resize(900, 520);
        overlay.setMode(UiLockOverlay::Mode::Unlock);
        // Entering the mode starts a fade; run it to its end so the card shows at full strength.
        for (int i = 0; i < 8; ++i)
            overlay.animationTick();
        // Skipped when there is no edit. Otherwise it is shown so the grab includes the password
        // field.
        if (QLineEdit* edit = overlay.passwordEdit())
            edit->show();
        overlay.update();
        writegate::saveImage(overlay.grab().toImage(), folder + QStringLiteral("/lock-overlay-unlock.png"));
    }

    // The background is written under a leading underscore in the output folder and removed once
    // the photo variant has been rendered.
    const QString sample = folder + QStringLiteral("/_lockbg-sample.png");
    {
        QImage bg(1200, 760, QImage::Format_ARGB32);
        QPainter p(&bg);
        QLinearGradient gradient(0, 0, 1200, 760);
        gradient.setColorAt(0, QColor(0x2F, 0x6D, 0xD6));
        gradient.setColorAt(0.5, QColor(0x8E, 0x54, 0xC8));
        gradient.setColorAt(1, QColor(0xE0, 0x8A, 0x4A));
        p.fillRect(bg.rect(), gradient);
        p.setPen(Qt::NoPen);
        // White at alpha 46 out of 255 (about 18%), which gives two faint circles over the
        // gradient.
        p.setBrush(QColor(255, 255, 255, 46));
        p.drawEllipse(QRect(60, -20, 440, 440));
        p.drawEllipse(QRect(680, 320, 600, 600));
        p.end();
        writegate::saveImage(bg, sample);
    }
    renderLockOverlayPng(folder, QStringLiteral("lock-overlay-photo.png"), QSize(900, 520), sample);
    writegate::removeFile(sample);
}

} // namespace previewgenerators
