#include "download_side.h"

#include "trace.h"

#include <QCoreApplication>

void DownloadSide::run(const Settings& settings, std::function<bool()> stop)
{
    download::ApiSettings api;
    api.http.host = settings.apiHost;
    api.http.port = settings.apiPort;
    api.http.caFile = settings.caFile;
    api.clientId = settings.apiClientId;
    api.stopRequested = std::move(stop);
    running_ = true;
    try {
        download::TopGamesDownload(games_, counters_, *this, api).run();
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
}

void DownloadSide::processEvents() { QCoreApplication::processEvents(); }

void DownloadSide::trace(const std::string& line) { qCWarning(lcStrevo, "%s", line.c_str()); }
