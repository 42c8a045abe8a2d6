// The copy of a file (copyFile, CopySource, PendingCopy) and the look for a program writing it.
#include "copy_posix.h"
#include "platform.h"
#include "posix_internal.h"
#include "posix_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace ordalix::platform {

namespace {

using detail::fail;
using detail::failErrno;
using detail::fileTimeOf;
using detail::isDotName;
using detail::statusOf;
using detail::toNative;
using posix::copyContents;
using posix::Fd;
using posix::renameNoReplace;

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A hidden name in the destination's folder, so that the final rename stays on one volume.
std::string temporaryTemplate(const std::string& destination) {
    return parentOf(destination) + "/.ordalix-tmp-XXXXXX";
}

// Writes a copy of an open regular file to a fresh temporary file and returns its name.
bool copyToTemporary(int in, const struct stat& st, const std::string& destination,
                     std::string& temporary) {
    std::string name = temporaryTemplate(destination);
    Fd out(::mkostemp(name.data(), O_CLOEXEC));
    if (out.get() < 0)
        return failErrno();
    const bool written = copyContents(in, st.st_dev, out.get());
    int error = errno;
    if (written) {
        // Ownership is kept where we may (running as root); elsewhere the copy is the user's.
        if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
            // Not allowed for an ordinary user: the copy is then theirs, as any copy would be.
        }
        // No sync here: the source is never deleted, only sent to the trash, so it outlives a
        // copy that a power cut would leave empty.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
            error = errno;
        else if (::close(out.release()) != 0)
            error = errno;
        else {
            temporary = name;
            return true;
        }
    }
    ::unlink(name.c_str());
    return fail(error);
}

// A copy to a name that does not exist yet, written into an unnamed file that only gets its name
// once whole: a failure or a crash leaves nothing behind. False, with nothing done, where the
// file system has no unnamed files; the caller then goes through a temporary name.
bool copyToNewName(int in, const struct stat& st, const std::string& destination) {
    Fd out(::open(parentOf(destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!copyContents(in, st.st_dev, out.get()) || ::fchmod(out.get(), st.st_mode & 07777) != 0 ||
        ::futimens(out.get(), times) != 0) {
        ::lseek(in, 0, SEEK_SET);
        return false;
    }
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        // Kept only where allowed.
    }
    const std::string self = "/proc/self/fd/" + std::to_string(out.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    ::lseek(in, 0, SEEK_SET);
    return false;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool copyFile(const Path& from, const Path& to, bool failIfExists) {
    std::string source;
    if (!toNative(from, source))
        return false;
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return failErrno();
    return copyOpenFile(in.get(), to, failIfExists);
}

namespace {

// What an open source file is; false (with the error) unless it is a regular file to copy.
bool regularSource(int from, struct stat& st) {
    if (::fstat(from, &st) != 0)
        return failErrno();
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    return S_ISREG(st.st_mode) || fail(ENOTSUP);
}

} // namespace

bool copyOpenFile(int from, const Path& to, bool failIfExists) {
    std::string destination;
    if (!toNative(to, destination))
        return false;
    struct stat st;
    if (!regularSource(from, st))
        return false;
    struct stat existing;
    if (::stat(destination.c_str(), &existing) == 0) {
        if (sameFile(st, existing))
            return fail(EINVAL, "source and destination are the same file");
        if (S_ISDIR(existing.st_mode))
            return fail(EISDIR);
        if (failIfExists)
            return fail(EEXIST);
    } else if (errno != ENOENT) {
        return failErrno();
    } else if (copyToNewName(from, st, destination)) {
        return true;
    }
    std::string temporary;
    if (!copyToTemporary(from, st, destination, temporary))
        return false;
    const bool published = failIfExists ? renameNoReplace(temporary, destination)
                                        : ::rename(temporary.c_str(), destination.c_str()) == 0;
    if (published)
        return true;
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(error);
}

struct PendingCopy::Impl {
    Fd out;
    std::string destination;
    std::string temporary; // empty for an unnamed copy, or once published

    ~Impl() {
        // Only the name we made, and only while it is still our file.
        struct stat mine;
        struct stat named;
        if (!temporary.empty() && out.get() >= 0 && ::fstat(out.get(), &mine) == 0 &&
            ::lstat(temporary.c_str(), &named) == 0 && sameFile(mine, named))
            ::unlink(temporary.c_str());
    }
};

PendingCopy::PendingCopy() = default;
PendingCopy::~PendingCopy() = default;

namespace {

// Read leases tell whether another program writes a file. A writer that opens the file while the
// lease is held breaks it, and the kernel tells the holder with SIGIO, which ends a process by
// default: this lets it pass (the lease is given back at once anyway). Idempotent.
void ignoreLeaseBreaks() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // A handler the program set itself is left alone.
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
    });
}

} // namespace

// The run looks at every source this way before copying it: one open and one fstat serve both
// questions and then the copy, where asking each by name makes three opens and a stat.
CopySource::CopySource(const Path& path, const std::function<void()>& beforeFollowingLink)
    : m_path(path) {
    std::string native;
    if (toNative(path, native)) {
        m_fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        const bool link = m_fd < 0 && errno == ELOOP;
        if (link) {
            if (beforeFollowingLink)
                beforeFollowingLink();
            m_fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        }
        struct stat st;
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
            m_exists = true;
            m_status = statusOf(st);
            m_status.link = link;
            // A read lease is refused exactly while someone has the file open for writing;
            // where none is offered, the open files of the processes are looked through.
            bool known = true;
            if (S_ISREG(st.st_mode)) {
                ignoreLeaseBreaks();
                if (::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0)
                    ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
                else if (errno == EAGAIN || errno == EBUSY)
                    m_beingWritten = true;
                else
                    known = false;
            }
            if (!known)
                m_beingWritten = isOpenForWritingElsewhere(path);
            return;
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_beingWritten = isOpenForWritingElsewhere(path);
        m_exists = getFileStatus(path, m_status);
        m_status.link = link;
        return;
    }
    // A name the system cannot be given: looked up the way every other call would.
    if (beforeFollowingLink)
        beforeFollowingLink();
    m_beingWritten = isOpenForWritingElsewhere(path);
    m_exists = getFileStatus(path, m_status);
}

CopySource::~CopySource() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PendingCopy::write(CopySource& source, const Path& to, const CopyProgress& progress) {
    Fd opened;
    if (source.m_fd >= 0) {
        opened.reset(source.m_fd);
        source.m_fd = -1;
    } else {
        std::string native;
        if (!toNative(source.m_path, native))
            return false;
        opened.reset(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
        if (opened.get() < 0)
            return failErrno();
    }
    const int from = opened.get();
    d.reset();
    auto impl = std::make_unique<Impl>();
    struct stat st;
    if (!toNative(to, impl->destination) || !regularSource(from, st))
        return false;
    const off_t start = ::lseek(from, 0, SEEK_CUR);
    impl->out.reset(
        ::open(parentOf(impl->destination).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (impl->out.get() < 0) {
        impl->temporary = temporaryTemplate(impl->destination);
        impl->out.reset(::mkostemp(impl->temporary.data(), O_CLOEXEC));
        if (impl->out.get() < 0) {
            impl->temporary.clear();
            return failErrno();
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!copyContents(from, st.st_dev, impl->out.get(), progress) ||
        ::fchmod(impl->out.get(), st.st_mode & 07777) != 0 ||
        ::futimens(impl->out.get(), times) != 0) {
        const int error = errno;
        if (start >= 0)
            ::lseek(from, start, SEEK_SET);
        d = std::move(impl); // its temporary name goes with it
        d.reset();
        return fail(error);
    }
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(impl->out.get(), st.st_uid, st.st_gid) != 0) {
        // Kept only where allowed: otherwise the copy is the user's, as any copy would be.
    }
    d = std::move(impl);
    return true;
}

bool PendingCopy::publish() {
    if (!d)
        return fail(EBADF);
    if (d->temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(d->out.get());
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, d->destination.c_str(),
                        AT_SYMLINK_FOLLOW) == 0 ||
               failErrno();
    }
    if (!renameNoReplace(d->temporary, d->destination))
        return failErrno();
    d->temporary.clear();
    return true;
}

bool PendingCopy::status(FileStatus& status) const {
    struct stat st;
    if (!d || ::fstat(d->out.get(), &st) != 0)
        return fail(EBADF);
    status.directory = false;
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.lastWriteTime = fileTimeOf(st);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

namespace {

// Looks through the open files of every process this one may see (all of them for root, its
// own user's otherwise) for a descriptor open for writing on the same device and inode.
bool writerInProc(const struct stat& target) {
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return false;
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (!found) {
        const dirent* process = ::readdir(processes);
        if (!process)
            break;
        if (process->d_name[0] < '1' || process->d_name[0] > '9' || self == process->d_name)
            continue;
        const std::string base = std::string("/proc/") + process->d_name;
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds)
            continue;
        while (const dirent* fd = ::readdir(fds)) {
            if (isDotName(fd->d_name))
                continue;
            struct stat st;
            if (::stat((base + "/fd/" + fd->d_name).c_str(), &st) != 0 ||
                st.st_dev != target.st_dev || st.st_ino != target.st_ino)
                continue;
            // The access mode is the low two bits of "flags:" (octal) in fdinfo.
            FILE* info = std::fopen((base + "/fdinfo/" + fd->d_name).c_str(), "re");
            if (!info)
                continue;
            char line[128];
            while (std::fgets(line, sizeof line, info)) {
                unsigned long flags = 0;
                if (std::sscanf(line, "flags: %lo", &flags) == 1) {
                    found = (flags & O_ACCMODE) != O_RDONLY;
                    break;
                }
            }
            std::fclose(info);
            if (found)
                break;
        }
        ::closedir(fds);
    }
    ::closedir(processes);
    return found;
}

} // namespace

bool isOpenForWritingElsewhere(const Path& path) {
    std::string native;
    if (!toNative(path, native))
        return false;
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A read lease is refused with EAGAIN exactly while someone has the file open for writing,
    // and costs one call. It is only granted to the file's owner (or with CAP_LEASE) and on
    // local file systems; elsewhere the open descriptors under /proc are looked at instead.
    ignoreLeaseBreaks();
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN || errno == EBUSY)
        return true;
    return writerInProc(st);
}

} // namespace ordalix::platform
