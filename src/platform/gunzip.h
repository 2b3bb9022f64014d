#pragma once

#include <QByteArray>
#include <QString>

namespace ktr::platform {

// The bytes of a gzip stream (one member, or several one after another as gzip writes them), inflated, while they
// are no more than `limit`: false when there are more, when the stream is damaged or cut short, or when anything
// but another member follows one. Works in small steps, so it never holds more than the limit and a step.
// error: log text (English)
bool gunzip(const QByteArray& gz, qint64 limit, QByteArray* out, QString* error = nullptr);

} // namespace ktr::platform
