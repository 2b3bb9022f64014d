/*
 * Keeps the market's list of apps, filled from a JSON index page, and takes one row at a time from
 * its manifest towards a download. Every GET goes through sendGet, which stops any reply that
 * grows or announces itself past its cap and runs the handler only while the catalogue still
 * exists. Index replies carry a sequence number and manifest replies a row generation, so an
 * answer to an older request is dropped. A reload rebuilds the rows but carries each surviving
 * app's icon and transfer state over by id. changed() asks for a redraw and listReplaced() says
 * the rows were rebuilt; scheduleRepaint folds bursts into one changed() after 50 ms.
 */
#include "market/marketcatalogue.h"

#include "market/marketfiles.h"
#include "ui/jsonutil.h"
#include "ui/lang.h"
#include "ui/servicehost.h"
#include "ui/userpicture.h"

#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Sizes from the service are held to 0..kMaxPackage: a negative figure becomes 0 and a larger one
// the cap.
qint64 clampSize(qint64 v)
{
    return qBound<qint64>(0, v, MarketCatalogue::kMaxPackage);
}

// A number, or a numeric string, as a 64-bit integer; 0 otherwise.
qint64 readInt64(const QJsonValue& v)
{
    // toInteger gives the exact value when the double holds an integer, else the bounded cast, so
    // 3.7 becomes 3; the bound keeps the cast inside qint64, so 1e20 becomes 9e18.
    if (v.isDouble())
        return v.toInteger(qint64(qBound(-9.0e18, v.toDouble(), 9.0e18)));
    if (v.isString()) {
        bool ok = false;
        // Integer text is tried first so that a large value keeps every digit; text such as
        // "1.5e3" falls through to the double and gives 1500.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? qint64(qBound(-9.0e18, d, 9.0e18)) : 0;
    }
    return 0;
}

} // namespace

MarketCatalogue::MarketCatalogue(QObject* parent) : QObject(parent)
{
    // Single-shot and restarted by each scheduleRepaint, so several calls within 50 ms end in one
    // changed().
    m_repaintTimer = new QTimer(this);
    m_repaintTimer->setSingleShot(true);
    m_repaintTimer->setInterval(50);
    connect(m_repaintTimer, &QTimer::timeout, this, &MarketCatalogue::changed);
}

MarketCatalogue::~MarketCatalogue()
{
    // Only a manager made by networkManager() is deleted here; one passed to setNetworkManager
    // stays the caller's.
    if (m_ownsManager)
        delete m_manager;
}

void MarketCatalogue::setNetworkManager(QNetworkAccessManager* manager)
{
    // A manager made here is deleted before it is replaced, so the catalogue never holds two of
    // its own.
    if (m_ownsManager)
        delete m_manager;
    m_manager = manager;
    m_ownsManager = false;
}

QNetworkAccessManager* MarketCatalogue::networkManager()
{
    if (!m_manager) {
        // Made lazily and without a parent, which is why the destructor and setNetworkManager
        // delete it by hand.
        m_manager = new QNetworkAccessManager;
        m_ownsManager = true;
    }
    return m_manager;
}

void MarketCatalogue::scheduleRepaint()
{
    m_repaintTimer->start();
}

QNetworkReply* MarketCatalogue::sendGet(const QUrl& url, ReplyHandler handler, qint64 maxBytes)
{
    // With an empty URL no reply exists, so the handler is never called and the caller gets
    // nullptr.
    if (url.isEmpty())
        return nullptr; // no service configured: nothing to ask
    QNetworkRequest request(url);
    request.setTransferTimeout(kGetTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = networkManager()->get(request);
    // Every arrival is checked (downloadProgress alone is throttled): the transfer ends as soon as more than the
    // cap is in, or announced, so what is held never outgrows the cap by more than one read.
    const auto stopBeyondCap = [reply, maxBytes](qint64 received, qint64 total) {
        // total is -1 when no length was announced, so only received can trip the cap then; the
        // property makes the warning and abort happen once. With a cap of 65536 and 100000
        // announced, the reply is aborted before the body is read.
        if ((received <= maxBytes && total <= maxBytes) || reply->property("ktrTooLarge").toBool())
            return;
        reply->setProperty("ktrTooLarge", true);
        qWarning().noquote() << "[market] reply beyond its cap, stopped:" << reply->url().toString()
                             << "cap =" << maxBytes << "bytes =" << std::max(received, total);
        reply->abort();
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, stopBeyondCap);
    connect(reply, &QNetworkReply::readyRead, reply,
            [reply, stopBeyondCap] { stopBeyondCap(reply->bytesAvailable(), -1); });
    QPointer<MarketCatalogue> self(this);
    // The handler captures this, so the QPointer skips it once the catalogue is gone; the reply is
    // still freed either way.
    connect(reply, &QNetworkReply::finished, reply, [self, reply, handler = std::move(handler)] {
        if (self) {
            // Drops the cap checks before the handler reads, so no abort can reach a reply that
            // has already finished.
            reply->disconnect();
            handler(reply);
        }
        reply->deleteLater();
    });
    return reply;
}

void MarketCatalogue::fetchIndex(int page)
{
    indexFailed = !ktr::serviceConfigured(); // shown as the not-configured line
    if (indexFailed) {
        Q_EMIT changed();
        return;
    }
    // Each call bumps indexSeq, so only the reply to the latest page request is applied.
    const int seq = ++indexSeq;
    sendGet(ktr::serviceUrl(QStringLiteral("/update/index/page-%1.json").arg(page)),
            [this, seq](QNetworkReply* reply) { applyIndexPage(reply, seq); });
}

void MarketCatalogue::applyIndexPage(QNetworkReply* reply, int seq)
{
    // A reply to an earlier request is dropped whole, leaving the rows alone.
    if (seq != indexSeq)
        return;
    QJsonObject page;
    // On failure the old rows stay and only indexFailed is raised.
    if (!jsonutil::parseReplyObject(reply, page) || !page.contains(QStringLiteral("apps"))) {
        indexFailed = true;
        Q_EMIT changed();
        return;
    }
    QHash<QString, AppRow> old;
    for (const AppRow& r : std::as_const(rows))
        old.insert(r.id, r);
    rows.clear();
    // Emitted once the rows are empty and before they are refilled.
    Q_EMIT listReplaced();
    const QJsonArray apps = page.value(QStringLiteral("apps")).toArray();
    for (const QJsonValue& value : apps) {
        const QJsonObject o = value.toObject();
        AppRow row;
        row.id = o.value(QStringLiteral("id")).toString();
        // An entry without a valid id is skipped, as is a web app whose URL is not http(s); a bad
        // version only clears that field.
        if (!marketfiles::isValidAppId(row.id))
            continue;
        row.name = o.value(QStringLiteral("name")).toString();
        row.desc = o.value(QStringLiteral("desc")).toString();
        row.category = o.value(QStringLiteral("category")).toString();
        row.iconUrl = o.value(QStringLiteral("icon")).toString();
        row.version = o.value(QStringLiteral("version")).toString();
        if (!marketfiles::isValidVersionString(row.version))
            row.version.clear();
        row.size = clampSize(readInt64(o.value(QStringLiteral("size"))));
        row.exeSize = clampSize(readInt64(o.value(QStringLiteral("exeSize"))));
        row.demo = o.value(QStringLiteral("demo")).toString();
        row.isWeb = o.value(QStringLiteral("type")).toString() == QStringLiteral("web");
        row.url = o.value(QStringLiteral("url")).toString();
        if (row.isWeb && !marketfiles::isHttpUrl(row.url))
            continue;
        // Lowercased like searchText, so matchesSearch compares like with like.
        row.searchKey = (row.name + u' ' + row.desc + u' ' + row.category).toLower();
        const auto prev = old.constFind(row.id);
        // A running download keeps its reply, progress and error across a reload; an app missing
        // from the new page loses all of it.
        if (prev != old.constEnd()) {
            const AppRow& p = prev.value();
            row.icon = p.icon;
            row.installedSize = p.installedSize;
            row.downloading = p.downloading;
            row.paused = p.paused;
            row.cancelRequested = p.cancelRequested;
            row.installing = p.installing;
            row.received = p.received;
            row.total = p.total;
            row.errorText = p.errorText;
            row.errorBody = p.errorBody;
            row.resumeRetried = p.resumeRetried;
            row.rangeMismatch = p.rangeMismatch;
            row.generation = p.generation;
            row.extracting = p.extracting;
            row.reply = p.reply;
            row.packageUrl = p.packageUrl;
            row.sha256 = p.sha256;
            row.launch = p.launch;
            row.manifestVersion = p.manifestVersion;
            row.sdkVersion = p.sdkVersion;
            row.localAbort = p.localAbort;
        }
        const MarketInstalledApp installed = m_installed.value(row.id);
        row.installedVersion = installed.version;
        // The installed size is read from the launch file only when the app is installed, no size
        // is known yet and a launch name is on record.
        if (!row.installedVersion.isEmpty() && row.installedSize < 1 && !installed.launch.isEmpty()) {
            const QFileInfo launchFile(marketfiles::appsRootDir() + u'/' + row.id + u'/' + installed.launch);
            if (launchFile.isFile())
                row.installedSize = launchFile.size();
        }
        rows.append(row);
    }
    indexLoaded = true;
    // Only rows without a carried-over icon are fetched, so a reload does not fetch icons again.
    for (AppRow& row : rows) {
        if (!row.iconUrl.isEmpty() && row.icon.isNull())
            fetchIcon(row);
    }
    Q_EMIT changed();
}

void MarketCatalogue::fetchIcon(AppRow& row)
{
    if (!marketfiles::isHttpUrl(row.iconUrl))
        return;
    // Only the id is captured: the row is looked up again on arrival, since a reload may have
    // rebuilt the rows meanwhile.
    const QString id = row.id;
    sendGet(
        QUrl(row.iconUrl),
        [this, id](QNetworkReply* reply) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
                return;
            // A body already over the cap is refused unread; reading one byte past the cap catches
            // one that was not.
            if (reply->bytesAvailable() > kMaxIconBytes)
                return; // refused before it is read
            const QByteArray bytes = reply->read(kMaxIconBytes + 1);
            if (bytes.isEmpty() || bytes.size() > kMaxIconBytes)
                return;
            // A picture from the service like any the user feeds in: through the decoding gate, at the size it is
            // shown (a drawing drawn there from its own bytes alone), within a picture's budget.
            const int side = qMax(1, qRound(48 * m_pixelRatio));
            userpicture::Request request;
            request.bound = QSize(side, side);
            request.drawnToBound = true;
            QString why;
            const QImage image = userpicture::readData(bytes, request, &why).image;
            if (image.isNull()) {
                qWarning().noquote() << "[market] app icon not shown:" << id << why;
                return;
            }
            const QPixmap pixmap = QPixmap::fromImage(image);
            AppRow* r = findRow(id);
            if (pixmap.isNull() || !r)
                return;
            // A picture smaller than the side on both axes is scaled up with its aspect kept; the
            // device pixel ratio then makes it draw at 48 logical pixels.
            r->icon = pixmap.width() >= side || pixmap.height() >= side
                          ? pixmap
                          : pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
            r->icon.setDevicePixelRatio(m_pixelRatio);
            Q_EMIT changed();
        },
        kMaxIconBytes);
}

void MarketCatalogue::fetchSdkMin()
{
    // Set before the request, so a missing, unreadable or empty answer leaves this floor in place.
    minSdkVersion = QStringLiteral("1.1.0");
    sendGet(ktr::serviceUrl(QStringLiteral("/update/sdk_min.json")), [this](QNetworkReply* reply) {
        QJsonObject o;
        if (!jsonutil::parseReplyObject(reply, o))
            return;
        const QString v = o.value(QStringLiteral("minSdkVersion")).toString();
        if (!v.isEmpty()) {
            minSdkVersion = v;
            Q_EMIT changed();
        }
    });
}

void MarketCatalogue::fetchManifest(AppRow& row)
{
    // A new generation makes parseManifest drop any answer to an earlier attempt for this row.
    ++row.generation;
    row.downloading = row.paused = row.cancelRequested = row.installing = false;
    row.received = row.total = 0;
    row.errorBody.clear();
    row.resumeRetried = row.rangeMismatch = false;
    row.errorText.clear();
    // The row shows as busy while its manifest is fetched.
    row.installing = true;
    Q_EMIT changed();
    if (!ktr::serviceConfigured()) {
        setRowError(row, Lang::later(ktr::noServiceSource()));
        return;
    }
    const QString id = row.id;
    const qint64 generation = row.generation;
    sendGet(ktr::serviceUrl(QStringLiteral("/update/apps/%1.json").arg(id)),
            [this, id, generation](QNetworkReply* reply) { parseManifest(reply, id, generation); });
}

void MarketCatalogue::parseManifest(QNetworkReply* reply, const QString& id, qint64 generation)
{
    AppRow* row = findRow(id);
    // The answer is dropped if the row is gone, a newer attempt has begun or a cancel was asked
    // for.
    if (!row || row->generation != generation || row->cancelRequested)
        return;
    QJsonObject m;
    if (!jsonutil::parseReplyObject(reply, m)) {
        setRowError(*row, Lang::later("清单获取失败"));
        return;
    }
    const QString url = m.value(QStringLiteral("url")).toString();
    // A URL that is not http(s) or an unsafe launch name is blanked, so the row ends with an error
    // rather than a download.
    row->packageUrl = marketfiles::isHttpUrl(url) ? url : QString();
    row->sha256 = m.value(QStringLiteral("sha256")).toString();
    const QString launch = m.value(QStringLiteral("launch")).toString();
    row->launch = marketfiles::isSafeLaunchName(launch) ? launch : QString();
    row->manifestVersion = m.value(QStringLiteral("version")).toString();
    row->sdkVersion = m.value(QStringLiteral("sdkVersion")).toString();
    const qint64 exe = readInt64(m.value(QStringLiteral("exeSize")));
    // Only a positive exeSize replaces the one the index gave.
    if (exe > 0)
        row->exeSize = exe;
    if (!row->packageUrl.isEmpty() && !row->launch.isEmpty())
        startDownload(*row);
    else
        setRowError(*row, Lang::later("清单数据不完整"));
}

// The pointer is good only until rows is next changed, such as by a reload.
MarketCatalogue::AppRow* MarketCatalogue::findRow(const QString& id)
{
    for (AppRow& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

void MarketCatalogue::setSearchText(const QString& text)
{
    searchText = text.trimmed().toLower();
    // The visible set changes with the filter, so the list is announced as replaced.
    Q_EMIT listReplaced();
    Q_EMIT changed();
}

bool MarketCatalogue::matchesSearch(const AppRow& row) const
{
    // An empty filter matches every row; otherwise a substring of name, description or category is
    // enough.
    return searchText.isEmpty() || row.searchKey.contains(searchText);
}

void MarketCatalogue::setRowError(AppRow& row, const LangText& text)
{
    // Puts the row back at rest with only its error text set; the generation is left as it was.
    row.received = row.total = 0;
    row.downloading = row.paused = row.cancelRequested = row.installing = false;
    row.errorBody.clear();
    row.resumeRetried = row.rangeMismatch = false;
    row.errorText = text;
    Q_EMIT changed();
}
