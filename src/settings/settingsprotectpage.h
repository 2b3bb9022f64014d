#pragma once

#include "settings/settingspage.h"

#include <QRect>

class QPixmap;

// The protection section of the protection page: the obfuscation rules (per panel entry, a folder or program opened in
// its place) and the protection password, which is also the interface lock's. The page is guarded by that password;
// every change goes to the panel at once through the dialog's onProtectCommitted with the whole rule map.
class SettingsProtectPage : public SettingsPage
{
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

    using SettingsPage::SettingsPage;

    // Whether the password was given (or set) since the dialog opened; the page then opens without asking.
    bool unlocked() const { return m_unlocked; }
    // Asks for the protection password (or to set one when there is none); true when access is granted.
    bool ensureAccess();
    // Chooses (a menu of folder or file, then the chooser) or clears the target of a row's entry.
    void chooseObfuscationTarget(int row, bool clear);

    // What the page laid out, for the painter and tests.
    const QList<ProtectRow>& protectRows() const { return m_protectRows; }
    const QList<QRect>& protectRowRects() const { return m_protectRowRects; }
    const QList<QRect>& protectCardRects() const { return m_protectCards; }
    QRect protectHeaderRect() const { return m_protectHeader; }
    QRect protectPasswordRect() const { return m_protectPasswordButton; }

    void layout(int top) override;
    void paint(QPainter& p, const DialogPalette& pal) override;
    bool runButton(int id, const QPoint& globalPos) override;
    int rowCount() const override;
    void runRow(const settingsids::Decoded& cell) override { chooseObfuscationTarget(cell.row, cell.column == 1); }

private:
    void commitProtection();
    void changeProtectPassword();
    void buildRows(int width, int top);
    static QPixmap rowPixmap(const ProtectRow& row);
    void paintHeader(QPainter& p, const DialogPalette& pal) const;
    void paintGroupCards(QPainter& p, const DialogPalette& pal, const QRect& visible) const;
    void paintRows(QPainter& p, const DialogPalette& pal, const QRect& visible) const;

    bool m_unlocked = false;
    QList<ProtectRow> m_protectRows;
    QList<QRect> m_protectRowRects;
    QList<QRect> m_protectCards;
    QRect m_protectHeader;
    QRect m_protectPasswordButton;
};
