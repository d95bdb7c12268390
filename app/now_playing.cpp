#include "now_playing.h"

#include "file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#ifdef _WIN32
#include <chrono>
#include <thread>
#endif

namespace nowplaying {

std::string text(const std::string& form, const std::string& title, const std::string& localName)
{
    if (form.empty()) return localName.empty() ? title : localName;
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
        const char next = i + 1 < form.size() ? form[i + 1] : '\0';
        if (form[i] == '%' && (next == 'k' || next == 't' || next == '%')) {
            out += next == 'k' ? localName : next == 't' ? title : std::string("%");
            ++i;
        } else {
            out += form[i];
        }
    }
    return out;
}

std::string path(const std::string& setting, const std::string& dataFolder)
{
    // A relative path is taken from the data folder, as the file's own name is.
    const QString name = setting.empty() ? QLatin1String(kFileName) : QString::fromStdString(setting);
    return QDir::cleanPath(QDir(QString::fromStdString(dataFolder)).filePath(name)).toStdString();
}

bool write(const std::string& path, const std::string& text, std::string& error)
{
#ifdef _WIN32
    // A reader that has the file open for a moment holds back its replace;
    // the next try a few milliseconds on finds it closed.
    for (int tries = 1; tries < 20; ++tries) {
        if (listfiles::replaceFileAtomically(path, text.data(), text.size(), error, listfiles::Flush::No)) return true;
        if (!QFileInfo(QFileInfo(QString::fromStdString(path)).absolutePath()).isDir()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#endif
    return listfiles::replaceFileAtomically(path, text.data(), text.size(), error, listfiles::Flush::No);
}

}  // namespace nowplaying
