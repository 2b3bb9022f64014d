// An image format of the decoding gate's test, read by a plugin of its own: a format Qt can read whose header does not
// say what will be decoded. A file is "KTRX", the size its reader reports (two 16-bit numbers, big-endian), then the
// size it decodes.
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QVariant>

namespace {

QSize sizeAt(const QByteArray& head, int at)
{
    const auto word = [&head](int i) { return (quint8(head[i]) << 8) | quint8(head[i + 1]); };
    return QSize(word(at), word(at + 2));
}

class UnreckonedHandler : public QImageIOHandler
{
public:
    static bool canRead(QIODevice* device) { return device && device->peek(4) == "KTRX"; }
    bool canRead() const override
    {
        if (!canRead(device()))
            return false;
        setFormat("ktrx");
        return true;
    }
    bool read(QImage* image) override
    {
        const QByteArray head = device()->read(12);
        if (head.size() < 12)
            return false;
        *image = QImage(sizeAt(head, 8), QImage::Format_RGB32);
        image->fill(Qt::red);
        return !image->isNull();
    }
    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override
    {
        const QByteArray head = device()->peek(12);
        return option == Size && head.size() == 12 ? QVariant(sizeAt(head, 4)) : QVariant();
    }
};

} // namespace

class UnreckonedPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "unreckonedformat.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        if (format == "ktrx")
            return CanRead;
        return format.isEmpty() && UnreckonedHandler::canRead(device) ? CanRead : Capabilities();
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new UnreckonedHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

#include "unreckonedformat.moc"
