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
    // A picture pasted or dropped from another program is its bytes: decoded through the gate, which costs it by its
    // header first, never whole by the toolkit's own conversion of the offer.
    for (const QString& format : pictureFormats(source)) {
        QString why;
        const userpicture::Result read = userpicture::readData(source->data(format), request, &why);
        if (read.outcome == userpicture::Outcome::TooLarge) {
            qWarning().noquote() << "support picture not attached:" << format << why;
            emit pictureTooLarge();
            return;
        }
        if (!read.image.isNull()) {
            emit imagePicked(read.image);
            return;
        }
    }
    if (source->hasUrls()) {
        for (const QUrl& url : source->urls()) {
            if (!url.isLocalFile())
                continue;
            QString why;
            const userpicture::Result read = userpicture::read(url.toLocalFile(), request, &why);
            if (read.outcome == userpicture::Outcome::TooLarge) {
                qWarning().noquote() << "support picture not attached:" << url.toLocalFile() << why;
                emit pictureTooLarge();
                return;
            }
            if (!read.image.isNull()) {
                emit imagePicked(read.image);
                return;
            }
        }
    }
    QTextEdit::insertFromMimeData(source); // rich text is off, so this inserts plain text
}
