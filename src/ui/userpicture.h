#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QMovie;
class QObject;

// The one way in for a picture the user feeds the program (an item's picture or custom icon, a background, the logo,
// the lock screen's background, a bar button's icon, a chat picture received or sent): what decoding it would cost
// is reckoned from its header before a pixel is decoded, and a picture that would cost more than a fixed budget is
// refused, whatever Qt's own limit says (that one bounds the image, not the decoder: libjpeg decodes a progressive
// JPEG through a buffer of coefficients for the whole picture, about width x height x components x 2 bytes, even when
// a smaller size is asked for). A JPEG is decoded at the smallest of its decoder's steps (a half, a quarter, an
// eighth) that still gives the size it is shown at. A picture is only its own bytes: a drawing (an SVG) is handed to
// its reader written again without anything that names what lies outside it (a file, a device, an address: none is
// ever opened), the pictures it holds in itself costed with it; an icon file is costed by the pictures it holds, not
// by what its directory says of them; a format whose header does not say what will be decoded is not read. The
// animations the program plays are made here too, so none keeps more of its frames than a fixed budget allows. Safe on
// any thread; a thread of lowered priority asks for its picture to be shrunk on the calling thread
// (Request::onThisThread).
namespace userpicture {

// What decoding one picture may cost: the decoder's own buffers, the decoded image and its shrinking.
constexpr qint64 kDecodeBudgetBytes = qint64(128) << 20;
// What an animation may keep of its decoded frames, reckoned at the size it keeps them.
constexpr qint64 kMovieCacheBytes = qint64(64) << 20;

// The sentence a refused choice shows when the picture is too large to decode within the budget (Chinese source
// text, shown through Lang::tr).
inline constexpr const char* kTooLargeText = "该图片过大，无法在限定的内存内显示，请选择尺寸较小的图片。";

enum class Outcome {
    Decoded,    // the picture is (or may be) decoded
    Unreadable, // not a picture that can be read: no reader, a size that can't be known, damaged data
    TooLarge,   // decoding it would cost more than the budget
};

// How a caller shows a picture.
struct Request
{
    // The largest size it is shown at, in device pixels; empty: its own size.
    QSize bound;
    // Fitted within the bound, or covering it (Qt::KeepAspectRatioByExpanding).
    Qt::AspectRatioMode mode = Qt::KeepAspectRatio;
    // Turned as its EXIF orientation says.
    bool autoTransform = true;
    // The result shrunk to the bound here; otherwise it may be larger (a JPEG at its decoder's step, any other
    // picture whole) and the caller scales it.
    bool shrink = true;
    // Converted and shrunk on the calling thread (platform/threadimage.h), as a thread of lowered priority must;
    // otherwise with Qt's smooth scaling, which may hand a large image to Qt's pool.
    bool onThisThread = false;
    // A drawing (an SVG) drawn at the size the bound and its mode give even where that is larger than its own (an
    // icon drawn at the size it is shown); otherwise, as any picture, never larger than its own size.
    bool drawnToBound = false;
};

// What reading a picture will cost, from its header alone.
struct Plan
{
    Outcome outcome = Outcome::Unreadable;
    QByteArray format;
    // As the file declares it.
    QSize size;
    // What the decoder is asked for; invalid: the whole picture.
    QSize decodeSize;
    // A JPEG decoded through a buffer of coefficients for the whole picture (progressive, or its first scan holds
    // only some of its components).
    bool wholeImageJpeg = false;
    // The decoder's own buffers (such a JPEG's coefficients, a GIF's canvas).
    qint64 decoderBytes = 0;
    // In all: the decoder's buffers, the decoded image and the work of shrinking it.
    qint64 costBytes = 0;
};

struct Result
{
    QImage image;
    Outcome outcome = Outcome::Unreadable;
};

// The plan for the picture at `path` (only a regular file is opened).
// error: log text (English)
Plan plan(const QString& path, const Request& request, QString* error = nullptr);

// The picture at `path` decoded as `request` asks, or a null image with the outcome that says why.
// error: log text (English)
Result read(const QString& path, const Request& request, QString* error = nullptr);
// The same for a picture's bytes (one received over the network).
// error: log text (English)
Result readData(const QByteArray& bytes, const Request& request, QString* error = nullptr);

// Whether the picture at `path` can be shown, for a choice the user makes: decoded at a thumbnail's size (so damaged
// data is found), refused for its cost before that.
// error: log text (English)
Outcome check(const QString& path, QString* error = nullptr);

// The size an animation of `own` size shown at `shown` keeps its frames at: its own size, or the smaller size that
// still covers `shown` (never enlarged: the shown frame is scaled up when it is painted).
QSize movieFrameSize(QSize own, QSize shown);

// The animation at `path` set up to play for a picture shown at `shown` device pixels (a child of `parent`, not
// started): frames decoded at movieFrameSize, all of them kept only when they fit kMovieCacheBytes (else each is
// decoded when it is shown). Null when it can't be read or one frame would cost more than the budget.
// error: log text (English)
QMovie* makeMovie(const QString& path, QSize shown, QObject* parent, QString* error = nullptr);

// Whether a movie makeMovie made keeps its frames at the size one made for `shown` would (else the caller makes it
// again for the new size: the frames it kept were kept at the old one).
bool keepsFramesFor(const QMovie* movie, QSize shown);

} // namespace userpicture
