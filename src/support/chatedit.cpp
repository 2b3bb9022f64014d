#include "support/chatedit.h"

#include "ui/userpicture.h"

#include <QDebug>
#include <QMimeData>
#include <QUrl>

namespace {

// The picture formats another program offers (image/png, image/jpeg, ...), as the bytes it sends.
QStringList pictureFormats(const QMimeData* source)
{
    QStringList formats;
    for (const QString& format : source->formats()) {
        if (format.startsWith(QLatin1String("image/")))
            formats.append(format);
    }
    return formats;
}

} // namespace

ChatEdit::ChatEdit(QWidget* parent) : QTextEdit(parent)
{
}

bool ChatEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // A dropped picture or picture file is taken too, not only text.
    return source && (source->hasImage() || !pictureFormats(source).isEmpty() || source->hasUrls() ||
                      QTextEdit::canInsertFromMimeData(source));
}

void ChatEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    userpicture::Request request;
    request.bound = QSize(kSentPictureSide, kSentPictureSide);
    // Attached, or refused as too large: either is the end of the paste or drop.
    const auto taken = [this](const userpicture::Result& read, const QString& what, const QString& why) {
        if (read.outcome == userpicture::Outcome::TooLarge) {
            qWarning().noquote() << "support picture not attached:" << what << why;
            emit pictureTooLarge();
            return true;
        }
        if (read.image.isNull())
            return false;
        emit imagePicked(read.image);
        return true;
    };
    // A picture pasted or dropped from another program is its bytes: decoded through the gate, which costs it by its
    // header first, never whole by the toolkit's own conversion of the offer.
    for (const QString& format : pictureFormats(source)) {
        QString why;
        if (taken(userpicture::readData(source->data(format), request, &why), format, why))
            return;
    }
    if (source->hasUrls()) {
        for (const QUrl& url : source->urls()) {
            if (!url.isLocalFile())
                continue;
            QString why;
            if (taken(userpicture::read(url.toLocalFile(), request, &why), url.toLocalFile(), why))
                return;
        }
    }
    QTextEdit::insertFromMimeData(source); // rich text is off, so this inserts plain text
}
