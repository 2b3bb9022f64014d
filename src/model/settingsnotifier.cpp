/*
 * Tells listeners which settings keys changed by comparing the JSON forms of two records; notify
 * keeps each record it gets, so every report covers only the changes since the previous call.
 */
#include "model/settingsnotifier.h"

#include "model/settingsfile.h"

#include <QJsonObject>

namespace settingsnotifier {

QStringList changedSettingsKeys(const AppSettings& before, const AppSettings& after)
{
    // Both sides get an empty size and the geometry key is skipped, so only settings can differ.
    const QJsonObject a = settingsfile::settingsToJson(before, QSize());
    const QJsonObject b = settingsfile::settingsToJson(after, QSize());
    QStringList keys;
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (it.key() != QLatin1String("geometry") && a.value(it.key()) != it.value())
            keys.append(it.key());
    }
    // Catches keys present only before; a key present only after is already listed, since its
    // absent counterpart compares unequal.
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key()))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

} // namespace settingsnotifier

SettingsNotifier::SettingsNotifier(QObject* parent) : QObject(parent)
{
}

void SettingsNotifier::notify(const AppSettings& now)
{
    const QStringList keys = settingsnotifier::changedSettingsKeys(m_last, now);
    // Stored before the signal, so a handler that calls notify again compares against this record.
    m_last = now;
    if (!keys.isEmpty())
        emit settingsChanged(keys);
}
