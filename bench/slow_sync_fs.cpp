// A pass-through file system (FUSE 3) over a backing folder, for
// sync_writes_bench: it waits a set time in each operation that makes data
// durable, as a slow USB stick or memory card would:
//   - a write to a file opened with O_SYNC or O_DSYNC;
//   - an fsync or fdatasync the program asks for;
//   - a flush (sent on every close).
// The kernel follows each write to an O_SYNC/O_DSYNC file with an fsync
// request of its own; that one is counted apart and not waited for again, so
// a synchronous write costs the wait once.
//
// Usage: slow_sync_fs BACKING_DIR MOUNTPOINT WAIT_MS [fuse options, e.g. -f]
// Reading MOUNTPOINT/.slow_sync_fs_counters gives the counters so far.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string backing;
int waitMs = 10;
const char* const kCounters = "/.slow_sync_fs_counters";

std::atomic<long> syncWrites{0}, plainWrites{0}, ownFsyncs{0}, writeFsyncs{0}, flushes{0}, fallocates{0}, waits{0};

// Per open file: whether it was opened synchronous, and how many of its
// synchronous writes still await the kernel's fsync.
struct Handle {
    int fd;
    bool sync;
    std::atomic<int> pendingWriteSyncs{0};
};

Handle* handle(fuse_file_info* fi) { return reinterpret_cast<Handle*>(static_cast<uintptr_t>(fi->fh)); }
std::string real(const char* path) { return backing + path; }
int err(int r) { return r < 0 ? -errno : r; }

void slow()
{
    ++waits;
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

std::string countersText()
{
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "sync_writes %ld\nplain_writes %ld\nfsyncs %ld\nfsyncs_after_sync_write %ld\nflushes %ld\n"
                  "fallocates %ld\nwaits %ld\n",
                  syncWrites.load(), plainWrites.load(), ownFsyncs.load(), writeFsyncs.load(), flushes.load(),
                  fallocates.load(), waits.load());
    return buf;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (!std::strcmp(path, kCounters)) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = 4096;  // read up to this; the text is shorter
        return 0;
    }
    if (fi) return err(fstat(handle(fi)->fd, st));
    return err(lstat(real(path).c_str(), st));
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* d = opendir(real(path).c_str());
    if (!d) return -errno;
    while (dirent* e = readdir(d)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(e->d_type) << 12;
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(d);
    return 0;
}

int openHandle(int fd, fuse_file_info* fi)
{
    if (fd < 0) return -errno;
    auto* h = new Handle{fd, (fi->flags & O_DSYNC) != 0};
    fi->fh = reinterpret_cast<uintptr_t>(h);
    return 0;
}

int fsOpen(const char* path, fuse_file_info* fi)
{
    if (!std::strcmp(path, kCounters)) {
        if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
        fi->direct_io = 1;
        fi->fh = 0;
        return 0;
    }
    return openHandle(open(real(path).c_str(), fi->flags), fi);
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    return openHandle(open(real(path).c_str(), fi->flags | O_CREAT, mode), fi);
}

int fsRead(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi)
{
    if (!std::strcmp(path, kCounters)) {
        const std::string t = countersText();
        if (off >= static_cast<off_t>(t.size())) return 0;
        const size_t n = std::min(size, t.size() - static_cast<size_t>(off));
        std::memcpy(buf, t.data() + off, n);
        return static_cast<int>(n);
    }
    return err(static_cast<int>(pread(handle(fi)->fd, buf, size, off)));
}

int fsWrite(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi)
{
    Handle* h = handle(fi);
    const int r = err(static_cast<int>(pwrite(h->fd, buf, size, off)));
    if (h->sync) {
        ++syncWrites;
        ++h->pendingWriteSyncs;
        slow();
    } else {
        ++plainWrites;
    }
    return r;
}

int fsFsync(const char*, int datasync, fuse_file_info* fi)
{
    Handle* h = handle(fi);
    if (!h) return 0;
    int expected = h->pendingWriteSyncs.load();
    while (expected > 0 && !h->pendingWriteSyncs.compare_exchange_weak(expected, expected - 1)) {
    }
    if (expected > 0) {
        ++writeFsyncs;  // the kernel's, for a synchronous write already waited for
    } else {
        ++ownFsyncs;
        slow();
    }
    return err(datasync ? fdatasync(h->fd) : fsync(h->fd));
}

int fsFlush(const char*, fuse_file_info* fi)
{
    if (!handle(fi)) return 0;
    ++flushes;
    slow();
    // Closing a duplicate writes back what close() would, and keeps the fd.
    return err(close(dup(handle(fi)->fd)));
}

int fsRelease(const char*, fuse_file_info* fi)
{
    if (Handle* h = handle(fi)) {
        close(h->fd);
        delete h;
    }
    return 0;
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (fi && handle(fi)) return err(ftruncate(handle(fi)->fd, size));
    return err(truncate(real(path).c_str(), size));
}

int fsFallocate(const char*, int mode, off_t off, off_t len, fuse_file_info* fi)
{
    ++fallocates;
    return err(fallocate(handle(fi)->fd, mode, off, len));
}

int fsMkdir(const char* path, mode_t mode) { return err(mkdir(real(path).c_str(), mode)); }
int fsRmdir(const char* path) { return err(rmdir(real(path).c_str())); }
int fsUnlink(const char* path) { return err(unlink(real(path).c_str())); }
int fsRename(const char* from, const char* to, unsigned int flags)
{
    if (flags) return -EINVAL;
    return err(rename(real(from).c_str(), real(to).c_str()));
}
int fsChmod(const char* path, mode_t mode, fuse_file_info*) { return err(chmod(real(path).c_str(), mode)); }
int fsChown(const char* path, uid_t u, gid_t g, fuse_file_info*) { return err(lchown(real(path).c_str(), u, g)); }
int fsAccess(const char* path, int mask)
{
    if (!std::strcmp(path, kCounters)) return 0;
    return err(access(real(path).c_str(), mask));
}
int fsUtimens(const char* path, const timespec tv[2], fuse_file_info*)
{
    return err(utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}
int fsStatfs(const char* path, struct statvfs* st) { return err(statvfs(real(path).c_str(), st)); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BACKING_DIR MOUNTPOINT WAIT_MS [fuse options]\n", argv[0]);
        return 2;
    }
    backing = argv[1];
    waitMs = std::atoi(argv[3]);

    fuse_operations ops{};
    ops.getattr = fsGetattr;
    ops.readdir = fsReaddir;
    ops.open = fsOpen;
    ops.create = fsCreate;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.fsync = fsFsync;
    ops.flush = fsFlush;
    ops.release = fsRelease;
    ops.truncate = fsTruncate;
    ops.fallocate = fsFallocate;
    ops.mkdir = fsMkdir;
    ops.rmdir = fsRmdir;
    ops.unlink = fsUnlink;
    ops.rename = fsRename;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.access = fsAccess;
    ops.utimens = fsUtimens;
    ops.statfs = fsStatfs;

    // fuse_main takes the mount point and its options; the backing folder
    // and the wait are ours.
    std::vector<char*> args{argv[0], argv[2]};
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
