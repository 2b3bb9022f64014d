// A file system that fails as a read-only mount or a full disk does, for one folder of a program a test starts,
// given to it through LD_PRELOAD: every call that would make, change or remove an entry below KTR_FSFAULT_DIR
// (an open for writing, a temporary file, a folder, a rename, a link, a removal) fails with the error number
// KTR_FSFAULT_ERRNO, while reading goes on. Once the file KTR_FSFAULT_UNTIL exists the folder is writable again,
// as after a remount or a clean-up: the test makes that file to change the file system under a running program.
// CI runs as root, whom permissions don't stop; this stands in for a mount the test may not make.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether the fault holds for path (relative to dirfd): below the folder, and the end of the fault not yet made.
// No heap here: a sanitized program's runtime makes its report folder through these calls before its own
// allocator is set up.
bool faulted(int dirfd, const char* path)
{
    const char* dir = std::getenv("KTR_FSFAULT_DIR");
    if (!dir || !*dir || !path)
        return false;
    if (const char* until = std::getenv("KTR_FSFAULT_UNTIL")) {
        struct stat st = {};
        if (::stat(until, &st) == 0)
            return false;
    }
    char full[PATH_MAX * 2] = {};
    if (path[0] == '/') {
        std::snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX] = {};
        if (dirfd == AT_FDCWD) {
            if (!::getcwd(base, sizeof base))
                return false;
        } else {
            char link[64] = {};
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = ::readlink(link, base, sizeof base - 1);
            if (n <= 0)
                return false;
            base[n] = '\0';
        }
        std::snprintf(full, sizeof full, "%s/%s", base, path);
    }
    const size_t length = std::strlen(dir);
    return std::strncmp(full, dir, length) == 0 && (full[length] == '\0' || full[length] == '/');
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

template <typename Fn> Fn real(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

// The open named (open, open64: no folder; openat, openat64: relative to dirfd), failed where it would write.
int openThrough(const char* name, int dirfd, const char* path, int flags, mode_t mode)
{
    if (writes(flags) && faulted(dirfd, path))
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
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("creat")(path, mode);
}

int creat64(const char* path, mode_t mode)
{
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("creat64")(path, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    if (mode && std::strpbrk(mode, "wa+") && faulted(AT_FDCWD, path)) {
        fail();
        return nullptr;
    }
    return real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    if (mode && std::strpbrk(mode, "wa+") && faulted(AT_FDCWD, path)) {
        fail();
        return nullptr;
    }
    return real<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

int mkstemp(char* pattern)
{
    return faulted(AT_FDCWD, pattern) ? fail() : real<int (*)(char*)>("mkstemp")(pattern);
}

int mkstemp64(char* pattern)
{
    return faulted(AT_FDCWD, pattern) ? fail() : real<int (*)(char*)>("mkstemp64")(pattern);
}

int mkostemp(char* pattern, int flags)
{
    return faulted(AT_FDCWD, pattern) ? fail() : real<int (*)(char*, int)>("mkostemp")(pattern, flags);
}

int mkostemp64(char* pattern, int flags)
{
    return faulted(AT_FDCWD, pattern) ? fail() : real<int (*)(char*, int)>("mkostemp64")(pattern, flags);
}

int mkdir(const char* path, mode_t mode)
{
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    return faulted(dirfd, path) ? fail() : real<int (*)(int, const char*, mode_t)>("mkdirat")(dirfd, path, mode);
}

int rename(const char* from, const char* to)
{
    return faulted(AT_FDCWD, from) || faulted(AT_FDCWD, to)
               ? fail()
               : real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to)
{
    return faulted(fromfd, from) || faulted(tofd, to)
               ? fail()
               : real<int (*)(int, const char*, int, const char*)>("renameat")(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags)
{
    return faulted(fromfd, from) || faulted(tofd, to) ? fail()
                                                      : real<int (*)(int, const char*, int, const char*, unsigned)>(
                                                            "renameat2")(fromfd, from, tofd, to, flags);
}

int link(const char* from, const char* to)
{
    return faulted(AT_FDCWD, to) ? fail() : real<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags)
{
    return faulted(tofd, to)
               ? fail()
               : real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromfd, from, tofd, to, flags);
}

int symlink(const char* target, const char* path)
{
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*, const char*)>("symlink")(target, path);
}

int unlink(const char* path)
{
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    return faulted(dirfd, path) ? fail() : real<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int rmdir(const char* path)
{
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*)>("rmdir")(path);
}

int chmod(const char* path, mode_t mode)
{
    return faulted(AT_FDCWD, path) ? fail() : real<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

} // extern "C"
