/*
 * Renders the backup page's message cards, its progress dialog and two candidate navigation glyphs
 * into PNG files for the interface preview. Each card is built with no parent inside its own
 * braces, so it is destroyed before the next one is made. Each card is grabbed to a pixmap, passed
 * to settingskit::reportCutLabels, and the grab is then saved through writegate::saveImage under a
 * fixed file name in `folder`. The progress dialog is shot twice: once as constructed, and again
 * after setProgress(45, …) has stopped its sweep and fixed the bar.
 */
#include "settings/backuppreview.h"

#include "ui/lang.h"
#include "ui/msgdialog.h"
#include "ui/settingskit.h"
#include "ui/writegate.h"

#include <QPainter>
#include <QPixmap>

namespace backuppreview {

void previewBackupDialogs(const QString& folder)
{
    {
        MsgDialog card(nullptr, ktr::dialogs::CardKind::Information, Lang::tr("备份与恢复"),
                       Lang::tr("已创建备份快照。"), {Lang::tr("确定")}, 0);
        const QPixmap cardShot = card.grab();
        settingskit::reportCutLabels(&card);
        writegate::saveImage(cardShot.toImage(), folder + QStringLiteral("/msg-info.png"));
    }
    {
        MsgDialog card(nullptr, ktr::dialogs::CardKind::Question, Lang::tr("还原快照"),
                       Lang::tr("还原将覆盖当前所有设置，确定继续吗？"), {Lang::tr("否"), Lang::tr("是")}, 1);
        const QPixmap cardShot = card.grab();
        settingskit::reportCutLabels(&card);
        writegate::saveImage(cardShot.toImage(), folder + QStringLiteral("/msg-question.png"));
    }
    {
        MsgDialog card(nullptr, ktr::dialogs::CardKind::Warning, Lang::tr("删除快照"),
                       Lang::tr("该备份快照将被永久删除，无法恢复。"), {Lang::tr("取消"), Lang::tr("删除")}, 1);
        const QPixmap cardShot = card.grab();
        settingskit::reportCutLabels(&card);
        writegate::saveImage(cardShot.toImage(), folder + QStringLiteral("/msg-warning.png"));
    }
    // The cancel callback is an empty lambda rather than none, because the constructor hides the
    // Cancel button when the callback is empty, and the shots should show it.
    BackupProgressDialog progress(nullptr, Lang::tr("正在创建备份快照…"), [] {});
    const QPixmap progressShot = progress.grab();
    settingskit::reportCutLabels(&progress);
    writegate::saveImage(progressShot.toImage(), folder + QStringLiteral("/progress-backup.png"));
    // setProgress keeps the highest clamped percent, appends "   45%" to the translated text and
    // stops the animation timer, so the second shot shows a steady bar filled to 45 %.
    progress.setProgress(45, QStringLiteral("正在创建备份快照…"));
    const QPixmap halfShot = progress.grab();
    settingskit::reportCutLabels(&progress);
    writegate::saveImage(halfShot.toImage(), folder + QStringLiteral("/progress-backup-45.png"));
}

void renderBackupNavIconCandidates(const QString& folder)
{
    // The canvas is a fixed 420×150 white pixmap. The heading sits at y 26, the two glyphs are
    // centred at x 70 and x 280 on y 80, and their captions sit at y 124 beneath each.
    QPixmap pixmap(420, 150);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(settingskit::pixelFont(QStringLiteral("Microsoft YaHei UI"), 13, 600));
    p.setPen(QColor(0x1A, 0x1A, 0x1A));
    p.drawText(QPoint(16, 26), Lang::tr("备份图标候选（二选一）"));
    // The last argument picks the glyph variant, 0 for the left one and 1 for the right one, each
    // above its own caption.
    settingskit::paintBackupGlyph(p, QPointF(70, 80), QColor(0x33, 0x33, 0x33), 0);
    settingskit::paintBackupGlyph(p, QPointF(280, 80), QColor(0x33, 0x33, 0x33), 1);
    p.setFont(settingskit::pixelFont(QStringLiteral("Microsoft YaHei UI"), 12, 400));
    p.setPen(QColor(0x3A, 0x3A, 0x3A));
    p.drawText(QPoint(16, 124), Lang::tr("① 云 + 向下箭头（默认）"));
    p.drawText(QPoint(226, 124), Lang::tr("② 数据库鼓"));
    // The painter is ended so that every stroke is finished on the pixmap before it is copied to
    // an image and saved.
    p.end();
    writegate::saveImage(pixmap.toImage(), folder + QStringLiteral("/backup-nav-icons.png"));
}

} // namespace backuppreview
