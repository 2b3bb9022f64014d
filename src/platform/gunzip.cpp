/*
 * Inflates a gzip buffer into `out` in 64 KiB steps, checking each step against the limit before
 * appending it, so the output never grows past the limit. When a member ends, the inflater is
 * reset only if the next two bytes are the gzip magic; other trailing bytes fail.
 */
#include "platform/gunzip.h"

#include <zlib.h>

#include <algorithm>

namespace ktr::platform {

bool gunzip(const QByteArray& gz, qint64 limit, QByteArray* out, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    out->clear();
    z_stream z{};
    // 16 + the largest window: a gzip header and trailer around the deflated data, and only those.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return fail(QStringLiteral("the inflater could not be set up"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    z.avail_in = uInt(gz.size());
    constexpr qint64 kStep = qint64(64) << 10;
    QByteArray step(kStep, Qt::Uninitialized);
    bool ok = true;
    QString why;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(step.data());
        z.avail_out = uInt(kStep);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qint64 made = kStep - qint64(z.avail_out);
        // Written as limit minus the current size so the sum can't overflow; with a limit of
        // 100000 and 65536 bytes held, at most 34464 more fit.
        if (made > limit - out->size()) {
            ok = false;
            why = QStringLiteral("it inflates to more than %1 bytes").arg(limit);
            break;
        }
        out->append(step.constData(), made);
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0)
                break;
            // Another member may follow; anything else is not part of the stream.
            if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b) {
                ok = false;
                why = QStringLiteral("bytes follow the end of its gzip stream");
                break;
            }
            inflateReset(&z);
            continue;
        }
        // Each turn gets a fresh empty step, so this error with no input left means the data
        // stopped before the stream's end.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            ok = false;
            why = QStringLiteral("the gzip stream is cut short");
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ok = false;
            why = QStringLiteral("the gzip stream is damaged (%1)").arg(QString::fromLatin1(z.msg ? z.msg : "?"));
            break;
        }
    }
    inflateEnd(&z);
    if (!ok) {
        // On any failure the partial output is dropped: callers get all of it or nothing.
        out->clear();
        return fail(why);
    }
    return true;
}

} // namespace ktr::platform
