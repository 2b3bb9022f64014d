#pragma once

#include "settings/settingspage.h"

#include <functional>

class QRect;
class QWidget;

// The help and about page of the settings dialog: five fixed cards (product, update, running information,
// uninstall, terms) and the buttons on them.
class SettingsAboutPage : public SettingsPage
{
    Q_OBJECT

public:
    SettingsAboutPage(SettingsPageHost& host, QWidget* parent) : SettingsPage(host, settingspageid::Page::About, parent)
    {
    }

    // The memory line as painted ("—" when unreadable).
    static QString memoryLine();
    // The log viewer of its "view logs" button, installed by the program (the viewer lives with the support
    // windows): runs it modally for the data folder over the dialog.
    using LogViewerRunner = std::function<void(const QString& dataDir, QWidget* parent)>;
    static void setLogViewerRunner(LogViewerRunner runner);

protected:
    int layoutContent(QList<Area>& areas) override;
    void paintContent(QPainter& p, const DialogPalette& pal) override;
    bool act(const settingsids::Element& element, const QPoint& globalPos) override;

private:
    // The card width: the page area less its margins.
    int cardWidth() const;
    // The steps of paint, one card each, and the two pieces the cards share.
    void paintProductCard(QPainter& p, const DialogPalette& pal, const QRect& card) const;
    void paintUpdateCard(QPainter& p, const DialogPalette& pal, const QRect& card) const;
    void paintInfoCard(QPainter& p, const DialogPalette& pal, const QRect& card) const;
    void paintUninstallCard(QPainter& p, const DialogPalette& pal, const QRect& card) const;
    void paintTermsCard(QPainter& p, const DialogPalette& pal, const QRect& card) const;
    void paintCardButton(QPainter& p, const DialogPalette& pal, settingsids::Action id, const QRect& rect,
                         const QString& text) const;
    void paintLinkPill(QPainter& p, const DialogPalette& pal, settingsids::Action id, const QRect& rect,
                       const QString& text) const;
};
