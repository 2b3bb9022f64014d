/*
 * Gives a settings page three helpers over the dialog's edited copy and its pointer state.
 * editSettings runs the caller's change on the edited copy and then previews it. chooseFromMenu
 * shows a checkable menu of labelled int values, ticks the one that matches an int member of the
 * copy, and writes the picked value back without previewing it. paintButton draws a rounded button
 * whose fill depends on whether its id is the pressed or the hovered one.
 */
#include "settings/settingspagehost.h"

#include "settings/settingspage.h"
#include "ui/appsettings.h"
#include "ui/settingskit.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

void SettingsPageHost::editSettings(const std::function<void(AppSettings&)>& edit)
{
    edit(editedCopy());
    previewCopy();
}

bool SettingsPageHost::chooseFromMenu(int AppSettings::*member, const QList<SettingsMenuEntry>& entries,
                                      const QPoint& globalPos)
{
    AppSettings& edited = editedCopy();
    QMenu menu(dialogWidget());
    for (const SettingsMenuEntry& e : entries) {
        QAction* action = menu.addAction(e.text);
        action->setCheckable(true);
        action->setData(e.value);
        // Every entry whose value equals the member's current value is ticked, so duplicate values
        // tick several entries.
        action->setChecked(edited.*member == e.value);
    }
    QAction* chosen = execMenu(menu, globalPos);
    // Press and hover are cleared whether or not an entry was picked.
    clearPressAndHover();
    if (!chosen)
        return false;
    editedCopy().*member = chosen->data().toInt();
    return true;
}

void SettingsPageHost::paintButton(QPainter& p, const DialogPalette& pal, const QRect& rect, int id,
                                   const QString& text, bool primary) const
{
    const int pressed = pressedId();
    const int hovered = hoveredId();
    p.save();
    if (primary) {
        p.setPen(Qt::NoPen);
        // Pressed outranks hovered when both ids match.
        p.setBrush(id == pressed ? pal.accent.darker(115) : id == hovered ? pal.accentHover : pal.accent);
    } else {
        p.setPen(QPen(pal.cardBorder, 1));
        p.setBrush(id == pressed ? pal.pressedFill : id == hovered ? pal.hoverFill : pal.buttonFill);
    }
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(primary ? QColor(Qt::white) : pal.text);
    p.setFont(settingskit::settingsFont13());
    settingskit::drawKitText(p, rect.adjusted(4, 0, -4, 0), Qt::AlignCenter, text);
    p.restore();
}
