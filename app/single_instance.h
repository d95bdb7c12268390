#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;
class QObject;

// One program per database. The first start holds a lock named after the
// database in the user's runtime folder and listens on a local socket of the
// same name; a later start that would open the same database asks it to come
// to the front and ends, instead of meeting the engine's lock on the file.
class SingleInstance {
public:
    // database: a file's path (links are resolved) or a server's database.
    explicit SingleInstance(const std::string& database);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Claim {
        Ours,     // this start holds the database's lock until this object goes
        Shown,    // another program holds it and has come to the front
        NoAnswer  // another program holds it and did not answer in time
    };
    Claim claim();
    // From now on each request of a later start runs show, on context's
    // thread; show tells whether the window came to the front (not when it
    // has been closed and the program is ending).
    void listen(QObject* context, std::function<bool()> show);

    // What makes two names the same database: the file once links are
    // resolved (its folder by device and inode), or the server (host in any
    // case, default port) and its path.
    static QString identity(const std::string& database);

private:
    bool askToShow() const;
    QString socketName() const;

    QString base_;  // the runtime folder's path plus a name made from the identity
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};
