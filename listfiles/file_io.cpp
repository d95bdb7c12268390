#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace listfiles {

namespace {

fs::path pathOf(const std::string& utf8Name)
{
#if defined(__cpp_char8_t)
    return fs::path(std::u8string(utf8Name.begin(), utf8Name.end()));
#else
    return fs::u8path(utf8Name);
#endif
}

std::string randomSuffix()
{
    std::random_device rd;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i) s += digits[rd() % 36];
    return s;
}

}  // namespace

InputFile::InputFile(const std::string& utf8Name)
{
    const fs::path p = pathOf(utf8Name);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return;
    in_.open(p, std::ios::binary);
    if (!in_.is_open()) return;
    in_.seekg(0, std::ios::end);
    size_ = static_cast<int64_t>(in_.tellg());
    in_.seekg(0, std::ios::beg);
    if (size_ < 0 || !in_) in_.close();
}

bool InputFile::read(void* dst, size_t n)
{
    in_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in_.gcount()) == n;
}

bool InputFile::seek(int64_t pos)
{
    in_.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
    return static_cast<bool>(in_);
}

namespace {

#ifndef _WIN32
#ifdef SYS_renameat2
constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of <linux/fs.h>
#endif

// Makes a change of names in the folder durable.
void syncFolderOf(const fs::path& file)
{
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Where a write to name lands: the end of its chain of symbolic links (a
// relative target counts from the link's folder), or name itself. A dangling
// link gives the name its target would have.
bool followLinks(const fs::path& name, fs::path& target, std::string& error)
{
    fs::path at = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        link.resize(static_cast<size_t>(n));
        const fs::path next(link);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    error = std::strerror(ELOOP);
    return false;
}
#endif

#ifdef _WIN32
std::string systemError(DWORD code)
{
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                   reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n > 0 && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return (s.empty() ? std::string("error") : s) + " (" + std::to_string(code) + ")";
}
#endif

bool renamePath(const fs::path& from, const fs::path& to, std::string& error, Flush flush = Flush::ToDisk)
{
#ifdef _WIN32
    // Windows refuses to replace a folder with a file; Wine does it, and the
    // folder's contents go with it.
    const DWORD at = GetFileAttributesW(to.c_str());
    if (at != INVALID_FILE_ATTRIBUTES && (at & FILE_ATTRIBUTE_DIRECTORY)) {
        error = systemError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The system's own replace keeps the replaced file's attributes, owner
    // and security; a name not there yet is a plain move.
    if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    const DWORD e = GetLastError();
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT without a backup name: the replaced
    // file is gone already and the new one still has its temporary name.
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        error = systemError(e);
        return false;
    }
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (flush == Flush::ToDisk ? MOVEFILE_WRITE_THROUGH : 0))) {
        error = systemError(GetLastError());
        return false;
    }
#else
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (flush == Flush::ToDisk) syncFolderOf(to);
#endif
    return true;
}

}  // namespace

bool replaceFileAtomically(const std::string& utf8Name, const void* data, size_t size,
                           std::string& error, Flush flush)
{
    const std::string createError = "Unable to create file \"" + utf8Name + "\"";
#ifdef _WIN32
    const fs::path target = pathOf(utf8Name);
#else
    // A link (into a synced folder, say) stays a link: its target is replaced,
    // from a temporary file in the target's own folder so that the rename is atomic.
    fs::path target;
    if (!followLinks(pathOf(utf8Name), target, error)) {
        error = createError + ": " + error;
        return false;
    }
#endif
    fs::path temp = target;
    temp += ".tmp-" + randomSuffix();

#ifdef _WIN32
    int fd = _wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Never wider open than the file it replaces, even where fchmod is refused.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? old.st_mode & 0777 : 0644);
#endif
    if (fd < 0) {
        error = createError + ": " + std::strerror(errno);
        return false;
    }
#ifndef _WIN32
    if (replacing) {
        // Owner before mode: a change of owner may clear set-id bits.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // exFAT has no owners, and only root gives a file away; the save still counts
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            // nor modes
        }
    }
#endif

    const auto* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    int savedErrno = 0;
    while (left > 0) {
#ifdef _WIN32
        const int n = _write(fd, p, static_cast<unsigned>(left > (1u << 30) ? (1u << 30) : left));
#else
        const ssize_t n = ::write(fd, p, left);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            savedErrno = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
#ifdef _WIN32
    if (ok && flush == Flush::ToDisk && _commit(fd) != 0) ok = false, savedErrno = errno;
    if (_close(fd) != 0 && ok) ok = false, savedErrno = errno;
#else
    if (ok && flush == Flush::ToDisk && ::fsync(fd) != 0) ok = false, savedErrno = errno;
    if (::close(fd) != 0 && ok) ok = false, savedErrno = errno;
#endif
    std::error_code ec;
    if (!ok) {
        fs::remove(temp, ec);
        error = "Unable to write file \"" + utf8Name + "\": " + std::strerror(savedErrno);
        return false;
    }

    std::string renameError;
    if (!renamePath(temp, target, renameError, flush)) {
#ifdef _WIN32
        // Never the only copy: a replace that failed half-way may have taken the old file.
        if (fs::exists(target, ec))
#endif
            fs::remove(temp, ec);
        error = createError + ": " + renameError;
        return false;
    }
    return true;
}

bool renameDurably(const std::string& fromUtf8, const std::string& toUtf8, std::string& error)
{
    return renamePath(pathOf(fromUtf8), pathOf(toUtf8), error);
}

Placed placeFile(const std::string& fromUtf8, const std::string& toUtf8, std::string& error)
{
    const fs::path from = pathOf(fromUtf8);
    const fs::path to = pathOf(toUtf8);
#ifdef _WIN32
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD e = GetLastError();
        if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return Placed::NameTaken;
        error = systemError(e);
        return Placed::Failed;
    }
#else
    // A second name, then the first one dropped: unlike rename(), link()
    // refuses a name that is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        syncFolderOf(to);
        return Placed::Done;
    }
    if (errno == EEXIST) return Placed::NameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV) {
        error = std::strerror(errno);
        return Placed::Failed;
    }
    // No hard links here (exFAT, FAT, some shares).
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameNoReplace) == 0) {
        syncFolderOf(to);
        return Placed::Done;
    }
    if (errno == EEXIST) return Placed::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        error = std::strerror(errno);
        return Placed::Failed;
    }
#endif
    // Nor a rename that refuses a taken name: look first. Even a dangling
    // link holds the name.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return Placed::NameTaken;
    if (errno != ENOENT) {
        error = std::strerror(errno);
        return Placed::Failed;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return Placed::Failed;
    }
    syncFolderOf(to);
#endif
    return Placed::Done;
}

}  // namespace listfiles
