#include "single_instance.h"

#include "fb_client.h"
#include "trace.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// How long a later start waits for the running program to listen (it may be
// in its own start-up) before it gives up and says so.
constexpr int kWaitForRunningMs = 10000;
#ifdef _WIN32
// Windows and Wine reuse process ids, so a lock left by a killed program may
// name a live one. Its file can be deleted only once no program holds it
// open, which is the real test; it is made after a short wait for an answer.
constexpr int kTakeOverAfterMs = 1000;
#endif
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";

QString lower(const std::string& s) { return QString::fromStdString(s).toLower(); }

// Firebird's forms: host:path, host/port:path and scheme://host[:port]/path.
QString serverIdentity(const std::string& database)
{
    std::string authority, path, port;
    const size_t scheme = database.find("://");
    if (scheme != std::string::npos) {
        const std::string rest = database.substr(scheme + 3);
        const size_t slash = rest.find('/');
        authority = rest.substr(0, slash);
        path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        const size_t colon = authority.rfind(':');
        if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
            port = authority.substr(colon + 1);
            authority.resize(colon);
        }
    } else {
        const size_t colon = database.find(':');
        authority = database.substr(0, colon);
        path = database.substr(colon + 1);
        const size_t slash = authority.find('/');
        if (slash != std::string::npos) {
            port = authority.substr(slash + 1);
            authority.resize(slash);
        }
    }
    if (port.empty()) port = "3050";
    return QStringLiteral("server:%1:%2:%3").arg(lower(authority), lower(port), QString::fromStdString(path));
}

QString fileIdentity(const std::string& database)
{
    QFileInfo file(QString::fromStdString(database));
    if (file.exists()) file = QFileInfo(file.canonicalFilePath());  // the file a link leads to
#ifndef _WIN32
    // The folder by device and inode: the same before and after the file is
    // made, however the path reaches it (links, bind mounts, letter case).
    struct stat folder;
    if (::stat(QFile::encodeName(file.absolutePath()).constData(), &folder) == 0)
        return QStringLiteral("file:%1:%2/").arg(folder.st_dev).arg(folder.st_ino) + file.fileName();
#endif
    const QString dir = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString path = QDir(dir.isEmpty() ? file.absolutePath() : dir).filePath(file.fileName());
#ifdef _WIN32
    return QStringLiteral("file:") + path.toLower();  // Windows' names ignore letter case
#else
    return QStringLiteral("file:") + path;
#endif
}

}  // namespace

QString SingleInstance::identity(const std::string& database)
{
    const QString id = store::isServerDatabase(database) ? serverIdentity(database) : fileIdentity(database);
#ifdef _WIN32
    return id + QLatin1Char('\n') + qEnvironmentVariable("USERNAME");  // pipe names are shared by every user
#else
    return id;
#endif
}

SingleInstance::SingleInstance(const std::string& database)
{
#ifdef _WIN32
    // Not the profile's top folder, which Windows gives as the runtime one.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (runtime.isEmpty() || !QDir().mkpath(runtime)) return;
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return;
#endif
    // Short, so that the socket's path stays within the system's limit.
    const QByteArray hash =
        QCryptographicHash::hash(identity(database).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    base_ = QDir(runtime).filePath(QStringLiteral("strevolist-") + QString::fromLatin1(hash));
    lock_ = std::make_unique<QLockFile>(base_ + QStringLiteral(".lock"));
    // Only a lock whose program is gone is stale, however old it is.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    if (!lock_) return Claim::Ours;  // no runtime folder: the engine's own lock still guards the file
    const QDeadlineTimer deadline(kWaitForRunningMs);
#ifdef _WIN32
    const QDeadlineTimer takeOver(kTakeOverAfterMs);
#endif
    for (;;) {
        if (lock_->tryLock(0)) return Claim::Ours;
        if (lock_->error() != QLockFile::LockFailedError) {
            qCWarning(lcStrevo, "cannot take the lock %s", qUtf8Printable(base_));
            return Claim::Ours;
        }
        if (askToShow()) return Claim::Shown;
        if (deadline.hasExpired()) return Claim::NoAnswer;
#ifdef _WIN32
        if (takeOver.hasExpired() && lock_->removeStaleLockFile()) {
            qCWarning(lcStrevo, "took over the lock %s of a program that is gone", qUtf8Printable(base_));
            continue;
        }
#endif
        // Held, but not listening yet (starting) or not answering (ending).
        QThread::msleep(50);
    }
}

QString SingleInstance::socketName() const
{
#ifdef _WIN32
    return QFileInfo(base_).fileName();  // a pipe's name, not a path
#else
    return base_ + QStringLiteral(".socket");
#endif
}

bool SingleInstance::askToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(1000)) return false;
    socket.write(kShowRequest);
    // Only the answer counts: a program that is ending takes no request, and
    // this start then goes on once that one has let go of the lock.
    while (socket.bytesAvailable() < kShownAnswer.size() && socket.waitForReadyRead(1000)) {
    }
    return socket.read(kShownAnswer.size()) == kShownAnswer;
}

void SingleInstance::listen(QObject* context, std::function<bool()> show)
{
    if (!lock_ || !lock_->isLocked()) return;
    const QString name = socketName();
    // A socket left by a program that was killed; the lock says none runs.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        qCWarning(lcStrevo, "cannot listen on %s: %s", qUtf8Printable(name), qUtf8Printable(server_->errorString()));
        return;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, context, [server, context, show] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            const auto take = [peer, show] {
                if (peer->bytesAvailable() < kShowRequest.size()) return;
                // One short request is all a later start sends; anything else is dropped.
                if (peer->read(kShowRequest.size()) == kShowRequest && show()) peer->write(kShownAnswer);
                peer->disconnectFromServer();  // after what was written has gone
            };
            QObject::connect(peer, &QLocalSocket::readyRead, context, take);
            take();
        }
    });
}
