// A service host on this machine for trying the panel's online side by hand:
//   ktr-servicehost --state DIR [--port N] [--https] [--close]
// then start the panel with KTR_SERVICE_HOST set to the address it prints.

#include "fakeservicehost.h"
#include "noticeroutes.h"
#include "servicehoststate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

// Reads the options, builds the host with its scheme and keep-alive choice, installs the state
// model's and notice routes on it, listens, and then logs each request to stdout until the event
// loop ends.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ktr-servicehost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Service host for trying KestrunePanel's online features"));
    parser.addHelpOption();
    // A relative folder, the default included, is made absolute against the working directory at
    // startup, so the printed path names the folder in use.
    const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("State folder (created when missing)."),
                                   QStringLiteral("dir"), QStringLiteral("servicehost-state"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 = any free one)."),
                                  QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption https(QStringLiteral("https"),
                                   QStringLiteral("Serve https with the test certificate for 127.0.0.1 (the "
                                                  "client must trust tests/support/certs/ca.pem)."));
    const QCommandLineOption close(QStringLiteral("close"),
                                   QStringLiteral("Close every connection after its reply (by default a connection "
                                                  "is kept for the next request, as an HTTP/1.1 server does)."));
    parser.addOption(state);
    parser.addOption(port);
    parser.addOption(https);
    parser.addOption(close);
    parser.process(app);

    // toUInt fails on text and signs, and values such as 70000 parse but exceed 65535. Either case
    // exits with 2, which keeps the quint16 cast at listen lossless.
    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    if (!portOk || portNumber > 65535) {
        std::fprintf(stderr, "ktr-servicehost: bad port: %s\n", qPrintable(parser.value(port)));
        return 2;
    }
    const QString folder = QDir(parser.value(state)).absolutePath();
    ktr::test::FakeServiceHost host(parser.isSet(https) ? ktr::test::FakeServiceHost::Scheme::Https
                                                        : ktr::test::FakeServiceHost::Scheme::Http);
    // Keep-alive is on unless --close is given.
    host.setKeepAlive(!parser.isSet(close));
    // The model and the notice routes share one folder and are installed before listen, so the
    // first request already finds its routes.
    ktr::test::ServiceHostState model(folder);
    model.install(host);
    ktr::test::installNoticeRoutes(host, folder);
    // The host binds only to LocalHost. Exit code 1 keeps a listen failure apart from the bad-port
    // code 2.
    if (!host.listen(QHostAddress::LocalHost, quint16(portNumber))) {
        std::fprintf(stderr, "ktr-servicehost: cannot listen on 127.0.0.1:%u\n", portNumber);
        return 1;
    }
    // Passing the host as context ties the lambda's lifetime to the host.
    QObject::connect(&host, &ktr::test::FakeServiceHost::requestLogged, &host,
                     [](const ktr::test::FakeServiceHost::Request& r) {
                         // The Range header shows where a resumed download starts.
                         const QByteArray range = r.header("range");
                         // A logged line looks like "GET /files?action=get Range: bytes=100-", and
                         // the parts after the path appear only when present.
                         QTextStream(stdout)
                             << r.method << ' ' << r.path
                             << (r.action.isEmpty() ? QString() : QStringLiteral("?action=") + r.action)
                             << (range.isEmpty() ? QString() : QStringLiteral(" Range: ") + QString::fromLatin1(range))
                             << Qt::endl;
                     });
    // The address is printed only after listen succeeds, from the host's own baseUrl.
    QTextStream(stdout) << "serving " << folder << " at " << host.baseUrl().toString() << Qt::endl
                        << "start the panel with: KTR_SERVICE_HOST=" << host.baseUrl().toString() << Qt::endl;
    return app.exec();
}
