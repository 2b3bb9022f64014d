#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QTimer;
class QWindow;

namespace ktr::platform {
class PointerState;
}

// What a point of the frameless panel window does when pressed: resize by a border or corner, move by
// the free part of the title strip, or belong to the content.
enum class FrameHit {
    Client,
    Caption,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

namespace framedrag {

// local: the point in window coordinates; size: the window's size. In landscape every border resizes;
// in portrait only the top and bottom ones. childUnderPoint: a widget (a button, the grid) lies under it.
FrameHit frameHitTest(const QPoint& local, const QSize& size, bool landscape, bool childUnderPoint);

} // namespace framedrag

// Moves or resizes the frameless window itself while the left button that pressed its frame is held, and
// reports when that drag is over, which is where edge docking is decided. The window manager is not asked
// to run the move (_NET_WM_MOVERESIZE): several act on a move they run (metacity and marco maximise or
// side-tile a window the pointer carries to the top or a side edge), and one that once took the window for
// a dock refuses to move it at all (openbox). A window moved by its own requests is placed where it asks.
// The pointer is followed by polling it: the press may have gone to any child, and a grab elsewhere (a
// popup) must not leave the drag running after the button came up.
class FrameDrag : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFollowMs = 16;

    explicit FrameDrag(ktr::platform::PointerState* pointer, QObject* parent = nullptr);

    // Call from the mouse press. False for Client hits and for a press whose button is already up again (a
    // tap: nothing to follow).
    bool start(QWindow* window, FrameHit hit);
    // Moves the window held by any point of it (the lock screen covers the whole window, caption and all) as a
    // drag of its caption does, with the caption kept inside the work area under the pointer, where its
    // buttons stay in reach: held low, the pointer alone could carry the caption above the top of the screen.
    // False, like start, when the button is already up.
    bool startMove(QWindow* window);
    // The caption strip's height: what the window keeps inside the work area while startMove's drag runs.
    static constexpr int kCaptionHeight = 29;
    // r moved up or down as little as it takes to bring its caption strip whole inside area's rows.
    static QRect captionKept(const QRect& r, const QRect& area);

    // Where the window is and how it is placed; the window's own geometry by default. Tests and hosts that
    // keep the window's geometry elsewhere (a widget) set their own.
    using GeometryGetter = std::function<QRect()>;
    using GeometrySetter = std::function<void(const QRect&)>;
    void setGeometryCalls(GeometryGetter geometry, GeometrySetter setGeometry);

    // Follows the pointer once (the timer does this every kFollowMs while the button is held); ends the
    // drag when the left button is up. Nothing once the drag is over.
    void follow();
    bool isWatching() const;
    // The rectangle the pointer's travel d gives the window that was at from, for a drag by hit, within the
    // window's size limits.
    static QRect dragged(const QRect& from, FrameHit hit, const QPoint& d, const QSize& minimum, const QSize& maximum);

Q_SIGNALS:
    // placed: where the drag put the window last. The window's own geometry can still be an earlier step of
    // the drag then (the server's reports of the steps arrive late on a busy machine).
    void sizeMoveFinished(const QRect& placed = QRect());

private:
    ktr::platform::PointerState* m_pointer;
    QTimer* m_timer;
    GeometryGetter m_geometry;
    GeometrySetter m_setGeometry;
    QPointer<QWindow> m_window;
    FrameHit m_hit = FrameHit::Client;
    QPoint m_startPointer;
    QRect m_startGeometry;
    QRect m_lastSet;
    bool m_keepCaption = false;
};
