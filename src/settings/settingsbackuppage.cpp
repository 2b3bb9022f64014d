// The backup page of the settings dialog: the automatic backup's settings and the list of snapshots with create,
// export, refresh, restore and delete.
#include "settings/settingsbackuppage.h"

#include "platform/clock.h"
#include "settings/backupformat.h"
#include "settings/settingsactions.h"
#include "settings/settingsids.h"
#include "settings/settingspages.h"
#include "ui/appsettings.h"
#include "ui/datadir.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/msgdialog.h"
#include "ui/settingskit.h"
#include "ui/writegate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <QWidget>
#include <algorithm>

namespace backupformat {

// Integer division truncates the B and KB cases, while MB shows one decimal. For example, 1023
// gives "1023 B", 1536 gives "1 KB", 1048575 gives "1023 KB" and 1572864 gives "1.5 MB".
QString formatByteSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(bytes / 1024) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString backupIntervalLabel(int days)
{
    // Only 1, 3, 7 and 30 days have names, matching the interval menu; any other count reads as
    // the number plus the day unit, so 14 gives "14 天".
    switch (days) {
    case 1:
        return Lang::tr("每天");
    case 3:
        return Lang::tr("每 3 天");
    case 7:
        return Lang::tr("每周");
    case 30:
        return Lang::tr("每月");
    default:
        return QString::number(days) + Lang::tr(" 天");
    }
}

QString backupRetainLabel(int count)
{
    return QString::number(count) + Lang::tr(" 份");
}

QString snapshotTimeText(const QDateTime& time)
{
    // An invalid time, such as a snapshot whose time is unknown, shows a dash.
    return time.isValid() ? time.toString(QStringLiteral("yyyy/M/d h:mm")) : QStringLiteral("—");
}

QString backupFailureText(BackupJobs::Op op, const QString& message, const QString& backupDir, bool dirIsAFile)
{
    using Op = BackupJobs::Op;
    // For create and restore, a snapshot folder that is a file overrides every other message. The
    // raw message goes only to the log, and the user is told to change the folder.
    if ((op == Op::Create || op == Op::Restore) && dirIsAFile) {
        if (!message.isEmpty())
            qWarning().noquote() << "[backup] operation" << int(op) << "failed:" << message;
        return Lang::tr("备份目录「%1」不是文件夹，无法创建快照，请在上方「备份目录」中更改。")
            .arg(QDir::toNativeSeparators(backupDir));
    }
    // A message holding any CJK unified ideograph (U+4E00 to U+9FFF) is taken as user-facing text
    // and translated as it stands. Any other message is logged and replaced by the operation's
    // generic text.
    const bool ours = std::any_of(message.cbegin(), message.cend(),
                                  [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
    if (ours)
        return Lang::tr(message);
    if (!message.isEmpty())
        qWarning().noquote() << "[backup] operation" << int(op) << "failed:" << message;
    switch (op) {
    case Op::Create:
        return Lang::tr("创建备份快照失败，详细原因已写入运行日志。");
    case Op::Restore:
        return Lang::tr("还原快照失败，详细原因已写入运行日志。");
    case Op::Export:
        return Lang::tr("导出备份文件失败，详细原因已写入运行日志。");
    // None has no text of its own and falls through to the generic failure text below.
    case Op::None:
        break;
    }
    return Lang::tr("操作失败，请稍后重试。");
}

} // namespace backupformat

namespace {

QRect span(int x1, int y1, int x2, int y2)
{
    // Both corners are inclusive, so span(196, 0, 205, 9) is 10 by 10 pixels; every rect on this
    // page is written this way.
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

bool sameFolder(const QString& a, const QString& b)
{
    // Only separators and redundant parts such as "." or a trailing slash are normalised, so
    // "C:\a\b\" equals "C:/a/b". The comparison is case-sensitive and follows no links.
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

// The four buttons over the snapshot list, left to right.
const settingsids::Action kListButtons[4] = {settingsids::ExportSnapshot, settingsids::BackupNow,
                                             settingsids::RefreshSnapshots, settingsids::RestoreFromFile};

// The shared look of both backup cards, built fresh for each paint from the palette.
BackupCardContext cardContext(QPainter& p, const DialogPalette& pal)
{
    BackupCardContext ctx;
    ctx.painter = &p;
    ctx.fill = settingskit::cardColour(pal.dark);
    ctx.palette = pal;
    ctx.titleFont = settingskit::settingsFont13Bold();
    ctx.subtitleFont = settingskit::settingsFont11();
    ctx.separator = pal.cardBorder;
    return ctx;
}

BackupCardGeometry cardGeometry(int A, const QRect& card, int top)
{
    BackupCardGeometry g;
    g.card = card;
    g.glyphCentre = QPointF(202, top + 23);
    g.titleBox = span(222, top + 13, 391, top + 32);
    // The subtitle's right edge never goes left of x 439, even on a narrow page.
    g.subtitleBox = span(400, top + 15, std::max(A + 155, 439), top + 30);
    g.separatorY = top + 46;
    return g;
}

// A setting's title and, under it, its description in small grey text.
void paintRowText(QPainter& p, const DialogPalette& pal, int titleTop, int right, const char* title,
                  const char* description)
{
    p.setFont(settingskit::settingsFont13());
    p.setPen(pal.text);
    settingskit::drawKitText(p, span(196, titleTop, right, titleTop + 19), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr(title));
    if (!description)
        return;
    p.setFont(settingskit::settingsFont11());
    p.setPen(pal.secondaryText);
    settingskit::drawKitText(p, span(196, titleTop + 22, right, titleTop + 37), Qt::AlignLeft | Qt::AlignVCenter,
                             Lang::tr(description));
}

} // namespace

QList<BackupEngine::SnapshotInfo> SettingsBackupPage::snapshotsOf(const QString& folder) const
{
    // Without an actions object the list is empty, so the page shows no snapshot.
    return m_host.actions() ? m_host.actions()->backupSnapshots(folder) : QList<BackupEngine::SnapshotInfo>();
}

QString SettingsBackupPage::effectiveBackupDir() const
{
    // The edited copy's folder wins; otherwise the actions' default is used. The result is empty
    // when neither exists.
    const AppSettings& edited = m_host.settings();
    if (!edited.backupDir.isEmpty())
        return edited.backupDir;
    return m_host.actions() ? m_host.actions()->defaultBackupDir() : QString();
}

void SettingsBackupPage::changeBackupDir(const QString& edited)
{
    // The count is taken from the folder in use before the edit, because the note names how many
    // snapshots stay behind there.
    const QString before = effectiveBackupDir();
    const int held = int(snapshotsOf(before).size());
    // AtOk: the folder change is not previewed on the panel until OK.
    m_host.edit([&edited](AppSettings& s) { s.backupDir = edited; }, SettingsPageHost::Preview::AtOk);
    const QString after = effectiveBackupDir();
    // Nothing moves with the setting: the list below shows the new folder alone, so the folder left behind is
    // named while it holds snapshots, until the user comes back to it.
    if (!sameFolder(before, after) && held > 0) {
        m_oldBackupDir = before;
        m_oldBackupCount = held;
    }
    if (!m_oldBackupDir.isEmpty() && sameFolder(m_oldBackupDir, after)) {
        m_oldBackupDir.clear();
        m_oldBackupCount = 0;
    }
    // Forced, so the list shows the new folder at once instead of waiting out the 1.5 s listing
    // interval.
    backupSummaryText(true);
    relayout();
}

QString SettingsBackupPage::oldBackupNoteLead() const
{
    if (m_oldBackupDir.isEmpty())
        return {};
    // trCount picks the plural form for the count before the number is filled in.
    return Lang::trCount("此前的 %1 个快照仍在原目录：", m_oldBackupCount).arg(m_oldBackupCount);
}

QRect SettingsBackupPage::oldBackupNoteRect() const
{
    // Null when no note is laid out; otherwise the note's rect mapped into the top-level window's
    // coordinates.
    return m_layout.oldFolderNote.isNull()
               ? QRect()
               : QRect(mapTo(window(), m_layout.oldFolderNote.topLeft()), m_layout.oldFolderNote.size());
}

QString SettingsBackupPage::lastAutoBackupText() const
{
    // The panel's record: the automatic backup writes its time there while the dialog is open.
    const QString stamp = m_host.panelSettings().backupLastAt;
    // A missing or unparsable stamp gives an invalid time and the "no successful automatic backup
    // yet" text.
    const QDateTime last = QDateTime::fromString(stamp, Qt::ISODate);
    if (!last.isValid())
        return Lang::tr("尚无成功的自动备份");
    return Lang::tr("上次成功：%1").arg(backupformat::snapshotTimeText(last));
}

void SettingsBackupPage::backupSummaryText(bool force)
{
    // An injected clock, when set, replaces the system clock.
    ktr::platform::Clock* clock = m_clock ? m_clock : ktr::platform::Clock::system();
    const qint64 now = clock->monotonicMs();
    // The folder is listed at most every 1.5 s; the text is built every time, so a change of language shows
    // at once.
    if (force || m_lastListMs <= 0 || now - m_lastListMs >= 1500) {
        // Listing only: a folder that is merely shown is not created (the first backup or "open" makes it).
        const QString folder = effectiveBackupDir();
        if (force && m_host.actions())
            m_host.actions()->removeStaleBackupParts(folder, 21600);
        m_snapshots.clear();
        m_snapshotBytes = 0;
        for (const BackupEngine::SnapshotInfo& info : snapshotsOf(folder)) {
            m_snapshots.append({info.path, info.name, info.time, info.size, info.isPreRestore});
            m_snapshotBytes += info.size;
        }
        // Stored as at least 1, so a clock reading 0 still counts as listed.
        m_lastListMs = std::max<qint64>(now, 1);
    }
    QString summary = Lang::trCount("共 %1 个快照，占用 %2", m_snapshots.size())
                          .arg(m_snapshots.size())
                          .arg(backupformat::formatByteSize(m_snapshotBytes));
    // The first entry is the newest, since backupSnapshots lists newest first; its time is shown
    // only when valid.
    if (!m_snapshots.isEmpty() && m_snapshots.first().time.isValid())
        summary += Lang::tr("；最近一份：%1").arg(backupformat::snapshotTimeText(m_snapshots.first().time));
    m_backupSummary = summary;
}

int SettingsBackupPage::rowCount() const
{
    // Bounded by the laid-out rows as well, so a list that grew since the last layout has no row
    // numbers without a rect.
    return int(std::min(m_snapshots.size(), m_layout.rows.size()));
}

int SettingsBackupPage::layoutContent(QList<Area>& areas)
{
    const int T = 78;
    // Lists before laying out, so the number of rows matches the snapshots; the listing itself is
    // throttled.
    backupSummaryText(false);
    // For example, a width of 800 gives A = 600, and the first card runs from x 176 to x 775.
    const int A = width() - 200;
    const auto hit = [&areas](const QRect& rect, const settingsids::Element& element) {
        areas.append({rect, element});
    };
    using settingsids::of;
    Layout& L = m_layout;
    // Reset on each layout, so no row rect or note rect from an earlier layout survives.
    L = Layout();
    L.width = A;
    L.top = T;
    L.card1 = span(176, T, A + 175, T + 345);
    hit(span(A + 112, T + 77, A + 155, T + 98), of(&AppSettings::backupAuto));
    hit(span(A + 6, T + 134, A + 155, T + 165), of(&AppSettings::backupIntervalDays));
    hit(span(A + 6, T + 196, A + 155, T + 227), of(&AppSettings::backupRetain));
    L.pathBox = span(196, T + 294, A - 199, T + 325);
    hit(span(A - 188, T + 294, A - 81, T + 325), of(&AppSettings::backupDir, settingsids::kChoose));
    hit(span(A - 70, T + 294, A + 37, T + 325), settingsids::OpenBackupFolder);
    hit(span(A + 48, T + 294, A + 155, T + 325), of(&AppSettings::backupDir, settingsids::kReset));

    const int U = T + 361;
    L.secondTop = U;
    // Four equal list buttons 10 px apart. With A = 600, Z = 132, so they start at x 196, 338, 480
    // and 622, and the last one ends at 753.
    const int Z = (A - 70) / 4;
    for (int k = 0; k < 4; ++k) {
        const int x = 196 + k * (Z + 10);
        hit(span(x, U + 62, x + Z - 1, U + 95), kListButtons[k]);
    }
    L.summary = span(196, U + 112, A + 155, U + 131);
    // The note on the folder left behind takes a line of its own under the summary.
    const int note = m_oldBackupDir.isEmpty() ? 0 : 20;
    if (note)
        L.oldFolderNote = span(196, U + 132, A + 155, U + 149);
    // The empty box's bottom plus one, used when there is no snapshot.
    int end = U + 206 + note;
    if (m_snapshots.isEmpty()) {
        L.empty = span(196, U + 146 + note, A + 155, U + 205 + note);
    } else {
        for (int i = 0; i < m_snapshots.size(); ++i) {
            // Each row is 54 px tall and rows are 64 px apart. Each row has two cells: column 0
            // restores and column 1 deletes.
            const int y = U + 146 + note + 64 * i;
            L.rows.append(span(196, y, A + 155, y + 53));
            hit(span(A + 5, y + 12, A + 68, y + 41), settingsids::Element(settingsids::Kind::Snapshot, i, 0));
            hit(span(A + 77, y + 12, A + 140, y + 41), settingsids::Element(settingsids::Kind::Snapshot, i, 1));
        }
        // For example, 3 snapshots and no note give end = U + 338; the card then ends at U + 357,
        // and the page's height is that bottom plus 12.
        end = U + 146 + note + 64 * int(m_snapshots.size());
    }
    L.card2 = span(176, U, A + 175, end + 19);
    return L.card2.bottom() + 12;
}

void SettingsBackupPage::paintContent(QPainter& p, const DialogPalette& pal)
{
    paintAutoBackupCard(p, pal);
    paintSnapshotCard(p, pal);
}

void SettingsBackupPage::paintAutoBackupCard(QPainter& p, const DialogPalette& pal) const
{
    const Layout& L = m_layout;
    const int A = L.width;
    const int T = L.top;
    const AppSettings& edited = m_host.settings();
    // The rects painted here repeat the hit rects of layoutContent and must stay in step with
    // them.
    settingskit::paintBackupCard(cardContext(p, pal), cardGeometry(A, L.card1, T), QStringLiteral("自动备份"), 9,
                                 QStringLiteral("按计划自动创建设置与应用数据的本地快照"));
    paintRowText(p, pal, T + 66, A + 85, "启用自动备份", nullptr);
    {
        // The last success comes first, so that a failing automatic backup is seen here; the explanation
        // gives way when the line is short.
        const QRect line = span(196, T + 88, A + 85, T + 103);
        const QString text = lastAutoBackupText() + Lang::tr(" · ") + Lang::tr("开启后按下方间隔定时创建快照");
        p.setFont(settingskit::settingsFont11());
        p.setPen(pal.secondaryText);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(settingskit::settingsFont11()).elidedText(text, Qt::ElideRight, line.width()));
    }
    settingskit::paintToggle(p, span(A + 112, T + 77, A + 155, T + 98), edited.backupAuto, pal);
    paintRowText(p, pal, T + 128, A - 11, "备份间隔", "多久创建一份新的自动快照");
    paintButton(p, pal, span(A + 6, T + 134, A + 155, T + 165), settingsids::of(&AppSettings::backupIntervalDays),
                backupformat::backupIntervalLabel(edited.backupIntervalDays));
    paintRowText(p, pal, T + 190, A - 11, "保留快照份数", "达到上限后自动删除最旧的快照");
    paintButton(p, pal, span(A + 6, T + 196, A + 155, T + 227), settingsids::of(&AppSettings::backupRetain),
                backupformat::backupRetainLabel(edited.backupRetain));
    paintRowText(p, pal, T + 252, A + 155, "备份目录", "自动快照保存位置，留空时使用默认目录");
    p.save();
    p.setPen(QPen(pal.cardBorder, 1));
    p.setBrush(pal.dark ? QColor(0x22, 0x22, 0x22) : QColor(0xF3, 0xF4, 0xF6));
    p.drawRoundedRect(QRectF(L.pathBox).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(settingskit::settingsFont11());
    p.setPen(pal.text);
    const QRect pathText = L.pathBox.adjusted(10, 0, -10, 0);
    // Shows the folder actually used, with the default in place of an empty setting, elided in its
    // middle.
    settingskit::drawKitText(p, pathText, Qt::AlignLeft | Qt::AlignVCenter, effectiveBackupDir(), TextFit::ElideMiddle);
    p.restore();
    paintButton(p, pal, span(A - 188, T + 294, A - 81, T + 325),
                settingsids::of(&AppSettings::backupDir, settingsids::kChoose), Lang::tr("更改目录"));
    paintButton(p, pal, span(A - 70, T + 294, A + 37, T + 325), settingsids::OpenBackupFolder, Lang::tr("打开目录"));
    paintButton(p, pal, span(A + 48, T + 294, A + 155, T + 325),
                settingsids::of(&AppSettings::backupDir, settingsids::kReset), Lang::tr("恢复默认目录"));
}

void SettingsBackupPage::paintSnapshotCard(QPainter& p, const DialogPalette& pal) const
{
    const Layout& L = m_layout;
    const int A = L.width;
    const int U = L.secondTop;
    settingskit::paintBackupCard(cardContext(p, pal), cardGeometry(A, L.card2, U), QStringLiteral("本机快照"), 10,
                                 QStringLiteral("自动快照用于故障恢复，还原前快照用于撤消最近一次还原"));
    const int Z = (A - 70) / 4;
    // Same order as kListButtons; only the second button, BackupNow, gets true for paintButton's
    // last argument.
    const char* const labels[4] = {"导出备份", "立即备份", "刷新", "从文件还原"};
    for (int k = 0; k < 4; ++k) {
        const int x = 196 + k * (Z + 10);
        paintButton(p, pal, span(x, U + 62, x + Z - 1, U + 95), kListButtons[k], Lang::tr(labels[k]), k == 1);
    }
    p.setFont(settingskit::settingsFont11());
    p.setPen(pal.secondaryText);
    settingskit::drawKitText(p, L.summary, Qt::AlignLeft | Qt::AlignVCenter, m_backupSummary);
    if (!L.oldFolderNote.isNull()) {
        // The lead stays whole; a long folder gives way in its middle, so both of its ends stay readable.
        const QString lead = oldBackupNoteLead();
        const QFontMetrics fm(settingskit::settingsFont11());
        // Clamped at 0, so a lead wider than the note leaves the folder no room instead of a
        // negative width.
        const int room = std::max(0, L.oldFolderNote.width() - fm.horizontalAdvance(lead));
        p.drawText(L.oldFolderNote, Qt::AlignLeft | Qt::AlignVCenter,
                   lead + fm.elidedText(QDir::toNativeSeparators(m_oldBackupDir), Qt::ElideMiddle, room));
    }

    // The placeholder also shows when snapshots exist but no row was laid out for them.
    if (m_snapshots.isEmpty() || L.rows.isEmpty()) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(pal.dark ? QColor(0x28, 0x28, 0x28) : QColor(0xFA, 0xFB, 0xFC));
        p.drawRoundedRect(QRectF(L.empty), 8, 8);
        p.setFont(settingskit::settingsFont11());
        p.setPen(pal.secondaryText);
        settingskit::drawKitText(p, L.empty, Qt::AlignCenter, Lang::tr("暂无快照，点击「立即备份」创建第一份。"));
        p.restore();
        return;
    }
    const QFontMetrics small(settingskit::settingsFont11());
    // Bounded by both lists, since the snapshots may have been listed again after the last layout.
    for (int i = 0; i < L.rows.size() && i < m_snapshots.size(); ++i) {
        const SnapshotRow& row = m_snapshots.at(i);
        const int y = L.rows.at(i).top();
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(pal.dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF7, 0xF8, 0xFA));
        p.drawRoundedRect(QRectF(L.rows.at(i)), 8, 8);
        p.setFont(settingskit::settingsFont13());
        p.setPen(pal.text);
        const QString first = Lang::tr(row.preRestore ? "还原前快照" : "自动快照") + Lang::tr(" · ") +
                              backupformat::snapshotTimeText(row.time);
        settingskit::drawKitText(p, span(210, y + 8, A - 11, y + 25), Qt::AlignLeft | Qt::AlignVCenter, first);
        p.setFont(settingskit::settingsFont11());
        p.setPen(pal.secondaryText);
        const QRect second = span(210, y + 29, A - 11, y + 44);
        // The size comes first and stays whole; the file name gives way in its middle.
        const QString lead = backupformat::formatByteSize(row.size) + Lang::tr("  ·  ");
        const int leadWidth = small.horizontalAdvance(lead);
        p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                   lead + small.elidedText(row.name, Qt::ElideMiddle, std::max(0, second.width() - leadWidth)));
        p.restore();
        paintButton(p, pal, span(A + 5, y + 12, A + 68, y + 41),
                    settingsids::Element(settingsids::Kind::Snapshot, i, 0), Lang::tr("还原"));
        paintButton(p, pal, span(A + 77, y + 12, A + 140, y + 41),
                    settingsids::Element(settingsids::Kind::Snapshot, i, 1), Lang::tr("删除"));
    }
}

// The interval and the number of snapshots kept; either changes the page's text.
void SettingsBackupPage::showMenu(int AppSettings::*member, const QPoint& globalPos)
{
    QList<SettingsMenuEntry> entries;
    if (member == &AppSettings::backupIntervalDays) {
        // Each entry's number is the value stored in the setting.
        entries = {{Lang::tr("每天"), 1}, {Lang::tr("每 3 天"), 3}, {Lang::tr("每周"), 7}, {Lang::tr("每月"), 30}};
    } else {
        for (int n : {10, 20, 30, 50, 100})
            entries.append({QString::number(n) + Lang::tr(" 份"), n});
    }
    // Nothing was chosen, so nothing changed and no relayout is needed.
    if (!chooseFromMenu(member, entries, globalPos))
        return;
    relayout();
}

bool SettingsBackupPage::act(const settingsids::Element& element, const QPoint& globalPos)
{
    using settingsids::of;
    if (element == of(&AppSettings::backupIntervalDays) || element == of(&AppSettings::backupRetain)) {
        // Both elements match integer members here, so intKeyOf gives the member whose menu opens.
        showMenu(settingsids::intKeyOf(element)->member, globalPos);
        return true;
    }
    if (element == of(&AppSettings::backupDir, settingsids::kChoose)) {
        // The dialog opens at the folder in use; the choice is stored with native separators.
        const QString chosen = ktr::dialogs::chooseFolder(window(), Lang::tr("选择备份目录"), effectiveBackupDir());
        clearPointer();
        if (!chosen.isEmpty())
            changeBackupDir(QDir::toNativeSeparators(chosen));
        return true;
    }
    if (element == of(&AppSettings::backupDir, settingsids::kReset)) {
        changeBackupDir(QString());
        return true;
    }
    if (element.kind == settingsids::Kind::Snapshot) {
        // Cells past the laid-out and listed rows are refused and passed on as not handled.
        if (element.row < 0 || element.row >= rowCount())
            return false;
        runRow(element);
        return true;
    }
    if (element.kind == settingsids::Kind::Action)
        return runButton(settingsids::Action(element.row));
    return SettingsPage::act(element, globalPos);
}

bool SettingsBackupPage::runButton(settingsids::Action action)
{
    switch (action) {
    case settingsids::OpenBackupFolder:
        // Asked to open it: the file manager needs the folder to exist.
        writegate::makePath(effectiveBackupDir());
        // Opens the folder in use, which is the default when the setting is empty.
        settingspages::openFolder(effectiveBackupDir());
        return true;
    case settingsids::RefreshSnapshots:
        backupSummaryText(true);
        relayout();
        return true;
    case settingsids::BackupNow:
        runBackupOp(BackupJobs::Op::Create, QString(), QString());
        return true;
    case settingsids::ExportSnapshot: {
        if (m_snapshots.isEmpty()) {
            MsgDialog::showInfoCard(window(), Lang::tr("导出备份"), Lang::tr("当前没有可导出的快照。"));
            return true;
        }
        // Copies: the list may be listed again while the file dialog runs its own loop.
        const QString source = m_snapshots.first().path;
        // The proposed file is the snapshot's own name in the user's home folder.
        const QString proposed = QDir::homePath() + QLatin1Char('/') + m_snapshots.first().name;
        const QString target =
            ktr::dialogs::saveFile(window(), Lang::tr("导出备份"), proposed, Lang::tr("ZIP 压缩包 (*.zip)"));
        clearPointer();
        if (target.isEmpty())
            return true;
        runBackupOp(BackupJobs::Op::Export, source, QDir::toNativeSeparators(target));
        return true;
    }
    case settingsids::RestoreFromFile: {
        // A snapshot from elsewhere (another computer, a copy named by hand that the list leaves out): the
        // user picks the zip, and it goes through the same question and checks as a listed one.
        const QString chosen = ktr::dialogs::openFile(window(), Lang::tr("选择要还原的快照"), effectiveBackupDir(),
                                                      Lang::tr("ZIP 压缩包 (*.zip)"));
        clearPointer();
        if (chosen.isEmpty())
            return true;
        // Only the path is set; confirmRestore reads nothing else from the row.
        SnapshotRow row;
        row.path = QDir::toNativeSeparators(chosen);
        confirmRestore(row);
        return true;
    }
    default:
        return false;
    }
}

void SettingsBackupPage::runRow(const settingsids::Element& cell)
{
    const int row = cell.row;
    if (row < 0 || row >= m_snapshots.size())
        return;
    if (cell.column == 0) {
        // Copied, so the restore works on a row that a refresh can no longer change.
        const SnapshotRow chosen = m_snapshots.at(row);
        confirmRestore(chosen);
        return;
    }
    // The question runs its own event loop, in which a queued refresh may list the folder again: keep the
    // path, not the row number, and look the snapshot up again afterwards.
    const QString path = m_snapshots.at(row).path;
    if (MsgDialog::ask(window(), Lang::tr("删除快照"), Lang::tr("确定删除该快照？此操作不可撤销。")) !=
        ktr::dialogs::Answer::Yes)
        return;
    // The snapshot is deleted only if it is still listed after the question. If a refresh dropped
    // it meanwhile, nothing is deleted, but the list is still refreshed.
    const bool listed =
        std::any_of(m_snapshots.cbegin(), m_snapshots.cend(), [&path](const SnapshotRow& r) { return r.path == path; });
    // When writegate refuses the path, the user is told their data is kept unwritten and nothing
    // is removed.
    if (listed && !writegate::allows(path)) {
        MsgDialog::showInfoCard(window(), Lang::tr("删除快照"), datadir::keptUnwrittenText());
        return;
    }
    // A failed removal is only logged; the list is listed again either way, so what is shown
    // matches the folder.
    if (listed && !writegate::removeFile(path))
        qWarning().noquote() << "delete snapshot failed:" << path;
    backupSummaryText(true);
    relayout();
}

void SettingsBackupPage::confirmRestore(const SnapshotRow& row)
{
    // A copy before the question: `row` may be an element of the list a refresh rebuilds meanwhile.
    const QString path = row.path;
    if (MsgDialog::ask(
            window(), Lang::tr("还原快照"),
            Lang::tr("还原将用该快照覆盖当前设置与数据，并自动生成一个「还原前快照」以便撤销。确定继续？")) !=
        ktr::dialogs::Answer::Yes)
        return;
    // A file that vanished while the question was open ends the restore silently.
    if (!QFile::exists(path))
        return;
    runBackupOp(BackupJobs::Op::Restore, path, QString());
}
