#pragma once

#include <QString>

// Bind mounts for tests, made in a mount namespace of the test process's own, so that nothing a test mounts is seen
// by the machine or outlives the process.
namespace ktr::test {

// Moves this process into a mount namespace of its own whose mounts propagate nowhere. Call it before main (a
// namespace-scope initialiser of the test's file), while the process has one thread: a namespace entered later
// holds only the thread that entered it. Without the right to mount (not root), a user namespace of the process's
// own gives it, the user's ids mapped to themselves. Empty when done, else why not (log text, English).
QString enterPrivateMountNamespace();

// The answer enterPrivateMountNamespace gave in this process; "never asked" when it wasn't called.
QString privateMountNamespaceError();

// mount --bind from to (to must exist: a folder for a folder, a file for a file), in the private namespace only.
// error: log text (English)
bool bindMount(const QString& from, const QString& to, QString* error);

// Undoes the mount at path (lazily: an entry still open below it keeps it until closed).
// error: log text (English)
bool unmount(const QString& path, QString* error);

} // namespace ktr::test
