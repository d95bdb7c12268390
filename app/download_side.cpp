#include "download_side.h"

#include "cross_thread.h"
#include "trace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QThread>
#include <QUrl>

#include <exception>
#include <future>
#include <memory>
#include <thread>

namespace {

// The proxy the system's setting names for the service, as its browser would
// take it (a fixed proxy, its bypass list, or an automatic configuration);
// empty for a direct connection. The lookup may take a while, so it runs on
// the download's thread.
std::string systemProxyFor(const std::string& host, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromStdString(host));
    url.setPort(port);
    for (const QNetworkProxy& p : QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        if (p.hostName().isEmpty()) continue;
        const char* scheme = p.type() == QNetworkProxy::HttpProxy     ? "http://"
                             : p.type() == QNetworkProxy::Socks5Proxy ? "socks5h://"
                                                                      : nullptr;
        if (!scheme) continue;
        return scheme + p.hostName().toStdString() + ":" + std::to_string(p.port() > 0 ? p.port() : 8080);
    }
    return {};
}

}  // namespace

void DownloadSide::run(const Settings& settings, std::function<bool()> stop)
{
    if (running_) return;
    download::ApiSettings api;
    api.http.host = settings.apiHost;
    api.http.port = settings.apiPort;
    api.http.caFile = settings.caFile;
    api.http.proxy = settings.proxy;
    api.http.noProxy = settings.noProxy;
    api.clientId = settings.apiClientId;
    api.stopRequested = [this, stop = std::move(stop)] { return cancelled_ || (stop && stop()); };
    // Busy before anything can slip in: a second click, an edit, a close.
    running_ = true;
    states_.setFetchEnabled(false);
    cancelled_ = false;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    QEventLoop waiting;
    // The database is the download's until it hands it back to reopen the
    // list; the window's thread cannot touch it meanwhile.
    games_.connection().release();
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                games_.connection().adopt();
                if (settings.systemProxy) api.http.proxy = systemProxyFor(api.http.host, api.http.port);
                download::TopGamesDownload(games_, counters_, *this, api).run();
            } catch (...) {
                failure = std::current_exception();
            }
            games_.connection().release();
            finished = true;
            invokeThere(&waiting, [&waiting] { waiting.quit(); }, false);
        });
    } catch (...) {
        // No thread to run it: the window keeps its database and its button.
        games_.connection().adopt();
        running_ = false;
        states_.setFetchEnabled(true);
        throw;
    }
    waiting.exec();
    if (!finished) {
        // The program is quitting: stop, and keep carrying out the download's
        // steps on this thread until it has ended.
        cancelled_ = true;
        while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    games_.connection().adopt();
    // Lines the download posted last are in the log before run() returns.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    running_ = false;
    // Enabled only now, after the list has been reopened: the end of a
    // download is one step for the window, whatever happened in it.
    states_.setFetchEnabled(true);
    if (failure) std::rethrow_exception(failure);
}

void DownloadSide::onWindowThread(const std::function<void()>& f) { invokeThere(qApp, f, true); }

void DownloadSide::setFetchEnabled(bool)
{
    // run() disables the button before the download starts and enables it
    // after the download has ended.
}

void DownloadSide::detachList()
{
    onWindowThread([&] { model_.setDetached(true); });
}

void DownloadSide::attachList()
{
    onWindowThread([&] { model_.setDetached(false); });
}

// Lines and progress need no answer: posted in order, they reach the window
// before any later step of the download, and the download need not wait for
// each one to be painted.
void DownloadSide::log(const std::string& line)
{
    invokeThere(qApp, [this, line] { log_(line); }, false);
}

void DownloadSide::trace(const std::string& line) { qCWarning(lcStrevo, "%s", line.c_str()); }

void DownloadSide::progress(int done, int expected)
{
    invokeThere(qApp, [this, done, expected] { states_.showProgress(done, expected); }, false);
}

void DownloadSide::reopenList()
{
    games_.connection().release();
    onWindowThread([&] {
        games_.connection().adopt();
        if (reopen_) reopen_();
        else games_.OpenGameList();
    });
}
