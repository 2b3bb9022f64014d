#pragma once

#include "settings/settingspage.h"
#include "settings/settingsrowtable.h"

class QKeySequenceEdit;

// The general page of the settings dialog: its row-table cards (settingsrows.h) hold everything it shows, and the
// hotkey field over the hotkey row is its own editor. Besides what every page's switches, two-way choices and colours
// do, the page runs the language (switched at once), the reveal-method menu, the hotkey field, the lock background
// and the data card's rows (open the data folder, export and import the user data).
class SettingsGeneralPage : public SettingsPage
{
    Q_OBJECT

public:
    SettingsGeneralPage(SettingsPageHost& host, QWidget* parent);

    QKeySequenceEdit* hotkeyEditor() const { return m_hotkeyEdit; }
    const SettingsRowTable& rowTable() const { return m_rows; }

    void showCopy(bool whileEditing) override;
    void styleEditors(const settingspages::EditorStyle& style) override;

protected:
    int layoutContent(QList<Area>& areas) override { return m_rows.layout(areas); }
    void paintContent(QPainter& p, const DialogPalette& pal) override { m_rows.paint(p, pal); }
    bool act(const settingsids::Element& element, const QPoint& globalPos) override;
    void placeEditors() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void chooseLanguage(int language);
    void showRevealMenu(const QPoint& globalPos);
    void chooseLockBackground();
    void takeHotkeyFromEditor();

    SettingsRowTable m_rows;
    QKeySequenceEdit* m_hotkeyEdit = nullptr;
};
