// The support chat window: its frame, input box, layout, painting, mouse and the picture encoder.

#include "chatroutes.h"
#include "fakeservicehost.h"
#include "looktable.h"
#include "picturefiles.h"
#include "support/chatedit.h"
#include "support/supportchatdialog.h"
#include "testenv.h"
#include "ui/dialogseams.h"
#include "ui/lang.h"
#include "ui/servicehost.h"
#include "ui/theme.h"
#include "ui/userpicture.h"
#include "widgetpicture.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetrics>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTextDocument>

#include <memory>

using Host = ktr::test::FakeServiceHost;
using Msg = SupportChatDialog::ChatMessage;

using ktr::test::render;

namespace {

// Fills an opaque RGB32 image with one colour, so a test can later compare a sampled pixel or the
// encoded result's size against known values.
QImage solid(const QSize& size, const QColor& colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// A picture as another program offers it on the clipboard or in a drop: its file's bytes.
QByteArray pngBytes(const QImage& image)
{
    // The buffer writes straight into `bytes`, so once `save` has run, the array holds the whole
    // PNG file. The buffer has to be opened for writing before `save` can use it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A pixmap handed to `cachePicture` where only the picture's size matters; the default colour is
// used when a test does not pick one.
QPixmap solidPixmap(const QSize& size, const QColor& colour = QColor(0x3AA655))
{
    return QPixmap::fromImage(solid(size, colour));
}

// Compares red, green and blue separately, each within `tolerance`, and ignores alpha. For
// example, 0x2F6FED against 0x336FED differs by 4 in red only, which passes at the default of 6.
// This absorbs blending at painted edges.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A conversation of n messages, every third with a picture, alternating sides.
QList<Msg> conversation(int n)
{
    // Even indexes are the user's own messages. Index i gets `texts[i % 6]`, and a picture when i
    // % 3 == 1. For example, i = 4 is the user's own message, takes the empty fifth text, and
    // names "pic4.png", so it is a picture-only message. Only the key is set here; nothing is
    // cached.
    QList<Msg> list;
    const QStringList texts{"你好，我的面板打不开了",
                            "请问是哪个版本？",
                            "Version 1.0.0 on Debian 12",
                            "好的，请发一张截图看看",
                            "",
                            "收到，我们会尽快处理。这是一条较长的消息，用来看看换行是否正确。"};
    for (int i = 0; i < n; ++i) {
        Msg m;
        m.mine = i % 2 == 0;
        m.text = texts[i % texts.size()];
        if (i % 3 == 1)
            m.img = QStringLiteral("pic%1.png").arg(i);
        list.append(m);
    }
    return list;
}

} // namespace

// Each test gets a fresh fake service host from `init` and loses it in `cleanup`, so requests and
// route overrides never carry from one test to the next.
class TestSupportChatDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<Host> m_host;
    // The chat routes served by the fake host. A test sets `sendOverride` before it sends, and the
    // send is then answered with that reply.
    ktr::test::ChatRoutes m_chat;

private Q_SLOTS:
    void init()
    {
        // Tests switch language and palette, and some return early on a failed check, so every
        // test starts again from language 0 and the light theme.
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
        // A new HTTP host per test; `listen` must succeed before its base URL means anything.
        m_host = std::make_unique<Host>(Host::Scheme::Http);
        QVERIFY(m_host->listen());
        // Points the service address at this host's URL, so requests that tests later inspect
        // through `requests()` end up here.
        qputenv("KTR_SERVICE_HOST", m_host->baseUrl().toString().toUtf8());
        // Resetting before `install` clears any `sendOverride` a previous test set, then registers
        // the routes on the new host.
        m_chat = ktr::test::ChatRoutes();
        m_chat.install(*m_host);
    }
    // Destroying the host stops it, so no request of one test is answered by the next test's host.
    void cleanup() { m_host.reset(); }

    void frame()
    {
        SupportChatDialog dlg;
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        // Masking with `WindowType_Mask` isolates the window type from flags such as frameless, so
        // exactly the Dialog type is required.
        QCOMPARE(dlg.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(dlg.size(), QSize(420, 420));
        // Equal minimum and maximum sizes fix the window at 420 x 420.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(dlg.hasMouseTracking());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("反馈中心"));
        QCOMPARE(dlg.title(), QStringLiteral("青岚舟 · 反馈中心"));
        QVERIFY(!dlg.inputBox()->acceptRichText());
        // That rectangle spans y 374 to 405 (374 + 32 - 1), the same bottom edge `inputHeight`
        // holds while the box grows.
        QCOMPARE(dlg.inputBox()->geometry(), QRect(60, 374, 286, 32));
    }

    // Opened at a point near the screen's edge (a panel standing there), the chat stays whole on the screen.
    void opensWholeOnScreen_data()
    {
        QTest::addColumn<QPoint>("offset"); // from the available area's bottom-right corner
        QTest::newRow("bottom-right corner") << QPoint(-100, -50);
        // 2000 px left of the available area's right edge usually lies left of a narrower screen,
        // so `openAt` has to move the window right as well as up.
        QTest::newRow("left of the screen") << QPoint(-2000, -500);
    }
    void opensWholeOnScreen()
    {
        QFETCH(QPoint, offset);
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        SupportChatDialog dlg;
        dlg.openAt(avail.bottomRight() + offset);
        // `contains` on a rectangle requires the whole window geometry inside the available area,
        // not just its corner.
        QVERIFY(avail.contains(dlg.geometry()));
        dlg.hide();
    }

    // Without a token: only the login hint, nothing requested, loginRequested 150 ms later.
    void openWithoutToken()
    {
        SupportChatDialog dlg;
        QSignalSpy login(&dlg, &SupportChatDialog::loginRequested);
        // No `setSession` was called, so the dialog opens signed out.
        dlg.openAt(QPoint(5, 5));
        QVERIFY(dlg.isVisible());
        // The only message is the sign-in hint; no conversation is fetched.
        QCOMPARE(dlg.messages().size(), 1);
        QCOMPARE(dlg.messages().first().text,
                 QStringLiteral("请先登录账户后再使用反馈中心。登录后即可与客服实时对话。"));
        QVERIFY(!dlg.pollTimer()->isActive());
        // The signal has not fired yet when `openAt` returns. The `wait` below then expects it
        // within 1000 ms, after the stated delay.
        QCOMPARE(login.size(), 0);
        QVERIFY(login.wait(1000));
        // Checked after the wait, so nothing was requested during the whole delay either.
        QVERIFY(m_host->requests().isEmpty());
        // With a token the hint is replaced by the conversation, and the poll timer runs while shown.
        dlg.setSession("tok", "alice");
        dlg.openAt(QPoint(5, 5));
        QVERIFY(dlg.pollTimer()->isActive());
        // Polls every 3000 ms while the window is shown.
        QCOMPARE(dlg.pollTimer()->interval(), 3000);
        // `QTRY_` because the conversation arrives asynchronously from the fake host; the hint is
        // replaced rather than kept, so the count is 1 again.
        QTRY_COMPARE(dlg.messages().size(), 1);
        QTRY_COMPARE(dlg.messages().first().text, QStringLiteral("Hello, how can we help?"));
        QSignalSpy hidden(&dlg, &SupportChatDialog::chatHidden);
        dlg.hide();
        // Hiding emits `chatHidden` exactly once and stops polling.
        QCOMPARE(hidden.size(), 1);
        QVERIFY(!dlg.pollTimer()->isActive());
    }

    // Paste and drop through insertFromMimeData, and the file picker through the dialog seams.
    void pasteAndPick()
    {
        SupportChatDialog dlg;
        dlg.show();
        ChatEdit* edit = dlg.inputBox();
        QSignalSpy picked(edit, &ChatEdit::imagePicked);

        QMimeData image;
        // The picture offered as PNG bytes under a MIME type, as another program puts it on the
        // clipboard or in a drop.
        image.setData(QStringLiteral("image/png"), pngBytes(solid(QSize(640, 320), Qt::red)));
        QVERIFY(edit->canInsertFromMimeData(&image));
        edit->insertFromMimeData(&image);
        QCOMPARE(picked.size(), 1);
        // 640 x 320 halves to 320 x 160, keeping the 2:1 shape with 320 on the longer side.
        QCOMPARE(dlg.pendingPicture().size(), QSize(320, 160)); // the thumbnail, 320 on the longer side

        const QString file = ktr::test::freshDir("pics") + "/small.png";
        QVERIFY(solid(QSize(40, 80), Qt::blue).save(file));
        QMimeData urls;
        // The first URL names no file. The second is still taken, as `picked` reaching 2 after
        // this one insert shows.
        urls.setUrls({QUrl::fromLocalFile("/nonexistent.png"), QUrl::fromLocalFile(file)});
        QVERIFY(edit->canInsertFromMimeData(&urls));
        edit->insertFromMimeData(&urls);
        QCOMPARE(picked.size(), 2);
        // 40 x 80 is scaled up four times to 160 x 320, again 320 on the longer side.
        QCOMPARE(dlg.pendingPicture().size(), QSize(160, 320)); // small pictures are enlarged

        QMimeData text;
        text.setText("plain words");
        // Text without a picture is inserted as plain text and emits no `imagePicked`.
        edit->insertFromMimeData(&text);
        QCOMPARE(picked.size(), 2);
        QCOMPARE(edit->toPlainText(), QStringLiteral("plain words"));

        QString caption, filter;
        ktr::dialogs::Seams seams;
        // Stands in for the file dialog: records the caption and filter it was given and returns
        // the small PNG as if the user chose it.
        seams.openFile = [&](QWidget*, const QString& c, const QString&, const QString& f) {
            caption = c;
            filter = f;
            return file;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        // Clears the dropped picture and waits for its encoder to finish before picking, so the
        // result seen next comes from the pick alone.
        dlg.removePendingPicture();
        QTRY_VERIFY(!dlg.isEncoding());
        dlg.pickImageFile();
        QCOMPARE(caption, QStringLiteral("选择图片发送"));
        QCOMPARE(filter, QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
        QCOMPARE(dlg.pendingPicture().size(), QSize(160, 320));
        // The thumbnail is there at once, while the base64 for sending comes from the encoder
        // thread a little later.
        QTRY_VERIFY(dlg.base64Ready());
    }

    // A picture too large to decode within a picture's budget, picked, dropped as a file or pasted as another
    // program's bytes, is not attached: a hint in the conversation says so; the same picture baseline (the same
    // size) is attached.
    void tooLargeToSend_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("progressive");
        // Three ways in times two JPEG layouts gives six rows.
        for (const QString how : {"picked", "dropped", "pasted"}) {
            QTest::addRow("%s, progressive", qPrintable(how)) << how << true;
            QTest::addRow("%s, baseline", qPrintable(how)) << how << false;
        }
    }
    void tooLargeToSend()
    {
        QFETCH(QString, how);
        QFETCH(bool, progressive);
        ktr::test::JpegLayout photo;
        // A 9000 x 6000 picture; only the progressive layout is expected to go over the decoding
        // budget.
        photo.size = QSize(9000, 6000);
        photo.progressive = progressive;
        const QString file = ktr::test::freshDir("large") + "/photo.jpg";
        QVERIFY(ktr::test::writeFile(file, ktr::test::flatJpeg(photo, Qt::red)));
        SupportChatDialog dlg;
        dlg.show();
        ktr::dialogs::Seams seams;
        // "picked" goes through this seam, which returns the large file.
        seams.openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return file; };
        ktr::dialogs::ScopedSeams scoped(seams);
        if (how == "dropped") {
            QMimeData urls;
            urls.setUrls({QUrl::fromLocalFile(file)});
            dlg.inputBox()->insertFromMimeData(&urls);
        } else if (how == "pasted") {
            QMimeData bytes;
            // The pasted case gets freshly built bytes of the same picture, not the file, as
            // another program would offer them.
            bytes.setData(QStringLiteral("image/jpeg"), ktr::test::flatJpeg(photo, Qt::red));
            dlg.inputBox()->insertFromMimeData(&bytes);
        } else {
            dlg.pickImageFile();
        }
        // Progressive: nothing pending. Baseline: a picture pending.
        QCOMPARE(dlg.pendingPicture().isNull(), progressive);
        // The too-large hint must be the last message exactly when the picture was refused.
        QCOMPARE(!dlg.messages().isEmpty() && dlg.messages().last().text == Lang::tr(userpicture::kTooLargeText),
                 progressive);
        // In every row the picture leaves the input box's text empty.
        QVERIFY(dlg.inputBox()->toPlainText().isEmpty());
        if (!progressive)
            QCOMPARE(dlg.pendingPicture().size(), QSize(320, 213)); // the thumbnail of what is sent
        // Waits for any encoder thread to end before the dialog is destroyed.
        QTRY_VERIFY(!dlg.isEncoding());
    }

    // The input area: one line keeps 52, longer text grows it up to 138, the box's bottom stays at 405.
    void inputHeight()
    {
        SupportChatDialog dlg;
        dlg.show();
        ChatEdit* edit = dlg.inputBox();
        edit->setPlainText("short");
        // One line: a 32 px box plus 20 gives 52.
        QCOMPARE(dlg.inputHeight(), 52);
        edit->setPlainText("line one\nline two");
        const int two = dlg.inputHeight();
        QVERIFY2(two > 52 && two < 138, qPrintable(QString::number(two)));
        // Document height, rounded up, plus 14, clamped to 32..118, plus 20. For example, a 36 px
        // document gives 50 + 20 = 70. The clamp makes 52 and 138 the floor and ceiling.
        QCOMPARE(two, std::clamp(int(std::ceil(edit->document()->size().height())) + 14, 32, 118) + 20);
        QCOMPARE(edit->geometry().bottom(), 405);
        // The box is `two - 20` high and ends at 405, so its top is 405 - (two - 20) + 1 = 426 -
        // two. For two = 52 that is 374, as in `frame`.
        QCOMPARE(edit->geometry().top(), 426 - two);
        // Twenty lines of 40 characters, far past the clamp, so the height stops at 138.
        edit->setPlainText(QString(40, 'x').append('\n').repeated(20));
        QCOMPARE(dlg.inputHeight(), 138);
        QCOMPARE(edit->geometry().bottom(), 405);
        edit->clear();
        QCOMPARE(dlg.inputHeight(), 52);
    }

    // Return sends, Shift+Return breaks the line, Esc hides.
    void keys()
    {
        SupportChatDialog dlg;
        dlg.show();
        ChatEdit* edit = dlg.inputBox();
        edit->setPlainText("first");
        // The cursor is moved to the end so Shift+Return appends the line break after "first".
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(edit->toPlainText(), QStringLiteral("first\n"));
        // A plain Return sends; with no session the send is refused.
        QTest::keyClick(edit, Qt::Key_Return);
        // No token: the send shows the login hint and keeps the text.
        QCOMPARE(dlg.messages().last().text, QStringLiteral("请先登录账户后再发送消息。"));
        // The refused send keeps what was typed, break included.
        QCOMPARE(edit->toPlainText(), QStringLiteral("first\n"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
    }

    // This window's own hints are set in the language of the moment; a later switch re-labels those already
    // shown (the service's own words stay as sent) and the window title.
    void hintsFollowALaterLanguageSwitch_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("opened signed out") << 0 << "请先登录账户后再使用反馈中心。登录后即可与客服实时对话。"
                                           << "Please sign in before using the Feedback Center. Once signed in, "
                                              "you can chat with support in real time.";
        QTest::newRow("sent signed out") << 1 << "请先登录账户后再发送消息。"
                                         << "Please sign in before sending messages.";
        QTest::newRow("send failed") << 2 << "⚠ 发送失败：网络异常，请稍后重试"
                                     << "⚠ Send failed: Network error. Please try again later.";
        // The service's own reason is kept as sent; only the prefix around it follows the
        // language.
        QTest::newRow("send refused by the service") << 3 << "⚠ 发送失败：忙"
                                                     << "⚠ Send failed: 忙";
    }
    void hintsFollowALaterLanguageSwitch()
    {
        QFETCH(int, how);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // `ok` 0 without `msg` gives the network-error hint; with `msg` (row 3) the service's
        // reason is shown.
        if (how == 2)
            m_chat.sendOverride = QJsonObject{{"ok", 0}};
        if (how == 3)
            m_chat.sendOverride = QJsonObject{{"ok", 0}, {"msg", "忙"}};
        SupportChatDialog dlg;
        // Row 0 opens signed out, row 1 sends signed out, and rows 2 and 3 send with a session, so
        // the request reaches the overridden route.
        if (how == 0) {
            dlg.openAt(QPoint(5, 5));
        } else {
            if (how >= 2)
                dlg.setSession("tok", "alice");
            dlg.show();
            dlg.inputBox()->setPlainText("typed");
            dlg.send();
            // Waits for the reply before reading the last message.
            QTRY_VERIFY(!dlg.isSending());
        }
        QCOMPARE(dlg.messages().last().text, zh);
        Lang::setLanguage(1);
        // The switch is announced with `notifyChanged` before the relabelled text is checked.
        Lang::notifyChanged();
        QCOMPARE(dlg.messages().last().text, en);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Feedback"));
        // Restores language 0 and announces it again so the dialog, still alive, and later tests
        // see Chinese.
        Lang::setLanguage(0);
        Lang::notifyChanged();
    }

    // Bubble and picture rectangles of one message.
    void layout_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("text");
        // `picture` is the size of the cached pixmap; `pictureBox` is the rectangle it is drawn
        // in; the last column is the bubble height expected when the message has no text.
        QTest::addColumn<QSize>("picture"); // invalid: no picture; empty: not cached yet
        QTest::addColumn<QSize>("pictureBox");
        QTest::addColumn<int>("bubbleHeightWithoutText");
        // Short text alone gets the 34 px minimum bubble.
        QTest::newRow("text only, short") << false << "hi" << QSize() << QSize() << 34;
        // A valid but empty size means the key is set but nothing cached: a 160 x 120 placeholder
        // box, and a bubble 120 + 16 = 136 high.
        QTest::newRow("not downloaded yet: 160 x 120") << false << "" << QSize(0, 0) << QSize(160, 120) << 136;
        QTest::newRow("fits") << true << "" << QSize(100, 60) << QSize(100, 60) << 76;
        // Width is capped at 190 and the height follows: 100 × 190 / 380 = 50, so the bubble is 50
        // + 16 = 66.
        QTest::newRow("wide: w > 190") << false << "" << QSize(380, 100) << QSize(190, 50) << 66;
        // 1000 x 100 at 190 wide would be 19 high; the row expects 24.
        QTest::newRow("very wide: h below 25 becomes 24") << false << "" << QSize(1000, 100) << QSize(190, 24) << 40;
        // Height is capped at 140 and width follows: 100 × 140 / 280 = 50.
        QTest::newRow("tall: h > 140") << true << "" << QSize(100, 280) << QSize(50, 140) << 156;
        // 20 x 400 at 140 high would be 7 wide; the box is widened to 40.
        QTest::newRow("very tall: w at least 40") << false << "" << QSize(20, 400) << QSize(40, 140) << 156;
        // At 190 wide the height would be 300, so height governs: 380 × 140 / 600 = 88.7, kept as
        // 88.
        QTest::newRow("wide and tall") << false << "" << QSize(380, 600) << QSize(88, 140) << 156;
        // -1 is unused here; with text the height is computed from the font below.
        QTest::newRow("picture with text") << true << "caption" << QSize(100, 60) << QSize(100, 60) << -1;
    }
    void layout()
    {
        QFETCH(bool, mine);
        QFETCH(QString, text);
        QFETCH(QSize, picture);
        QFETCH(QSize, pictureBox);
        QFETCH(int, bubbleHeightWithoutText);
        SupportChatDialog dlg;
        // The image key is set whenever `picture` is valid, including the empty size, which leaves
        // the picture uncached.
        Msg m{mine, text, {}, picture.isValid() ? QStringLiteral("local:1") : QString(), {}};
        // Only a non-empty size is cached, so the 0 x 0 row exercises the placeholder.
        if (picture.isValid() && !picture.isEmpty())
            dlg.cachePicture("local:1", solidPixmap(picture));
        // A second message follows so the gap below the first bubble can be measured.
        dlg.setMessages({m, Msg{false, "next", {}, {}, {}}});
        dlg.layoutMessages();
        // The 12 px UI font is used to recompute the expected text height (wrapped at 236) and the
        // one-line width.
        QFont f(theme::uiFontFamily());
        f.setPixelSize(12);
        const QFontMetrics fm(f);
        const int th = text.isEmpty() ? 0 : fm.boundingRect(QRect(0, 0, 236, 100000), Qt::TextWordWrap, text).height();
        // The text's unwrapped width plus 22 px of padding.
        const int a = int(std::ceil(QFontMetricsF(f).horizontalAdvance(text))) + 22;
        const QRect bubble = dlg.bubbleRects().first();
        const QRect pic = dlg.pictureRects().first();
        QCOMPARE(bubble.y(), 54);
        if (!picture.isValid()) {
            QVERIFY(pic.isNull());
            QCOMPARE(bubble.height(), std::max(th + 20, 34));
            // 258 is the 236 px wrap width plus the same 22.
            QCOMPARE(bubble.width(), std::min(a, 258));
        } else {
            QCOMPARE(pic.size(), pictureBox);
            // The picture sits 8 px below the bubble's top of 54.
            QCOMPARE(pic.y(), 62);
            // Without text the bubble is the picture plus 16. With text it is the wider of picture
            // + 16 and the text width, the text width capped at 258.
            const int expectedWidth = text.isEmpty()                 ? pictureBox.width() + 16
                                      : pictureBox.width() + 16 >= a ? pictureBox.width() + 16
                                                                     : std::min(a, 258);
            QCOMPARE(bubble.width(), expectedWidth);
            QCOMPARE(bubble.height(), text.isEmpty() ? bubbleHeightWithoutText : th + pictureBox.height() + 24);
            // 8 px inside the bubble: 404 - w + 8 for the user's own messages, 16 + 8 for support
            // messages.
            QCOMPARE(pic.x(), mine ? 412 - bubble.width() : 24);
        }
        QCOMPARE(bubble.x(), mine ? 404 - bubble.width() : 16);
        // Bubbles are 10 px apart.
        QCOMPARE(dlg.bubbleRects()[1].y(), 54 + bubble.height() + 10);
        // Content ends 10 px below the last bubble; `bottom()` is the last pixel row, hence the +
        // 1.
        QCOMPARE(dlg.contentHeight(), dlg.bubbleRects()[1].bottom() + 1 + 10);
    }

    // Hit codes 1 to 4, the thumbnail only while a picture is pending.
    void hits_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("code");
        QTest::newRow("send") << QPoint(383, 390) << false << 1;
        QTest::newRow("close") << QPoint(398, 22) << false << 2;
        QTest::newRow("picture button") << QPoint(34, 390) << false << 3;
        QTest::newRow("thumbnail") << QPoint(40, 330) << true << 4;
        // The same point as the thumbnail row hits nothing while no picture is pending.
        QTest::newRow("thumbnail area without picture") << QPoint(40, 330) << false << 0;
        QTest::newRow("header") << QPoint(200, 20) << false << 0;
        QTest::newRow("message area") << QPoint(200, 200) << true << 0;
    }
    void hits()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, pending);
        QFETCH(int, code);
        SupportChatDialog dlg;
        // Attaching starts the encoder; the test waits for it to end before the dialog goes.
        if (pending)
            dlg.attachImage(solid(QSize(20, 20), Qt::red));
        QCOMPARE(dlg.hitTest(point), code);
        QTRY_VERIFY(!dlg.isEncoding());
    }

    // Clicks: a released control runs; the thumbnail's cross removes the picture; the close button hides.
    void clicks()
    {
        SupportChatDialog dlg;
        dlg.show();
        dlg.attachImage(solid(QSize(20, 20), Qt::red));
        // A click at the thumbnail's hit point (code 4) removes the pending picture.
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(40, 330));
        QVERIFY(dlg.pendingPicture().isNull());
        // A click on the close button's point (code 2) hides the window.
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(398, 22));
        QVERIFY(!dlg.isVisible());
        QTRY_VERIFY(!dlg.isEncoding());
    }

    // A click on a picture opens "/uploads/KEY" only for keys the download would fetch.
    void pictureClick_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("opens");
        // Only a plain file name opens; keys with a space, a query, or two dots, and the local
        // placeholder keys, do not.
        QTest::newRow("downloaded") << "shot_1.png" << true;
        QTest::newRow("local") << "local:3" << false;
        QTest::newRow("space") << "a b.png" << false;
        QTest::newRow("query") << "a.png?x=1" << false;
        QTest::newRow("two dots") << "..png" << false;
    }
    void pictureClick()
    {
        QFETCH(QString, key);
        QFETCH(bool, opens);
        QList<QUrl> opened;
        ktr::dialogs::Seams seams;
        // Records opened URLs instead of starting a browser.
        seams.openUrl = [&](const QUrl& url) {
            opened.append(url);
            return true;
        };
        ktr::dialogs::ScopedSeams scoped(seams);
        SupportChatDialog dlg;
        dlg.show();
        dlg.setMessages({Msg{false, "", {}, key, {}}});
        dlg.cachePicture(key, solidPixmap(QSize(100, 80)));
        // Paints once so the picture rectangles and scroll range used to aim the click are those
        // of the drawn view.
        dlg.grab();
        const QRect pic = dlg.pictureRects().first();
        // Picture rectangles are in content coordinates, and the view shows content moved up by
        // `maxScroll - scrollOffset` (offset 0 is the newest end). Subtracting that puts the click
        // on the picture as drawn.
        QTest::mouseClick(&dlg, Qt::LeftButton, {}, pic.center() - QPoint(0, dlg.maxScroll() - dlg.scrollOffset()));
        QCOMPARE(opened, opens ? QList<QUrl>{ktr::serviceUrl("/uploads/" + key)} : QList<QUrl>());
    }

    // The wheel scrolls 48 pixels a step, up to the oldest message and back down to 0.
    void wheel()
    {
        SupportChatDialog dlg;
        dlg.show();
        // Thirty bubbles, enough that the content is taller than the message area.
        dlg.setMessages(QList<Msg>(30, Msg{false, "message", {}, {}, {}}));
        dlg.grab();
        const int maxS = dlg.maxScroll();
        // For example, a content height of 1000 gives 1000 + 52 - 364 = 688 px of scroll.
        QCOMPARE(maxS, dlg.contentHeight() + 52 - 364);
        const auto turn = [&](int delta) {
            // An angle delta of 120, one wheel notch, scrolls 48 px; a positive delta scrolls
            // toward older messages.
            QWheelEvent e(QPointF(200, 200), dlg.mapToGlobal(QPointF(200, 200)), {}, QPoint(0, delta), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(&dlg, &e);
            dlg.grab();
        };
        turn(120);
        QCOMPARE(dlg.scrollOffset(), 48);
        // A hundred more notches would pass `maxS`; the offset stops there.
        for (int i = 0; i < 100; ++i)
            turn(120);
        QCOMPARE(dlg.scrollOffset(), maxS);
        turn(-120);
        // One notch down from the top leaves `maxS - 48`.
        QCOMPARE(dlg.scrollOffset(), maxS - 48);
        for (int i = 0; i < 100; ++i)
            turn(-120);
        QCOMPARE(dlg.scrollOffset(), 0);
    }

    // Painting: the frame and header in the palette, own bubbles blue, support bubbles grey, the send button.
    void painting_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void painting()
    {
        QFETCH(bool, dark);
        theme::setDarkTheme(dark);
        SupportChatDialog dlg;
        dlg.setMessages({Msg{false, "support", {}, {}, {}}, Msg{true, "mine", {}, {}, {}}});
        const QImage img = render(dlg);
        const Theme& t = theme::currentTheme();
        // (330, 30) lies in the header, (330, 46) below it in the window background.
        QVERIFY(near(img.pixelColor(330, 30), t.surface));
        QVERIFY(near(img.pixelColor(330, 46), t.windowBackground));
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0); // the rounded corner is transparent
        const QRect support = dlg.bubbleRects()[0];
        const QRect mine = dlg.bubbleRects()[1];
        // Bubble rectangles are in content coordinates, so their y is moved by this shift to find
        // them in the rendered image.
        const int shift = dlg.maxScroll() - dlg.scrollOffset();
        // Support bubbles and the picture button are grey of the theme: light on light, dark on dark.
        const QColor grey = dark ? QColor(0x2C323C) : QColor(0xF0F2F7);
        QVERIFY(near(img.pixelColor(support.left() + 4, support.center().y() - shift), grey));
        QVERIFY(near(img.pixelColor(mine.right() - 4, mine.center().y() - shift), QColor(0x2F6FED)));
        // (356, 390) is on the send button and (20, 390) on the picture button.
        QVERIFY(near(img.pixelColor(356, 390), QColor(0x2F6FED)));
        QVERIFY(near(img.pixelColor(20, 390), grey));
        // The input box too (its right end, away from the placeholder).
        const QRect input = dlg.inputBox()->geometry();
        const QColor inputFill = img.pixelColor(input.right() - 8, input.center().y());
        // Samples the fill near the box's right end, away from the placeholder text: below 0.3
        // lightness in dark, above 0.9 in light.
        QVERIFY2(dark ? inputFill.lightnessF() < 0.3 : inputFill.lightnessF() > 0.9, qPrintable(inputFill.name()));
        // Restores the light theme for later tests.
        theme::setDarkTheme(false);
    }

    // Only one encoder thread runs: a picture attached meanwhile waits, and only the newest is sent.
    void encoding()
    {
        SupportChatDialog dlg;
        dlg.show();
        // Large enough that encoding is still running when `attachImage` returns.
        dlg.attachImage(solid(QSize(3000, 2000), Qt::red));
        QVERIFY(dlg.isEncoding());
        dlg.attachImage(solid(QSize(30, 20), Qt::green));
        dlg.attachImage(solid(QSize(40, 20), Qt::blue));
        // The two later pictures wait; none of their base64 exists yet.
        QVERIFY(!dlg.base64Ready());
        QTRY_VERIFY(dlg.base64Ready() && !dlg.isEncoding());
        const QImage sent = QImage::fromData(QByteArray::fromBase64(dlg.pendingBase64().toLatin1()));
        // The last picture attached (40 x 20, blue) is the one sent; the green one in between is
        // dropped.
        QCOMPARE(sent.size(), QSize(40, 20));
        QCOMPARE(sent.pixelColor(5, 5), QColor(Qt::blue));

        // A big picture is sent at most 1280 on its longer side.
        dlg.attachImage(solid(QSize(3000, 2000), Qt::red));
        QTRY_VERIFY(dlg.base64Ready());
        // 3000 x 2000 scaled to 1280 wide: 2000 × 1280 / 3000 = 853.3, kept as 853.
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(dlg.pendingBase64().toLatin1())).size(), QSize(1280, 853));

        // Removing the picture while its encoding runs leaves nothing behind.
        dlg.attachImage(solid(QSize(3000, 2000), Qt::red));
        QVERIFY(dlg.isEncoding());
        // Removed while its encoder still runs; its late result must not bring the picture back.
        dlg.removePendingPicture();
        QTRY_VERIFY(!dlg.isEncoding()); // over once its result was handled: nothing of it is left to come
        QVERIFY(dlg.pendingPicture().isNull());
        QVERIFY(dlg.pendingBase64().isEmpty());
        QVERIFY(!dlg.base64Ready());
    }

    // Sending while the picture is still being encoded adds a hint and keeps both.
    void sendWhileEncoding()
    {
        SupportChatDialog dlg;
        dlg.setSession("tok", "alice");
        dlg.show();
        dlg.attachImage(solid(QSize(3000, 2000), Qt::red));
        dlg.inputBox()->setPlainText("with picture");
        // Sent before the encoder has finished the picture.
        dlg.send();
        QCOMPARE(dlg.messages().last().text, QStringLiteral("图片正在处理中，请稍候再发送。"));
        QCOMPARE(dlg.inputBox()->toPlainText(), QStringLiteral("with picture"));
        QVERIFY(!dlg.pendingPicture().isNull());
        QTRY_VERIFY(!dlg.isEncoding());
    }

    // A failed send puts the picture back, ready to send, but not the text.
    void failedSendRestoresPicture()
    {
        m_chat.sendOverride = QJsonObject{{"ok", 0}, {"msg", "busy"}};
        SupportChatDialog dlg;
        dlg.setSession("tok", "alice");
        dlg.show();
        // 50 x 50 shows as a 320 x 320 thumbnail once enlarged.
        dlg.attachImage(solid(QSize(50, 50), Qt::red));
        QTRY_VERIFY(dlg.base64Ready());
        const QString base64 = dlg.pendingBase64();
        dlg.inputBox()->setPlainText("typed");
        dlg.send();
        // On send the picture leaves the input at once and shows in the conversation under the
        // local key "local:1".
        QVERIFY(dlg.pendingPicture().isNull());
        QCOMPARE(dlg.messages().last().img, QStringLiteral("local:1"));
        QVERIFY(dlg.pictures().contains("local:1"));
        QTRY_VERIFY(!dlg.isSending());
        // After the refusal the picture is pending again with the same base64, so it can be sent
        // without encoding again.
        QCOMPARE(dlg.pendingPicture().size(), QSize(320, 320));
        QCOMPARE(dlg.pendingBase64(), base64);
        QVERIFY(dlg.base64Ready());
        QVERIFY(dlg.inputBox()->toPlainText().isEmpty());
        // The local copy is dropped and the sent message removed, so only the failure hint is
        // left.
        QVERIFY(!dlg.pictures().contains("local:1"));
        QCOMPARE(dlg.messages().size(), 1);
        QCOMPARE(dlg.messages().last().text, QStringLiteral("⚠ 发送失败：busy"));
    }

    // The input box's placeholder shows whole on its one line, in either language.
    void placeholderFits_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh") << 0;
        QTest::newRow("en") << 1;
    }
    void placeholderFits()
    {
        QFETCH(int, language);
        Lang::setLanguage(language);
        SupportChatDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const ChatEdit* box = dlg.inputBox();
        // The width the text can use: the viewport minus the document margin on both sides.
        const int room = box->viewport()->width() - 2 * int(box->document()->documentMargin());
        const int needed = box->fontMetrics().horizontalAdvance(box->placeholderText());
        // Language 0 is restored before the check, since a failing `QVERIFY2` returns at once and
        // would leave English for later tests.
        Lang::setLanguage(0);
        QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 px for %2 px").arg(needed).arg(room)));
    }

    // 50 messages with pictures, in both palettes and both languages, saved for a look.
    void shots_data() { ktr::test::addThemeAndLanguageRows(); }
    void shots()
    {
        QFETCH(bool, dark);
        QFETCH(int, language);
        theme::setDarkTheme(dark);
        Lang::setLanguage(language);
        SupportChatDialog dlg;
        // Fifty messages; those at i % 3 == 1 carry picture keys.
        QList<Msg> list = conversation(50);
        const QList<QSize> sizes{QSize(300, 200), QSize(120, 90), QSize(800, 60), QSize(90, 300)};
        for (int i = 0; i < list.size(); ++i) {
            if (!list[i].img.isEmpty()) {
                // Picture sizes cycle through the four shapes, and the hue steps 37 degrees per
                // message so neighbouring pictures differ.
                QImage pic(sizes[i % sizes.size()], QImage::Format_RGB32);
                pic.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
                dlg.cachePicture(list[i].img, QPixmap::fromImage(SupportChatDialog::fitPicture(pic, 1.0)));
            }
        }
        dlg.setMessages(list);
        // A pending picture, so its thumbnail appears in the shots.
        dlg.attachImage(solid(QSize(200, 150), QColor(0xF4A63A)));
        dlg.inputBox()->setPlainText(language ? "Here is the screenshot" : "这是截图");
        const QImage bottom = render(dlg);
        // Six notches up, 6 × 48 = 288 px toward older messages.
        QWheelEvent up(QPointF(200, 200), QPointF(200, 200), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase,
                       false);
        for (int i = 0; i < 6; ++i)
            QApplication::sendEvent(&dlg, &up);
        const QImage scrolled = render(dlg);
        // The scrolled rendering must differ from the bottom one, so the wheel did move the view.
        QVERIFY(bottom != scrolled);
        ktr::test::saveShot(bottom, QStringLiteral("supportchat-%1").arg(QTest::currentDataTag()));
        ktr::test::saveShot(scrolled, QStringLiteral("supportchat-%1-scrolled").arg(QTest::currentDataTag()));
        // Waits for the attached picture's encoder, then restores language and theme for later
        // tests.
        QTRY_VERIFY(!dlg.isEncoding());
        Lang::setLanguage(0);
        theme::setDarkTheme(false);
    }
};

KTR_TEST_MAIN(TestSupportChatDialog)
#include "tst_supportchatdialog.moc"
