#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <utility>

class QImage;
class QWidget;

// The system icons of the panel entries the icon management and protection pages show in their rows: each is
// asked for once, in the background, and the view repaints when they arrive (once for a burst of arrivals).
class SettingsRowIcons
{
public:
    explicit SettingsRowIcons(QWidget* view) : m_view(view) {}

    // Asks for the icon of every path that has no custom image ({path, custom image} per row), unless the icon
    // cache holds it already or it is on its way. Every relayout primes again.
    void prime(const QList<std::pair<QString, QString>>& rows);
    bool repaintPending() const { return m_repaintPending; }

private:
    void arrived(const QString& path, const QImage& image);

    QWidget* m_view;
    QSet<QString> m_inFlight;
    bool m_repaintPending = false;
};
