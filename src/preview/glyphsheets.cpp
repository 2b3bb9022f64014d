/*
 * Renders the button glyphs into PNG sheets under the given folder and writes text results of
 * pixel checks beside them. Each sheet goes through drawScaledGlyph, which enlarges a glyph about
 * its own centre. glyphSheet draws every glyph twice with the same arguments and reports whether
 * the two rows came out identical. shieldFrames and hoverSheet fix the glyph animation phases
 * through UiBtn's static setters, draw all their frames, and set the phase back to -1 afterwards.
 * inkMeasurement records how far each glyph reaches, and previewGlyphSheets runs all five in a
 * fixed order.
 */
#include "preview/previewgenerators.h"

#include "ui/theme.h"
#include "ui/uibtn.h"
#include "ui/writegate.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>

namespace {

// A glyph scaled by `factor` about its centre.
void drawScaledGlyph(QPainter& p, int id, const QPointF& centre, double factor, const QColor& colour, bool state,
                     bool animate)
{
    // Translating to the centre, scaling, then translating back scales about the centre rather
    // than the origin, so the glyph stays where it was asked for; with factor 2, a point 5 px
    // right of the centre lands 10 px right of it.
    p.save();
    p.translate(centre);
    p.scale(factor, factor);
    p.translate(-centre);
    UiBtn::drawUiBtnGlyph(&p, id, centre, colour, state, animate);
    p.restore();
}

void writeText(const QString& path, const QString& text)
{
    // When writegate::open refuses the file nothing is written and nothing is reported, matching
    // the rule that files which can't be written are skipped.
    QFile f(path);
    if (writegate::open(f, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        f.write(text.toUtf8());
}

QString phaseText(double phase)
{
    // Two decimals, so a phase of 0.25 reads "t=0.25".
    return QStringLiteral("t=%1").arg(phase, 0, 'f', 2);
}

// The eleven glyphs twice, one row under the other, and whether the rows came out alike.
void glyphSheet(const QString& folder)
{
    // Glyph centres are 56 px apart starting at x=28; the second row sits exactly 56 px below the
    // first (y=86 against y=30), which is the offset the comparison below relies on.
    QPixmap sheet(632, 180);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = theme::currentTheme().bottomBarForeground;
        for (int k = 0; k < UiBtn::kCount; ++k) {
            const double x = 28 + 56 * k;
            drawScaledGlyph(p, k, QPointF(x, 30), 1.25, colour, false, false);
            drawScaledGlyph(p, k, QPointF(x, 86), 1.25, colour, false, false);
        }
    }
    writegate::saveImage(sheet.toImage(), folder + QStringLiteral("/uibtn-glyphs.png"));

    // Converting to ARGB32 gives pixel() a fixed format to read from, whatever format the pixmap
    // used.
    const QImage img = sheet.toImage().convertToFormat(QImage::Format_ARGB32);
    int diff = 0;
    for (int k = 0; k < UiBtn::kCount; ++k) {
        // Each glyph's box runs 22 px either side of its centre and 16 px above and below the
        // first row's centre line (y 14 to 46); every pixel in it is compared with the pixel 56 px
        // lower.
        for (int x = 6 + 56 * k; x <= 50 + 56 * k; ++x) {
            for (int y = 14; y <= 46; ++y) {
                const QRgb a = img.pixel(x, y);
                const QRgb b = img.pixel(x, y + 56);
                // Only the largest single-channel difference is kept, so one changed pixel is
                // enough for FAIL; alpha is not compared.
                diff = std::max({diff, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b))});
            }
        }
    }
    writeText(folder + QStringLiteral("/uibtn-glyphs-check.txt"),
              QStringLiteral("max_channel_diff=%1\nresult=%2\n")
                  .arg(diff)
                  .arg(diff == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
}

// The orientation glyph in both states, large, on green.
void rotateIcon(const QString& folder)
{
    QPixmap pm(240, 130);
    pm.fill(QColor(0x1E, 0x7A, 0x3C));
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink(0x22, 0x22, 0x22);
        // The same glyph appears in both states, left and right, at five times its size so the two
        // can be compared in detail.
        drawScaledGlyph(p, UiBtn::Orientation, QPointF(62, 65), 5, ink, false, false);
        drawScaledGlyph(p, UiBtn::Orientation, QPointF(178, 65), 5, ink, true, false);
    }
    writegate::saveImage(pm.toImage(), folder + QStringLiteral("/rotate-icon-green.png"));
}

QImage shieldFrame(bool animate)
{
    // The frame is fixed at 64×64, which is the size largestFrameStep scans.
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(QColor(0xF7, 0xF8, 0xFC));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    drawScaledGlyph(p, UiBtn::Obfuscate, QPointF(32, 32), 3, QColor(0x2F, 0x6B, 0xF5), true, animate);
    return img;
}

// Largest sum of the RGB differences of one pixel between consecutive frames.
int largestFrameStep(const QList<QImage>& frames)
{
    // Per pixel, the three channel differences are added, so a step can reach 765; with fewer than
    // two frames the loop never runs and the result is 0.
    int largest = 0;
    for (int k = 0; k + 1 < frames.size(); ++k) {
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb a = frames.at(k).pixel(x, y);
                const QRgb b = frames.at(k + 1).pixel(x, y);
                largest = std::max(largest, std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                                std::abs(qBlue(a) - qBlue(b)));
            }
        }
    }
    return largest;
}

// The protection glyph at eight phases of its animation over the same glyph held still, and whether only
// the animated row moves.
void shieldFrames(const QString& folder)
{
    QList<QImage> animated;
    QList<QImage> still;
    // Phases 0, 0.125 … 0.875 are set one at a time; the animated and still frames are drawn under
    // the same phase so that only the animate flag differs between them.
    for (int k = 0; k < 8; ++k) {
        UiBtn::setGlyphShieldPhase(k * 0.125);
        animated.append(shieldFrame(true));
        still.append(shieldFrame(false));
    }
    // -1 is set only after all sixteen frames have been drawn, so the fixed phase does not outlast
    // this function.
    UiBtn::setGlyphShieldPhase(-1);

    // Animated frames fill y 0–63 and still frames start at y=86, which leaves the gap where the
    // caption's baseline sits at y=81.
    QPixmap sheet(512, 150);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.setPen(QColor(0x33, 0x33, 0x33));
        for (int k = 0; k < 8; ++k) {
            p.drawImage(QPoint(64 * k, 0), animated.at(k));
            p.drawImage(QPoint(64 * k, 86), still.at(k));
            p.drawText(QRect(64 * k, 0, 64, 64), Qt::AlignBottom | Qt::AlignHCenter, phaseText(k * 0.125));
        }
        p.drawText(QPoint(6, 81), QStringLiteral("animated (8 phases)   /   below: static reference"));
    }
    writegate::saveImage(sheet.toImage(), folder + QStringLiteral("/uibtn-obfuscate-frames.png"));

    const int a = largestFrameStep(animated);
    const int s = largestFrameStep(still);
    writeText(folder + QStringLiteral("/uibtn-obfuscate-anim-check.txt"),
              QStringLiteral("animated_max_diff=%1\nstatic_max_diff=%2\nresult=%3\n")
                  .arg(a)
                  .arg(s)
                  .arg(a >= 1 && s == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
}

// Gear, sun and moon at four phases of their hover animation.
void hoverSheet(const QString& folder)
{
    struct Row
    {
        int id;
        bool state;
        const char* label;
    };
    const Row rows[] = {{UiBtn::Settings, false, "gear (hover spin)"},
                        {UiBtn::ThemeSwitch, false, "sun  (hover spin)"},
                        {UiBtn::ThemeSwitch, true, "moon (hover rock)"}};
    QPixmap sheet(406, 192);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.setPen(QColor(0x33, 0x33, 0x33));
        // Each cell is drawn into its own white 64×64 image at the current spin phase and then
        // copied onto the sheet at column ph and row r.
        for (int r = 0; r < 3; ++r) {
            for (int ph = 0; ph < 4; ++ph) {
                UiBtn::setGlyphSpinPhase(ph * 0.25);
                QImage cell(64, 64, QImage::Format_ARGB32);
                cell.fill(Qt::white);
                {
                    QPainter c(&cell);
                    c.setRenderHint(QPainter::Antialiasing);
                    drawScaledGlyph(c, rows[r].id, QPointF(32, 32), 3, QColor(0x3A, 0x44, 0x55), rows[r].state, true);
                }
                p.drawImage(QPoint(64 * ph, 64 * r), cell);
                p.drawText(QRect(64 * ph, 64 * r, 64, 64), Qt::AlignBottom | Qt::AlignHCenter, phaseText(ph * 0.25));
            }
            // The row label starts at x=266, just right of the four 64 px cells, which end at 256.
            p.drawText(QPoint(266, 64 * r + 36), QString::fromLatin1(rows[r].label));
        }
        // The spin phase is set back to -1 only after all three rows are done.
        UiBtn::setGlyphSpinPhase(-1);
    }
    writegate::saveImage(sheet.toImage(), folder + QStringLiteral("/uibtn-hover-anim.png"));
}

// How far each glyph reaches, in glyph units, measured at ten times its size.
void inkMeasurement(const QString& folder)
{
    QString out;
    for (int id = 0; id < UiBtn::kCount; ++id) {
        // At factor 10 around (200, 200), ink that reaches more than 20 glyph units from the
        // centre falls outside the image and is not counted.
        QImage img(400, 400, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            drawScaledGlyph(p, id, QPointF(200, 200), 10, QColor(0, 0, 0), false, false);
        }
        // Starting left and top at the image size and right and bottom at -1 makes the first inked
        // pixel set all four bounds; a right that is still -1 afterwards means no ink.
        int left = img.width(), top = img.height(), right = -1, bottom = -1;
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // Only alpha above 8 counts as ink, so faint antialiased fringe pixels do not
                // widen the box.
                if (qAlpha(line[x]) > 8) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (right < 0)
            out += QStringLiteral("%1: EMPTY\n").arg(id);
        else
            out += QStringLiteral("%1(%2): ink w=%3 h=%4\n")
                       .arg(id)
                       .arg(UiBtn::uiBtnName(id))
                       .arg((right - left + 1) / 10.0, 0, 'f', 2)
                       .arg((bottom - top + 1) / 10.0, 0, 'f', 2);
    }
    writeText(folder + QStringLiteral("/uibtn-ink.txt"), out);
}

} // namespace

namespace previewgenerators {

// The folder is not created here, so it has to exist already for any of these files to be written.
void previewGlyphSheets(const QString& folder)
{
    glyphSheet(folder);
    rotateIcon(folder);
    shieldFrames(folder);
    hoverSheet(folder);
    inkMeasurement(folder);
}

} // namespace previewgenerators
