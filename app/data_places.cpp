#include "data_places.h"

#include "open_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

bool sameFolder(const std::string& a, const std::string& b)
{
    const QString ca = QFileInfo(q(a)).canonicalFilePath(), cb = QFileInfo(q(b)).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

bool writableFolder(const std::string& dir)
{
#ifndef _WIN32
    // The effective user's own right, as the engine will use it.
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
#else
    // The folder's rights as the system applies them (an ACL, a locked
    // stick, a read-only share): the attribute alone says nothing of them.
    const std::wstring probe = QDir(q(dir)).filePath(QStringLiteral("strevolist-write-test.tmp")).toStdWString();
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
#endif
}

// The installer leaves this file beside the program it installs; an unpacked
// copy has none. A per-user install's folder is writable, as a USB stick is,
// so the folder's rights alone cannot tell the two apart.
bool installedBySetup(const std::string& programDir)
{
    return QFileInfo::exists(QDir(q(programDir)).filePath(QString::fromLatin1(kInstalledMark)));
}

}  // namespace

std::string DataPlaces::file(const char* name) const
{
    return filesDir.empty() ? std::string(name) : QDir(q(filesDir)).filePath(QString::fromUtf8(name)).toStdString();
}

DataPlaces resolveDataPlaces(const std::string& programDir, const std::string& dataDirSetting,
                             const std::string& installBinDir, const std::string& userDataDir)
{
    DataPlaces p;
    std::string dataDir;
    if (!dataDirSetting.empty()) dataDir = dataDirSetting;
    else if (sameFolder(programDir, installBinDir) || installedBySetup(programDir) || !writableFolder(programDir))
        dataDir = userDataDir;
    if (dataDir.empty()) {
        p.databaseDir = programDir;
        return p;
    }
    dataDir = QDir::cleanPath(QDir(q(dataDir)).absolutePath()).toStdString();
    QDir().mkpath(q(dataDir));  // a failure shows when the database cannot be made there
    p.databaseDir = p.filesDir = dataDir;
    p.dataFolder = true;
    return p;
}

DataPlaces resolveDataPlaces(const std::string& programDir, const std::string& dataDirSetting)
{
    // ~/.local/share/StrevoList; %APPDATA%\StrevoList on Windows, which moves with a roaming profile.
    return resolveDataPlaces(programDir, dataDirSetting, installBinDir(),
                             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

std::string programFolder(const std::string& setting)
{
    return setting.empty() ? QCoreApplication::applicationDirPath().toStdString() : setting;
}

std::string databaseLocation(const std::string& databaseSetting, const DataPlaces& places)
{
    if (!databaseSetting.empty()) return databaseSetting;
    return store::databasePath(places.databaseDir, store::kDatabaseFileName);
}

const char* installBinDir() { return STREVOLIST_INSTALL_BINDIR; }
