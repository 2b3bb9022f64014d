#include "ui/datadir.h"

#include "platform/fsentry.h"
#include "ui/lang.h"
#include "ui/writegate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace datadir {

QString appDataDir()
{
    static const QString dir = [] {
        const QString exeDir = QCoreApplication::applicationDirPath();
        QString result;
        const bool portable = QFile::exists(exeDir + QStringLiteral("/portable.ini"));
        if (portable)
            result = exeDir + QStringLiteral("/data");
        else
            result = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
            result.chop(1);
        // Made only when missing: a folder that is there is not touched before the start knows it may write it
        // (restrictToOwner narrows it then).
        const bool made = !QFileInfo(result).isDir();
        if (made && !writegate::makePath(result))
            std::fprintf(stderr, "appDataDir: mkpath failed: %s\n", result.toUtf8().constData());
        // It holds the password hash and the layout: no other user may look in, nor into our
        // organisation's folder above it.
        if (made)
            ktr::platform::restrictToOwner(result);
        if (!portable)
            ktr::platform::restrictToOwner(QFileInfo(result).absolutePath());
        return result;
    }();
    return dir;
}

int dataDirWriteError(const QString& dir, const FolderProbe& probeIn)
{
    const FolderProbe probe = probeIn ? probeIn : FolderProbe(ktr::platform::probeWritableFolder);
    int error = probe(dir);
    // A missing folder tells nothing of why it is missing: the folder above it that exists does.
    for (QString above = QFileInfo(dir).absolutePath(); error == ENOENT;) {
        const ktr::platform::EntryStat st = ktr::platform::entryStat(above);
        if (st.exists) {
            // A link to a folder leads on; anything else in the way (a file, a dangling link) stops the path.
            const bool folder = st.isDir || (st.isLink && QFileInfo(above).isDir());
            const int there = folder ? probe(above) : ENOTDIR;
            if (there != 0)
                error = there;
            break;
        }
        const QString next = QFileInfo(above).absolutePath();
        if (next == above)
            break;
        above = next;
    }
    if (error != 0)
        qWarning().noquote() << "the data folder can't be written:" << dir << "-"
                             << QString::fromLocal8Bit(std::strerror(error)) << "(no change can be saved)";
    return error;
}

QString dataDirWriteProblemText(const QString& dir, int errorNumber)
{
    QString reason;
    switch (errorNumber) {
    case EROFS:
        reason = Lang::tr("文件系统为只读");
        break;
    case EACCES:
    case EPERM:
        reason = Lang::tr("没有写入权限");
        break;
    case ENOSPC:
    case EDQUOT:
        reason = Lang::tr("磁盘已满");
        break;
    case ENOENT:
        reason = Lang::tr("文件夹不存在");
        break;
    case ENOTDIR:
        reason = Lang::tr("路径中有同名文件，文件夹无法创建");
        break;
    default:
        reason = QString::fromLocal8Bit(std::strerror(errorNumber));
        break;
    }
    return Lang::tr("数据文件夹无法写入：%1\n原因：%2\n\n面板照常打开，但分组、设置等更改将无法保存。")
        .arg(QDir::toNativeSeparators(dir), reason);
}

void keepUnwritten(const QString& dir)
{
    writegate::keepUnwritten(dir);
}

bool mayWrite(const QString& path)
{
    return writegate::allows(path);
}

bool mayWriteDataFolder()
{
    return writegate::keptFolder().isEmpty();
}

LangText keptUnwrittenLater()
{
    return Lang::later(kKeptUnwrittenSource);
}

QString keptUnwrittenText()
{
    return keptUnwrittenLater().shown();
}

} // namespace datadir
