// The toolkit in other words, for a program a test starts, given to it through LD_PRELOAD: it stands between the
// program and every message handler the program installs, and hands each message on with the words Qt's xcb platform
// says its X connection broke in ("The X11 connection broke") changed to others, as another Qt version or a
// translation of it may word them. Nothing else changes: what the program keys its end at the X server's loss on
// must not be those words. It makes the file KTR_QTWORDING_SEEN names (when set) as it first stands in, so a test
// knows it was there.
#include <QString>
#include <QtGlobal>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Install = QtMessageHandler (*)(QtMessageHandler);

QtMessageHandler g_default = nullptr; // Qt's own, before any was installed
QtMessageHandler g_next = nullptr;    // the one the program installed last

void inOtherWords(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString text = message;
    text.replace(QLatin1String("The X11 connection broke"), QLatin1String("Lost the link to the display server"));
    g_next(type, context, text);
}

} // namespace

// Qt's qInstallMessageHandler, as the program calls it: the handler is put behind the rewording one, which Qt calls.
QtMessageHandler qInstallMessageHandler(QtMessageHandler handler)
{
    if (!g_default) {
        const auto real = reinterpret_cast<Install>(
            dlsym(RTLD_NEXT, "_Z22qInstallMessageHandlerPFv9QtMsgTypeRK18QMessageLogContextRK7QStringE"));
        if (!real) {
            std::fputs("qtwording: Qt's qInstallMessageHandler not found\n", stderr);
            std::abort();
        }
        g_default = real(inOtherWords);
        g_next = g_default;
        if (const char* seen = std::getenv("KTR_QTWORDING_SEEN"))
            if (std::FILE* f = std::fopen(seen, "w"))
                std::fclose(f);
    }
    const QtMessageHandler before = g_next;
    g_next = handler ? handler : g_default;
    return before;
}
