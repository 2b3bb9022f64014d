#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QLineEdit;
class QTimer;

// The small painted card that sets, checks, changes or removes the protection password. The checking modes
// verify the entry against the stored hash on a pool thread, and the set and change modes make the new
// password's hash there too, the card busy meanwhile; the owner reads the result code, the texts and the hash
// after exec(), and learns the entered password through onVerified.
class LockDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Set, Verify, Change, Remove };
    Q_ENUM(Mode)

    explicit LockDialog(Mode mode, QWidget* parent = nullptr);
    ~LockDialog() override;

    std::function<void(const QString&)> onVerified;
    std::function<void()> onRemoveConfirmed;

    void setVerifier(QString hash) { m_verifier = std::move(hash); }
    QString password() const;
    QString newPassword() const;
    // After an accepted set card, or a change card with a new password: that password's hash, made on a pool
    // thread before the card closed. Empty otherwise (a change card with an empty new password clears it).
    QString madeHash() const { return m_madeHash; }
    // After an entry matched a verifier of the older form on a verify card: the current form of it, made with
    // the check (read it in onVerified or after exec()). Empty otherwise.
    QString upgradedHash() const { return m_upgradedHash; }
    void setError(const QString& text);
    QString errorText() const { return m_error; }
    // Checks the input; false while it is refused or a check or the new hash still runs on the pool, true once the
    // card closes accepted.
    bool tryAccept(bool verified);
    bool isBusy() const { return m_busy; }
    bool isClosing() const { return m_closing; }
    Mode mode() const { return m_mode; }
    void done(int r) override;

    // One step of the fade, shake, close and glow animations (the 33 ms timer's slot; tests call it).
    void animationTick();

    QRect okRect() const { return m_okRect; }
    QRect closeRect() const { return m_closeRect; }
    QRect removeLinkRect() const { return m_removeRect; }
    QRect forgotLinkRect() const { return m_forgotRect; }
    // The muted line under the button (empty in the verify mode, which shows its two links there).
    QString bottomHint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int bottomHintHeight() const;
    void relayout();
    int hitTest(const QPoint& pos) const;
    void shakeWith(const QString& text);
    // A job on the pool runs: the edits wait, the cursor says so, and tryAccept refuses a second submit.
    void beginBusy();
    void endBusy();
    // The new password passed its checks: its hash is made on the pool, then the card closes accepted.
    void acceptNewPassword(const QString& password);
    void startTimer();
    void runRemoveDialog();

    Mode m_mode;
    QLineEdit* m_edit = nullptr;
    QLineEdit* m_second = nullptr;
    QString m_title;
    QString m_error;
    int m_errorTop = 0;
    QRect m_okRect;
    QRect m_closeRect;
    int m_hovered = 0;
    QRect m_removeRect;
    QRect m_forgotRect;
    int m_pressed = 0;
    QString m_verifier;
    QString m_madeHash;
    QString m_upgradedHash;
    QTimer* m_timer = nullptr;
    double m_fadeIn = 1.0;
    double m_shake = 0.0;
    bool m_closing = false;
    bool m_busy = false;
    double m_closeProgress = 0.0;
    int m_closeResult = 0;
    QPoint m_basePos;
    double m_errorFade = 1.0;
    double m_phase = 0.0;
};
