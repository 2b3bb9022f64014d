#pragma once

#include "mainwindow/windowappearance.h"

#include <QObject>
#include <QRect>

#include <functional>

class BorderFrame;
class BottomBar;
class EdgeDock;
class IconGrid;
class QWidget;
class QDropEvent;
class Sidebar;
class TitleBarActions;
class WindowBackground;
struct AppSettings;

// The window's appearance: what the settings make of its look (palette, corners, opacity, the buttons of both
// bars, logo and program icon, background, title, border), its two orientations, the places of its children and
// the window's own painting, and the bar buttons dropped onto it.
// The window's widgets are made after this: the host hands each one over when it is asked for, null until it
// exists.
class WindowLookController : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QWidget* window = nullptr;              // the panel: laid out, sized, titled and made translucent here
        AppSettings* settings = nullptr;        // the live record: the orientation reads its icon sizes
        WindowBackground* background = nullptr; // the picture, animation or video under the colours, and the logo
        std::function<TitleBarActions*()> titleBar;
        std::function<BottomBar*()> bottomBar;
        std::function<Sidebar*()> sidebar;
        std::function<IconGrid*()> grid;
        std::function<BorderFrame*()> borderFrame;
        std::function<bool()> pinned;               // the title bar's pin button shows it
        std::function<EdgeDock*()> edgeDock;        // a docked window leaves its edge before the orientation changes
        std::function<bool()> lockCovers;           // the lock screen covers the window: no line under the title
        std::function<bool()> locked;               // the interface lock is on: no button is dropped on the window
        std::function<void(int width)> placeSearch; // the search panel, in a window this wide
        std::function<void(bool on)> setFloatsSingleClick; // the floating icons open on one click
        std::function<bool()> constructed; // the window is built: a change of ratio is followed by a refresh
        std::function<bool()> saveSettings;
    };

    // Follows the compositor and, once the window has its native window, the screen it is on.
    explicit WindowLookController(Host host, QObject* parent = nullptr);

    // What the window paints besides its background, as last applied (live previews included).
    const WindowLook& look() const { return m_look; }
    // The portrait layout is in force; and the landscape rectangle it left (invalid before the first switch).
    bool portrait() const { return m_portrait; }
    QRect landscapeGeometry() const { return m_landscapeGeometry; }

    // Puts the visual half of a settings record into the window (the record itself or a preview of an edit).
    void applyAppearance(const AppSettings& s);
    // Gives the window and the children at its corners the corner radius the compositor allows.
    void applyCornerRadius();
    // Portrait and landscape, one for the other: the window's place and size, the groups' strip, the grid.
    void toggleOrientation();
    // Lays the children out in the window's current size at once (the layout made at the first call follows the
    // window's later resizes by itself), and puts the frame and the search panel over them.
    void layoutChildren();
    // A device pixel ratio seen on the window's screen: when it differs from the last one, the scaled images are
    // dropped, the icons asked for again and, once the window is built, a full refresh follows after 200 ms.
    void noteDevicePixelRatio(qreal ratio);
    // The window's own painting (called from its paint event): the background picture under the colours of the
    // three areas, the logo, the title and the border.
    void paint();
    // Moves a bar button to insertIndex (counted among the buttons the bar shows) of the bar of toArea
    // (UiBtn::kZoneTitle or kZoneBottom), saves the record and shows it.
    void moveUiButton(int ub, int toArea, int insertIndex);
    // Re-applies the texts the window shows after a change of language.
    void retranslate();

Q_SIGNALS:
    // The window's icon and the tray's picture are to be made again (a new logo or program icon).
    void programIconChanged();
    // The title the window now carries; the tray shows it as its tool tip.
    void titleShown(const QString& title);
    // The ratio changed: the icons made for the old one are to be loaded again.
    void ratioChanged();
    // A bar button moved: the open settings dialog shows the record again.
    void buttonsMoved();
    // The refresh after a change of ratio ran: the lock screen's pictures are to be made again.
    void ratioRefreshed();

protected:
    // A bar button dragged over the window's title or bottom strip and dropped there.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window moved to another screen, or its screen's resolution changed.
    void onScreenChanged();
    // The full refresh after a change of ratio: the look applied again, the grid's caches dropped.
    void runRatioRefresh();
    void dropEvent(QDropEvent* event);
    // The steps of applyAppearance: the buttons of both bars (layout, pictures, states); the logo and the
    // program icon; the palette's colours and the font, giving back what the palette does not hold.
    void applyBarButtons(const AppSettings& s);
    void applyProgramIcons(const AppSettings& s);
    WindowAppearance::Extras applyColours(const AppSettings& s);
    void applyWindowOpacity(const AppSettings& s);
    void refreshTheme();

    Host m_host;
    WindowLook m_look;
    bool m_portrait = false;
    QRect m_landscapeGeometry;
};
