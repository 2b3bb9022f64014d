#pragma once

#include <functional>

class QObject;
class QWindow;

namespace ktr::platform {

// Runs `moved` (queued, on the GUI thread) each time the window manager moves the frame it put the window in while a
// mouse button is held, for as long as `context` lives. While the window manager itself carries a window (Alt and a
// drag, a move from its menu) the window hears nothing of it until the move is over (openbox and fluxbox report the new
// place only then); the frame moves at every step. The frame is the window's ancestor that is a child of the root,
// followed when the window manager takes the window into another one; a window no window manager framed is its own
// frame. Nothing to watch (false) without X11.
bool watchFrameMoves(QWindow* window, QObject* context, std::function<void()> moved);

} // namespace ktr::platform
