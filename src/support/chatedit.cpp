#include "support/chatedit.h"

#include "ui/userpicture.h"

#include <QDebug>
#include <QMimeData>
#include <QUrl>

ChatEdit::ChatEdit(QWidget* parent) : QTextEdit(parent)
{
}

bool ChatEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // A dropped picture or picture file is taken too, not only text.
    return source && (source->hasImage() || source->hasUrls() || QTextEdit::canInsertFromMimeData(source));
}

void ChatEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    if (source->hasImage()) {
        const QImage img = qvariant_cast<QImage>(source->imageData());
        if (!img.isNull()) {
            emit imagePicked(img);
            return;
        }
    }
    if (source->hasUrls()) {
        for (const QUrl& url : source->urls()) {
            if (!url.isLocalFile())
                continue;
            userpicture::Request request;
            request.bound = QSize(kSentPictureSide, kSentPictureSide);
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
