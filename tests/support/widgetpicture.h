#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

namespace ktr::test {

// What a widget paints with the given flags, on a ground of the given colour: on a transparent ground what the
// widget leaves unpainted stays transparent.
inline QImage render(QWidget& w, QWidget::RenderFlags flags, const QColor& ground = Qt::transparent)
{
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(ground);
    w.render(&img, QPoint(), QRegion(), flags);
    return img;
}

// What a widget and its children paint, on a transparent ground and without the window background.
inline QImage render(QWidget& w)
{
    return render(w, QWidget::DrawChildren);
}

// What a widget paints itself: no window background, no children, on a transparent ground.
inline QImage renderAlone(QWidget& w)
{
    return render(w, QWidget::RenderFlags());
}

// What a widget paints as a window shows it: its window background and its children.
inline QImage renderWindow(QWidget& w)
{
    return render(w, QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

} // namespace ktr::test
