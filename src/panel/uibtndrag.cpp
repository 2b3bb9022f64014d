/*
 * Packs a bar button id and the zone it was dragged from into a compact JSON drag payload under
 * its own MIME type. It reads the id back with a size limit and a validity check, and paints the
 * button glyph as the drag image in the bars' glyph colour.
 */
#include "panel/uibtndrag.h"

#include "ui/theme.h"
#include "ui/uibtn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>

namespace uibtndrag {

QMimeData* makeUiBtnMimeData(int id, int fromZone)
{
    auto* mime = new QMimeData;
    // For id 3 dragged from zone 1, the payload bytes are {"ub":3,"from":1}.
    const QJsonObject obj{{QStringLiteral("ub"), id}, {QStringLiteral("from"), fromZone}};
    mime->setData(QString::fromLatin1(kUiBtnMimeType), QJsonDocument(obj).toJson(QJsonDocument::Compact));
    return mime;
}

bool hasUiBtnPayload(const QMimeData* mime)
{
    return mime && mime->hasFormat(QString::fromLatin1(kUiBtnMimeType));
}

int readUiBtnPayload(const QMimeData* mime)
{
    if (!hasUiBtnPayload(mime))
        return -1;
    const QByteArray bytes = mime->data(QString::fromLatin1(kUiBtnMimeType));
    // Payloads over 4096 bytes are refused before any parsing.
    if (bytes.size() > 4096)
        return -1;
    // Broken JSON gives an empty object, so a missing or non-numeric "ub" falls to -1 and then
    // fails the validity check.
    const int id = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("ub")).toInt(-1);
    return UiBtn::isValid(id) ? id : -1;
}

QPixmap uiBtnDragPixmap(int id, bool pinned, const QColor& color, qreal devicePixelRatio)
{
    // At ratio 1.5 the side is qRound(33) = 33 pixels; the painter still works in 22 logical
    // units, so (11, 11) is the centre.
    const int side = std::max(1, qRound(22 * devicePixelRatio));
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    UiBtn::drawUiBtnGlyph(&p, id, QPointF(11, 11), color, id == UiBtn::Pin && pinned, false);
    p.end();
    return QPixmap::fromImage(img);
}

QColor barGlyphColor()
{
    const Theme& t = theme::currentTheme();
    return t.bottomBarForeground.isValid() ? t.bottomBarForeground : t.textSecondary;
}

} // namespace uibtndrag
