#include "ui/datafilebounds.h"

#include <QJsonDocument>

namespace datafilebounds {

std::optional<QByteArray> withinBound(QByteArray indented, const std::function<QByteArray()>& compact, qint64 bound)
{
    if (indented.size() <= bound)
        return indented;
    indented = QByteArray(); // a large buffer is let go before its compact form is made
    QByteArray tight = compact();
    if (tight.size() <= bound)
        return tight;
    return std::nullopt;
}

std::optional<QByteArray> withinReaderBound(const QJsonObject& object, DataFile file)
{
    const QJsonDocument doc(object);
    return withinBound(
        doc.toJson(QJsonDocument::Indented), [&doc] { return doc.toJson(QJsonDocument::Compact); }, readerBound(file));
}

} // namespace datafilebounds
