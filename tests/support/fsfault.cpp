// A file system that fails as a read-only mount or a full disk does, for one folder of a program a test starts,
// given to it through LD_PRELOAD: every call that would make, change or remove an entry below KTR_FSFAULT_DIR
// (an open for writing, a temporary file or folder, a folder, a rename, a link, a removal, a change of mode) fails
// with the error number KTR_FSFAULT_ERRNO, while reading goes on. Once the file KTR_FSFAULT_UNTIL exists the folder
// is writable again, as after a remount or a clean-up: the test makes that file to change the file system under a
// running program. CI runs as root, whom permissions don't stop; this stands in for a mount the test may not make.
//
// Four more settings narrow or watch it:
// - KTR_FSFAULT_WHILE: a file; the fault holds only while it exists (a test in whose own process the layer runs
//   turns the fault on and off so, without touching its environment while threads read it).
// - KTR_FSFAULT_NAME: only entries whose own name begins so are failed (the data folder's lock, its write probe).
// - KTR_FSFAULT_TRANSIENT: only the first so many calls fail, as a signal (EINTR) or a busy file system (EAGAIN)
//   fails a call once; the later ones go through.
// - KTR_FSFAULT_RECORD: a file outside the folder, to which every such call below the folder is appended as one
//   line "<call> <path>", whether it failed or went through. A folder the call reaches through a link or ".." counts
//   as the folder it is: the path's folder is resolved by the kernel before it is compared. A bind mount is not
//   seen through (the kernel names a folder by the mount it was reached by): a test of one compares the folder's
//   entries.
// KTR_FSFAULT_ERRNO 0 records without failing anything.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Fn> Fn real(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);

std::atomic<int> g_failed{0};

// The folder a descriptor holds, as the kernel names it. No heap here: a sanitized program's runtime makes its
// report folder through these calls before its own allocator is set up.
bool folderOf(int fd, char* out, size_t size)
{
    char link[64] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, out, size - 1);
    if (n <= 0)
        return false;
    out[n] = '\0';
    return true;
}

// path (relative to dirfd) as the kernel reaches it: its folder resolved (links, "..", mounts), its own name as
// spelled. Lexical where the folder can't be opened (it doesn't exist: the call will fail there anyway).
void resolve(int dirfd, const char* path, char* full, size_t size)
{
    char spelled[PATH_MAX * 2] = {};
    if (path[0] == '/') {
        std::snprintf(spelled, sizeof spelled, "%s", path);
    } else {
        char base[PATH_MAX] = {};
        if (dirfd == AT_FDCWD) {
            if (!::getcwd(base, sizeof base))
                base[0] = '\0';
        } else if (!folderOf(dirfd, base, sizeof base)) {
            base[0] = '\0';
        }
        std::snprintf(spelled, sizeof spelled, "%s/%s", base, path);
    }
    std::snprintf(full, size, "%s", spelled);
    size_t length = std::strlen(spelled);
    while (length > 1 && spelled[length - 1] == '/')
        spelled[--length] = '\0';
    char* slash = std::strrchr(spelled, '/');
    if (!slash)
        return;
    const char* name = slash + 1;
    *slash = '\0';
    const int fd = real<OpenFn>("open")(slash == spelled ? "/" : spelled, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    char folder[PATH_MAX] = {};
    if (folderOf(fd, folder, sizeof folder))
        std::snprintf(full, size, "%s/%s", std::strcmp(folder, "/") == 0 ? "" : folder, name);
    ::close(fd);
}

bool nameMatches(const char* full)
{
    const char* prefix = std::getenv("KTR_FSFAULT_NAME");
    if (!prefix || !*prefix)
        return true;
    const char* slash = std::strrchr(full, '/');
    return std::strncmp(slash ? slash + 1 : full, prefix, std::strlen(prefix)) == 0;
}

void record(const char* call, const char* full)
{
    const char* log = std::getenv("KTR_FSFAULT_RECORD");
    if (!log || !*log)
        return;
    char line[PATH_MAX * 2 + 64] = {};
    const int n = std::snprintf(line, sizeof line, "%s %s\n", call, full);
    const int fd = real<OpenFn>("open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (n > 0 && ::write(fd, line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1)) < 0)
        errno = 0;
    ::close(fd);
}

// Whether the call on path (relative to dirfd) is failed: below the folder, of the name asked for, the end of the
// fault not yet made, and within the transient count. Every such call below the folder is recorded.
bool faulted(const char* call, int dirfd, const char* path)
{
    const char* dir = std::getenv("KTR_FSFAULT_DIR");
    if (!dir || !*dir || !path || !*path)
        return false;
    const int saved = errno;
    char full[PATH_MAX * 2] = {};
    resolve(dirfd, path, full, sizeof full);
    const size_t length = std::strlen(dir);
    const bool below = std::strncmp(full, dir, length) == 0 && (full[length] == '\0' || full[length] == '/');
    errno = saved;
    if (!below || !nameMatches(full))
        return false;
    record(call, full);
    const char* number = std::getenv("KTR_FSFAULT_ERRNO");
    if (number && std::atoi(number) == 0)
        return false;
    struct stat st = {};
    if (const char* until = std::getenv("KTR_FSFAULT_UNTIL"); until && ::stat(until, &st) == 0)
        return false;
    if (const char* during = std::getenv("KTR_FSFAULT_WHILE"); during && ::stat(during, &st) != 0)
        return false;
    if (const char* transient = std::getenv("KTR_FSFAULT_TRANSIENT"))
        return g_failed.fetch_add(1) < std::atoi(transient);
    return true;
}

int fail()
{
    const char* number = std::getenv("KTR_FSFAULT_ERRNO");
    errno = number ? std::atoi(number) : EROFS;
    return -1;
}

bool writes(int flags)
{
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

using OpenAtFn = int (*)(int, const char*, int, ...);

// The open named (open, open64: no folder; openat, openat64: relative to dirfd), failed where it would write.
int openThrough(const char* name, int dirfd, const char* path, int flags, mode_t mode)
{
    if (writes(flags) && faulted(name, dirfd, path))
        return fail();
    const bool at = std::strncmp(name, "openat", 6) == 0;
    return at ? real<OpenAtFn>(name)(dirfd, path, flags, mode) : real<OpenFn>(name)(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openThrough("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openThrough("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openThrough("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openThrough("openat64", dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode)
{
    return faulted("creat", AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("creat")(path, mode);
}

int creat64(const char* path, mode_t mode)
{
    return faulted("creat64", AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("creat64")(path, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    if (mode && std::strpbrk(mode, "wa+") && faulted("fopen", AT_FDCWD, path)) {
        fail();
        return nullptr;
    }
    return real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    if (mode && std::strpbrk(mode, "wa+") && faulted("fopen64", AT_FDCWD, path)) {
        fail();
        return nullptr;
    }
    return real<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

int mkstemp(char* pattern)
{
    return faulted("mkstemp", AT_FDCWD, pattern) ? fail() : real<int (*)(char*)>("mkstemp")(pattern);
}

int mkstemp64(char* pattern)
{
    return faulted("mkstemp64", AT_FDCWD, pattern) ? fail() : real<int (*)(char*)>("mkstemp64")(pattern);
}

int mkostemp(char* pattern, int flags)
{
    return faulted("mkostemp", AT_FDCWD, pattern) ? fail() : real<int (*)(char*, int)>("mkostemp")(pattern, flags);
}

int mkostemp64(char* pattern, int flags)
{
    return faulted("mkostemp64", AT_FDCWD, pattern) ? fail() : real<int (*)(char*, int)>("mkostemp64")(pattern, flags);
}

int mkdir(const char* path, mode_t mode)
{
    return faulted("mkdir", AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    return faulted("mkdirat", dirfd, path) ? fail()
                                           : real<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode);
}

int rename(const char* from, const char* to)
{
    return faulted("rename", AT_FDCWD, from) || faulted("rename", AT_FDCWD, to)
               ? fail()
               : real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to)
{
    return faulted("renameat", fromfd, from) || faulted("renameat", tofd, to)
               ? fail()
               : real<int (*)(int, const char*, int, const char*)>("renameat")(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags)
{
    return faulted("renameat2", fromfd, from) || faulted("renameat2", tofd, to)
               ? fail()
               : real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromfd, from, tofd, to,
                                                                                          flags);
}

int link(const char* from, const char* to)
{
    return faulted("link", AT_FDCWD, to) ? fail() : real<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags)
{
    return faulted("linkat", tofd, to)
               ? fail()
               : real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromfd, from, tofd, to, flags);
}

int symlink(const char* target, const char* path)
{
    return faulted("symlink", AT_FDCWD, path) ? fail()
                                              : real<int (*)(const char*, const char*)>("symlink")(target, path);
}

int unlink(const char* path)
{
    return faulted("unlink", AT_FDCWD, path) ? fail() : real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    return faulted("unlinkat", dirfd, path) ? fail()
                                            : real<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int rmdir(const char* path)
{
    return faulted("rmdir", AT_FDCWD, path) ? fail() : real<int (*)(const char*)>("rmdir")(path);
}

int symlinkat(const char* target, int dirfd, const char* path)
{
    return faulted("symlinkat", dirfd, path)
               ? fail()
               : real<int (*)(const char*, int, const char*)>("symlinkat")(target, dirfd, path);
}

// The C library's remove() and mkdtemp() make their calls inside it, past the ones above.
int remove(const char* path)
{
    return faulted("remove", AT_FDCWD, path) ? fail() : real<int (*)(const char*)>("remove")(path);
}

char* mkdtemp(char* pattern)
{
    if (faulted("mkdtemp", AT_FDCWD, pattern)) {
        fail();
        return nullptr;
    }
    return real<char* (*)(char*)>("mkdtemp")(pattern);
}

int truncate(const char* path, off_t length)
{
    return faulted("truncate", AT_FDCWD, path) ? fail() : real<int (*)(const char*, off_t)>("truncate")(path, length);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags)
{
    return faulted("fchmodat", dirfd, path)
               ? fail()
               : real<int (*)(int, const char*, mode_t, int)>("fchmodat")(dirfd, path, mode, flags);
}

int chmod(const char* path, mode_t mode)
{
    return faulted("chmod", AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

} // extern "C"
