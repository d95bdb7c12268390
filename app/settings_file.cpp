/*
 * Reads and writes the settings file, an INI file handled by QSettings that holds both the user's
 * settings and the main window's place. read() checks the values and passes them to
 * Settings::takeFile(); write() stores them anew, carrying the window's place over, while
 * writeWindow() changes the window's two keys and leaves the rest. Both writers first make the
 * file private, as it may hold a password. They report failure by returning the path, success by
 * an empty string.
 */
#include "settings_file.h"

#include "web_search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace settingsfile {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The file exists and is open to its owner only, before QSettings writes: its
// safe save keeps the permissions of the file it replaces.
bool makePrivate(const QString& path)
{
#ifndef _WIN32
    const QByteArray name = QFile::encodeName(path);
    // No O_TRUNC: the file may hold settings that are still to be read, and they must survive this
    // step.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open() counts only for a file it creates; one already there with 0644 is
    // brought to 0600 here.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
#else
    QFile f(path);
    // Append creates a missing file and leaves the content of an existing one alone.
    if (!f.open(QIODevice::Append)) return false;
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

const char* const kPlaceKey = "window/place";
const char* const kColumnsKey = "window/columns";

}  // namespace

std::string userFile()
{
#ifdef _WIN32
    // %APPDATA%\StrevoList, beside an installed copy's data.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("StrevoList.conf")).toStdString();
#else
    // This location does not include the program's name, so the folder is spelled out in the
    // file's path.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral("StrevoList/StrevoList.conf")).toStdString();
#endif
}

void read(Settings& s, const std::string& path)
{
    s.filePath = path;
    const QString name = q(path);
    // No file is the normal state before the first save, and no problem: the path is noted and the
    // environment's layer stands as it is.
    if (!QFileInfo::exists(name)) return;
    FileSettings f;
    QFile probe(name);
    if (!probe.open(QIODevice::ReadOnly)) {
        s.fileProblem = path;
        // Takes the defaults, so an unreadable file still leaves a complete set of settings beside
        // the problem noted.
        s.takeFile(f);
        return;
    }
    probe.close();

    const QSettings ini(name, QSettings::IniFormat);
    bool bad = ini.status() != QSettings::NoError;
    const auto text = [&ini](const char* key) { return ini.value(QLatin1String(key)).toString().toStdString(); };
    // Read before the engine, because the custom engine is accepted only with a usable address;
    // otherwise the default engine stays.
    f.searchAddress = text("search/address");
    if (ini.contains(QStringLiteral("search/engine"))) {
        const std::string engine = text("search/engine");
        const bool usable = websearch::findEngine(engine) &&
                            (engine != websearch::kCustomEngine || websearch::isUsableAddress(f.searchAddress));
        if (usable) f.searchEngine = engine;
        else bad = true;
    }
    f.dbServer = text("database/server");
    f.dbPath = text("database/path");
    if (ini.contains(QStringLiteral("database/port"))) {
        bool number = false;
        const int port = ini.value(QStringLiteral("database/port")).toString().trimmed().toInt(&number);
        // "3050x" and "70000" are both refused, while " 3051 " passes after trimming. A bad port
        // makes the whole database entry unusable, since another port could lead to another
        // server.
        if (number && port >= 1 && port <= 65535) f.dbPort = port;
        else f.dbUnusable = true;
    }
    // A server without a path would be taken for a file of that name.
    if (!f.dbServer.empty() && f.dbPath.empty()) f.dbUnusable = true;
    // Server and path stay in f even when unusable: takeFile() does not use them, but the settings
    // window can show them for correction.
    bad = bad || f.dbUnusable;
    f.dbUser = text("database/user");
    f.dbPassword = text("database/password");
    f.broadcastForm = text("broadcast/form");
    f.broadcastPath = text("broadcast/path");
    if (bad) s.fileProblem = path;
    s.takeFile(f);
}

std::string write(const FileSettings& f, const std::string& path)
{
    const QString name = q(path);
    if (!QDir().mkpath(QFileInfo(name).absolutePath()) || !makePrivate(name))
        return path;
    // Opened only after makePrivate(), so the password is not written into a file with wider
    // permissions.
    QSettings ini(name, QSettings::IniFormat);
    // Nothing of a damaged file is carried over but the window's place,
    // which is checked when it is read.
    const WindowPlace window = readWindow(path);
    // A key not set again below is thus absent from the file and reads back as its default.
    ini.clear();
    if (!window.place.empty()) ini.setValue(QLatin1String(kPlaceKey), q(window.place));
    if (!window.columns.empty()) ini.setValue(QLatin1String(kColumnsKey), q(window.columns));
    // Only what differs from what the program ships with: a default stays the
    // program's to change, and the shipped login is never in the file.
    const FileSettings shipped;
    const auto put = [&ini](const char* key, const std::string& value, const std::string& fallback) {
        // With the default engine "google" and port 3050, neither key is written; "" for the login
        // likewise leaves no trace of it.
        if (value != fallback) ini.setValue(QLatin1String(key), q(value));
    };
    put("search/engine", f.searchEngine, shipped.searchEngine);
    put("search/address", f.searchAddress, shipped.searchAddress);
    put("database/server", f.dbServer, shipped.dbServer);
    if (f.dbPort != shipped.dbPort) ini.setValue(QStringLiteral("database/port"), f.dbPort);
    put("database/path", f.dbPath, shipped.dbPath);
    put("database/user", f.dbUser, shipped.dbUser);
    put("database/password", f.dbPassword, shipped.dbPassword);
    put("broadcast/form", f.broadcastForm, shipped.broadcastForm);
    put("broadcast/path", f.broadcastPath, shipped.broadcastPath);
    // Writes now, so that status() can tell of a failure; left to the destructor, the error would
    // go unreported.
    ini.sync();
    if (ini.status() != QSettings::NoError) return path;
    return {};
}

WindowPlace readWindow(const std::string& path)
{
    WindowPlace w;
    if (!QFileInfo::exists(q(path))) return w;
    const QSettings ini(q(path), QSettings::IniFormat);
    // A hand-written value with commas reads as a list.
    const auto text = [&ini](const char* key) {
        const QVariant v = ini.value(QLatin1String(key));
        // An unquoted 40,120,80 arrives as three strings and is joined back to "40,120,80";
        // toString() on a list would give an empty text.
        return (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString())
            .toStdString();
    };
    w.place = text(kPlaceKey);
    w.columns = text(kColumnsKey);
    return w;
}

std::string writeWindow(const WindowPlace& w, const std::string& path)
{
    const QString name = q(path);
    const WindowPlace held = readWindow(path);
    // Nothing changed, nothing written: an unmoved window does not touch the file, nor create one
    // just to hold two empty values.
    if (held.place == w.place && held.columns == w.columns) return {};
    if (!QDir().mkpath(QFileInfo(name).absolutePath()) || !makePrivate(name)) return path;
    QSettings ini(name, QSettings::IniFormat);
    const auto put = [&ini](const char* key, const std::string& value) {
        // An empty value removes its key. There is no clear() here, so the settings saved by
        // write() stay.
        if (value.empty()) ini.remove(QLatin1String(key));
        else ini.setValue(QLatin1String(key), q(value));
    };
    put(kPlaceKey, w.place);
    put(kColumnsKey, w.columns);
    ini.sync();
    if (ini.status() != QSettings::NoError) return path;
    return {};
}

}  // namespace settingsfile
