#include "download_side.h"

#include "trace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <thread>

void DownloadSide::run(const Settings& settings, std::function<bool()> stop)
{
    download::ApiSettings api;
    api.http.host = settings.apiHost;
    api.http.port = settings.apiPort;
    api.http.caFile = settings.caFile;
    api.clientId = settings.apiClientId;
    api.stopRequested = [this, stop = std::move(stop)] { return cancelled_ || (stop && stop()); };
    cancelled_ = false;
    running_ = true;
    std::exception_ptr failure;
    QEventLoop waiting;
    std::thread worker([&] {
        try {
            download::TopGamesDownload(games_, counters_, *this, api).run();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&waiting, [&waiting] { waiting.quit(); }, Qt::QueuedConnection);
    });
    waiting.exec();
    worker.join();
    running_ = false;
    if (failure) std::rethrow_exception(failure);
}

void DownloadSide::onWindowThread(const std::function<void()>& f)
{
    if (QThread::currentThread() == qApp->thread()) {
        f();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

void DownloadSide::setFetchEnabled(bool enabled)
{
    onWindowThread([&] { states_.setFetchEnabled(enabled); });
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
    QMetaObject::invokeMethod(qApp, [this, line] { log_(line); }, Qt::AutoConnection);
}

void DownloadSide::trace(const std::string& line) { qCWarning(lcStrevo, "%s", line.c_str()); }

void DownloadSide::progress(int done, int expected)
{
    QMetaObject::invokeMethod(qApp, [this, done, expected] { states_.showProgress(done, expected); }, Qt::AutoConnection);
}

void DownloadSide::reopenList()
{
    onWindowThread([&] { games_.OpenGameList(); });
}
