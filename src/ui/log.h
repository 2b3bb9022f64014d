#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace ktr::platform {
class Clock;
}

// The program's log: every accepted message becomes one UTF-8 line in
// <data folder>/logs/<yyyy-MM-dd>/app.log, rotated to app.1.log past 5 MiB; day folders older than seven
// days are pruned at start and every six hours. "KTR_VERBOSE" set to "1" or "2" writes debug lines too.

namespace logging {

// Sets the log root, prunes, chooses the verbosity and installs the message handler. While lines are held
// (holdLines), the root is neither made nor pruned.
void installLogging(const QString& dataDir);

// Until settle, every line is kept in memory (the first kMaxHeldLines of them) and nothing is made, written or
// pruned below the log root: the start holds the log while it decides whether this run may write its data folder.
void holdLines();
// Ends the hold: where the run writes its data folder, the root is made, old days are pruned and the held lines
// written to the day's file; where it keeps it unwritten, they go to the standard error, as every later line does.
void settle();
inline constexpr int kMaxHeldLines = 1000;

// The log root (data folder + "/logs"); empty before installLogging.
QString logRootDir();

// Removes the day folders dated more than seven days before today.
void pruneLogs();

// The message handler installLogging installs.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Test seams: the clock that dates lines and day folders (nullptr: the system clock), and a hook run while
// the handler holds its write lock.
void setLogClock(ktr::platform::Clock* clock);
void setLogLockedHook(std::function<void()> hook);

} // namespace logging
