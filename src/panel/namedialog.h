#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>

class QLineEdit;

// The small painted dialog that asks for a group's name, for a new group or a rename. The caller runs it
// modally and acts on name() once it is accepted. A name it can't take (empty, or refused by the name check)
// does not close it: it says why below the field and selects the text, so the user corrects it in place.
class NameDialog : public QDialog
{
    Q_OBJECT
public:
    // Why `name` (trimmed, not empty) can't be taken, in the user's language; empty when it can.
    using NameCheck = std::function<QString(const QString& name)>;

    explicit NameDialog(bool rename, QWidget* parent = nullptr);

    void setNameCheck(NameCheck check);

    // Puts the current name into the field and selects all of it.
    void setText(const QString& text);
    // The field's text without surrounding white space.
    QString name() const;

    QString title() const { return m_title; }
    QLineEdit* lineEdit() const { return m_edit; }
    // Why the last name was refused, as shown below the field; empty before any refusal.
    QString message() const { return m_message; }
    QRect okRect() const { return m_okRect; }
    QRect cancelRect() const { return m_cancelRect; }

    static constexpr int kMaxLength = 24;
    static constexpr QRect kTitleRect{24, 22, 252, 26};
    static constexpr QRect kEditRect{24, 62, 252, 34};
    static constexpr QRect kOkRect{24, 112, 120, 34};
    static constexpr QRect kCancelRect{156, 112, 120, 34};
    // Once a name was refused the dialog grows by kMessageHeight: the reason sits below the field and the
    // buttons move down by as much.
    static constexpr int kMessageHeight = 24;
    static constexpr QRect kMessageRect{24, 102, 252, 24};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The button under a point.
    enum class Area { None, Ok, Cancel };
    Area areaAt(const QPoint& pos) const;
    // Enter and OK: accepted when the name can be taken, else the reason is shown and the text selected.
    void tryAccept();
    void showMessage(const QString& text);

    QString m_title;
    QLineEdit* m_edit = nullptr;
    NameCheck m_check;
    QString m_message;
    QRect m_okRect = kOkRect;
    QRect m_cancelRect = kCancelRect;
    Area m_hovered = Area::None;
    Area m_pressed = Area::None;
};
