/*
 * Orders dotted version texts and checks their shape. leadingNumber turns the digit run at the
 * start of a part into a saturated value and tells where the run ends. isWellFormedVersion uses
 * that end to allow only nothing or "-" after the digits, while compareVersions compares the
 * values and then the rest of each part.
 */
#include "market/versioncompare.h"

#include <QStringList>

#include <limits>

namespace {

// Length of the leading run of digits (any Unicode decimal digit) and its value, saturated.
qsizetype leadingNumber(const QString& part, qint64* value)
{
    qint64 v = 0;
    bool saturated = false;
    qsizetype i = 0;
    // Counting goes on after saturation so the returned length still covers the whole run:
    // "99999999999-x" gives 11 digits and the value 2147483647.
    for (; i < part.size() && part.at(i).isDigit(); ++i) {
        if (saturated)
            continue;
        // A digit outside ASCII counts by its Unicode digit value.
        const int d = part.at(i).digitValue();
        const qint64 next = v * 10 + (d < 0 ? 0 : d);
        if (next > std::numeric_limits<qint32>::max()) {
            v = std::numeric_limits<qint32>::max();
            saturated = true;
            continue;
        }
        v = next;
    }
    *value = v;
    return i;
}

} // namespace

namespace versioncompare {

bool isWellFormedVersion(const QString& text)
{
    // KeepEmptyParts turns "1..2", ".5" or "1." into a list with an empty part, which the loop
    // rejects.
    const QStringList parts = text.split(u'.', Qt::KeepEmptyParts);
    if (parts.isEmpty() || parts.size() > 8)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || !part.at(0).isDigit())
            return false;
        qint64 unused = 0;
        const qsizetype digits = leadingNumber(part, &unused);
        // Only the end of the part or a "-" may follow the digits: "2-beta" passes, "2beta" fails.
        if (digits < part.size() && part.at(digits) != u'-')
            return false;
    }
    return true;
}

bool compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(u'.', Qt::KeepEmptyParts);
    const QStringList pb = b.split(u'.', Qt::KeepEmptyParts);
    // The shorter list is padded with "0", so "1.0" and "1" are equal and neither is lower.
    const qsizetype n = qMax(pa.size(), pb.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < n; ++i) {
        const QString& x = i < pa.size() ? pa.at(i) : zero;
        const QString& y = i < pb.size() ? pb.at(i) : zero;
        qint64 vx = 0, vy = 0;
        QString sx = x.mid(leadingNumber(x, &vx));
        QString sy = y.mid(leadingNumber(y, &vy));
        if (vx != vy)
            return vx < vy;
        if (sx.startsWith(u'-'))
            sx.remove(0, 1);
        if (sy.startsWith(u'-'))
            sy.remove(0, 1);
        // A suffix ranks below none: for "1.0-beta" against "1.0" both second parts give 0, sx is
        // "beta" and sy is empty, so a is lower.
        if (sx.isEmpty() != sy.isEmpty())
            return !sx.isEmpty();
        if (sx == sy)
            continue;
        bool nx = false, ny = false;
        const qulonglong ux = sx.toULongLong(&nx);
        const qulonglong uy = sy.toULongLong(&ny);
        if (nx && ny)
            return ux < uy;
        if (nx)
            return true;
        if (ny)
            return false;
        // Text suffixes compare by code unit, so "rc10" sorts before "rc2".
        return QString::compare(sx, sy, Qt::CaseSensitive) < 0;
    }
    return false;
}

bool compareValidVersions(const QString& a, const QString& b)
{
    if (!isWellFormedVersion(a) || !isWellFormedVersion(b))
        return false;
    // The arguments are swapped, so this is true when b is lower than a.
    return compareVersions(b, a);
}

} // namespace versioncompare
