#pragma once

#include <QColor>

class QVariantAnimation;
class QWidget;

// How the grid shows the cell under the pointer: a fill (the chosen colour at the chosen opacity, else the
// theme's), or an icon that grows while the pointer rests on it and shrinks back once it leaves. The growth runs
// on two animations, made on first use as children of the widget they repaint.
class GridHover
{
public:
    explicit GridHover(QWidget* widget);

    // Mode 0 fills, any other grows; the fill style stops a growth under way.
    void setStyle(int mode, const QColor& color, int opacityPercent);
    bool grows() const { return m_mode == 1; }
    // The fill of the hovered cell: transparent in the growing style, themeFill when no colour was chosen.
    QColor fill(const QColor& themeFill) const;

    // The pointer moved from cell old to cell hit (-1: none) in the growing style.
    void moveTo(int old, int hit);
    // The pointer left the grid: the growing icon shrinks back.
    void leave();
    // How far the animation has grown a cell's icon, 0..1 (only in the growing style).
    double growth(int position) const;
    int growingIndex() const { return m_fadeInIndex; }
    int shrinkingIndex() const { return m_fadeOutIndex; }

private:
    void ensureAnimations();
    void startIn(int position);
    void startOut(int position, double level);
    void stopIn();
    void stopOut();

    QWidget* m_widget;
    int m_mode = 0;
    QColor m_color;
    int m_opacity = 100;
    QVariantAnimation* m_fadeIn = nullptr;
    QVariantAnimation* m_fadeOut = nullptr;
    int m_fadeInIndex = -1;
    int m_fadeOutIndex = -1;
    double m_fadeInValue = 0;
    double m_fadeOutValue = 0;
};
