#pragma once

#include "settings/settingsmonitorcard.h"
#include "settings/settingspage.h"
#include "settings/settingsrowtable.h"

#include <QRect>

class QPixmap;
struct Group;

// The protection page: the screen monitor's card (settingsmonitorcard.h) on top, then the protection section: the
// obfuscation rules (per panel entry, a folder or program opened in its place) and the protection password, which is
// also the interface lock's. The page is guarded by that password; every change of the protection goes to the panel
// at once through the actions' protectionCommitted with the whole rule map.
class SettingsProtectPage : public SettingsPage
{
    Q_OBJECT

public:
    // One panel entry.
    struct ProtectRow
    {
        QString groupName;
        QString name;
        QString path;
        QString target;
        QString customIcon;
        int groupIndex = -1;
        int itemIndex = -1;
    };

    // `groups` (not owned, may be null) are the panel's groups whose entries the rules are for.
    SettingsProtectPage(SettingsPageHost& host, const QList<Group>* groups, QWidget* parent);

    // Whether the password was given (or set) since the dialog opened; the page then opens without asking.
    bool unlocked() const { return m_unlocked; }
    // Asks for the protection password (or to set one when there is none); true when access is granted.
    bool ensureAccess();
    // The navigation opens the page once the password was given (asked once per dialog).
    bool admit() override { return m_unlocked || ensureAccess(); }
    // Chooses (a menu of folder or file, then the chooser) or clears the target of a row's entry.
    void chooseObfuscationTarget(int row, bool clear);

    // What the page laid out, for the painter and tests.
    const QList<ProtectRow>& protectRows() const { return m_protectRows; }
    const QList<QRect>& protectRowRects() const { return m_protectRowRects; }
    const QList<QRect>& protectCardRects() const { return m_protectCards; }
    QRect protectHeaderRect() const { return m_protectHeader; }
    QRect protectPasswordRect() const { return m_protectPasswordButton; }
    const SettingsRowTable& rowTable() const { return m_rows; }

    void showCopy(bool whileEditing) override;

protected:
    int layoutContent(QList<Area>& areas) override;
    void paintContent(QPainter& p, const DialogPalette& pal) override;
    bool act(const settingsids::Element& element, const QPoint& globalPos) override;
    void placeEditors() override;

private:
    int rowCount() const;
    void commitProtection();
    void changeProtectPassword();
    void buildRows(int width, int top);
    static QPixmap rowPixmap(const ProtectRow& row);
    void paintHeader(QPainter& p, const DialogPalette& pal) const;
    void paintGroupCards(QPainter& p, const DialogPalette& pal, const QRect& visible) const;
    void paintRows(QPainter& p, const DialogPalette& pal, const QRect& visible) const;

    SettingsRowTable m_rows;
    SettingsMonitorCard m_monitor;
    const QList<Group>* m_groups;
    bool m_unlocked = false;
    QList<ProtectRow> m_protectRows;
    QList<QRect> m_protectRowRects;
    QList<QRect> m_protectCards;
    QRect m_protectHeader;
    QRect m_protectPasswordButton;
};
