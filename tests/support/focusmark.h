#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <functional>

namespace ktr::test {

// The mark of the keyboard the program's controls show while they have it, as its fields do: a 1 px frame on the
// control's outermost ring of pixels, in one colour (the accent; on a control filled or framed in the accent, the
// text's colour), a caption over it standing in its top edge as a legend. These read it from a rendered picture.

// The control's outermost ring of pixels, the rounded corners (up to a radius of 7 px) left out.
constexpr int kFocusRingCorner = 8;
inline QList<QPoint> focusRingOf(const QRect& control)
{
    QList<QPoint> ring;
    for (int x = control.left() + kFocusRingCorner; x <= control.right() - kFocusRingCorner; ++x)
        ring << QPoint(x, control.top()) << QPoint(x, control.bottom());
    for (int y = control.top() + kFocusRingCorner; y <= control.bottom() - kFocusRingCorner; ++y)
        ring << QPoint(control.left(), y) << QPoint(control.right(), y);
    return ring;
}

// How many pixels of the ring are the colour, exactly and opaque.
inline int pixelsOfRingIn(const QImage& image, const QRect& control, const QColor& colour)
{
    int count = 0;
    for (const QPoint& p : focusRingOf(control))
        count += image.pixelColor(p) == colour;
    return count;
}

// Whether the ring shows the mark in the colour: its left, right and bottom sides whole, and its top side but for one
// gap at most that leaves at least one of its ends, where a caption stands over the frame as a legend (a slider's
// does).
inline bool showsFocusMark(const QImage& image, const QRect& control, const QColor& colour)
{
    const int left = control.left() + kFocusRingCorner;
    const int right = control.right() - kFocusRingCorner;
    for (int x = left; x <= right; ++x)
        if (image.pixelColor(x, control.bottom()) != colour)
            return false;
    for (int y = control.top() + kFocusRingCorner; y <= control.bottom() - kFocusRingCorner; ++y)
        if (image.pixelColor(control.left(), y) != colour || image.pixelColor(control.right(), y) != colour)
            return false;
    const auto onTop = [&](int x) { return image.pixelColor(x, control.top()) == colour; };
    int gaps = 0;
    for (int x = left; x <= right; ++x)
        gaps += !onTop(x) && (x == left || onTop(x - 1));
    return gaps <= 1 && (onTop(left) || onTop(right));
}

// The box of a focused widget that draws the mark, in `top`'s coordinates: the widget's own, or that of the line
// edit inside it whose focus is the widget's (a key-sequence field's).
inline QRect focusFrameIn(const QWidget* focused, const QWidget* top)
{
    for (const QLineEdit* edit : focused->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (edit->focusProxy() == focused)
            return QRect(edit->mapTo(top, QPoint(0, 0)), edit->size());
    return QRect(focused->mapTo(top, QPoint(0, 0)), focused->size());
}

// What a window paints of a part of itself (the rest left clear), in the window's coordinates.
inline QImage renderedPart(QWidget& window, const QRect& part)
{
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QRect around = part.adjusted(-2, -2, 2, 2);
    window.render(&image, around.topLeft(), QRegion(around));
    return image;
}

// One control Tab reached in a window: whether it showed the mark while it had the keyboard, and none of it once the
// window itself had it.
struct FocusStop
{
    QWidget* widget = nullptr;
    bool marked = false;
    bool unmarkedAfter = false;
};

// Tab once round a shown, active window, from the widget that has its keyboard now: each control reached, its mark
// in the colour `markOf` gives for it looked for while it has the keyboard and after (at most 40 stops).
inline QList<FocusStop> walkTab(QWidget& window, const std::function<QColor(const QWidget*)>& markOf)
{
    QList<FocusStop> stops;
    QWidget* first = QApplication::focusWidget();
    for (int i = 0; i < 40 && first; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || (i > 0 && focused == first))
            break;
        const QRect frame = focusFrameIn(focused, &window);
        const QColor colour = markOf(focused);
        FocusStop stop{focused, showsFocusMark(renderedPart(window, frame), frame, colour), false};
        window.setFocus(Qt::OtherFocusReason);
        stop.unmarkedAfter = pixelsOfRingIn(renderedPart(window, frame), frame, colour) == 0;
        focused->setFocus(Qt::TabFocusReason);
        stops.append(stop);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return stops;
}

} // namespace ktr::test
