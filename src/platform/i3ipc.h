#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QObject;

// i3's IPC: messages over the socket its root names (I3_SOCKET_PATH), and what its layout tree says of a window.
// i3 answers from its own loop, which a busy machine runs late and a stopped i3 not at all: a question never waits on
// the thread that asks. It goes out and is answered through that thread's event loop.
namespace ktr::platform::i3ipc {

// The message types this program sends.
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
// The longest reply read: far beyond the layout tree of thousands of windows (about a kilobyte each).
constexpr uint32_t kReplyMost = 16u << 20;
// The header of a message and of a reply: "i3-ipc", the payload's length and the message's type (32-bit each, in the
// machine's order).
constexpr int kHeaderBytes = 14;

// A message to i3: the header, then the payload.
QByteArray message(uint32_t type, const QByteArray& payload);

// The payload of i3's reply; nothing when none came, with the reason in `error` (log text, English).
using Answered = std::function<void(const std::optional<QByteArray>& reply, const QString& error)>;
// Sends one message of `type` to the i3 listening at `socketPath` and hands the payload of its reply, of the same type
// and at most kReplyMost bytes, to `answered`; nothing when the socket can't be reached, i3 closes it, answers what is
// not a reply to it, or has not answered in full within `timeoutMs`. `answered` runs once, from the event loop of the
// thread that asks (never before ask returns), and never once `context` is gone.
void ask(const QByteArray& socketPath, uint32_t type, const QByteArray& payload, int timeoutMs, QObject* context,
         Answered answered);

// Runs one command on i3 (RUN_COMMAND: a criterion and what to do, "[id=123] floating enable"); `done` is told whether
// i3 answered that it ran, with the reason when not (log text, English). As ask.
void runCommand(const QByteArray& socketPath, const QByteArray& command, int timeoutMs, QObject* context,
                std::function<void(bool ran, const QString& error)> done);

// Where i3's layout tree (the reply to GET_TREE) has a window: floating (by the user or a rule), tiled, not in the tree
// (let go of, or not taken on yet), or it can't be told (no JSON object, a floating state unheard of).
enum class TreePlace { Floating, Tiled, Absent, Unreadable };
// error: log text (English)
TreePlace placeInTree(const QByteArray& tree, qint64 window, QString* error);

} // namespace ktr::platform::i3ipc
