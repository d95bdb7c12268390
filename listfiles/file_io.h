#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace listfiles {

// A file opened for reading by its UTF-8 name, with its size known up front so
// that the reader can check counts against what is left.
class InputFile {
public:
    explicit InputFile(const std::string& utf8Name);
    bool isOpen() const { return in_.is_open(); }
    int64_t size() const { return size_; }
    bool read(void* dst, size_t n);
    bool seek(int64_t pos);

private:
    std::ifstream in_;
    int64_t size_ = 0;
};

// Writes data to a temporary file in the same folder, flushes it to disk and
// renames it over utf8Name. A symbolic link stays: its target is replaced
// (a dangling link's target is made), from the target's folder. The file
// keeps its mode and owner where the file system has them; a new one is
// 0644 less the umask. On failure the old file is untouched and error says why.
// Unflushed, a reader still sees the old text or the new one whole, but a
// crash of the system may lose the new one; for files that only show
// something, where a slow disk's flush would cost more than it keeps.
enum class Flush { ToDisk, No };
bool replaceFileAtomically(const std::string& utf8Name, const void* data, size_t size,
                           std::string& error, Flush flush = Flush::ToDisk);

// Renames a file, replacing what is at the new name, and makes the rename
// durable. On failure error says why.
bool renameDurably(const std::string& fromUtf8, const std::string& toUtf8, std::string& error);

// Gives a file a new name that nothing holds yet, durably; never replaces
// what is there, not even a dangling link. Works without hard links (exFAT,
// FAT, some shares). On failure error says why.
enum class Placed { Done, NameTaken, Failed };
Placed placeFile(const std::string& fromUtf8, const std::string& toUtf8, std::string& error);

}  // namespace listfiles
