// The folder locks on the system's side (flock, within a bounded wait) and AppendFile.
#include "folder_lock_os.h"
#include "platform.h"
#include "posix_internal.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace ordalix::platform {

namespace {

using detail::fail;
using detail::failErrno;
using detail::toNative;

} // namespace

namespace folderlock {

bool open(const Path& folder, bool followLink, std::intptr_t& handle, std::uint64_t& device,
          std::uint64_t& index) {
    std::string native;
    if (!toNative(folder, native))
        return false;
    const int fd =
        ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return failErrno();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    handle = fd;
    device = static_cast<std::uint64_t>(st.st_dev);
    index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

namespace {

// Ends a blocking flock when its time is up: the signal does nothing but interrupt the call.
const int WaitEndSignal = SIGRTMIN + 3;

void installWaitEndHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the call must return
        ::sigaction(WaitEndSignal, &action, nullptr);
    });
}

Attempt lockResult(int result) {
    if (result == 0)
        return Attempt::Taken;
    const int error = errno;
    fail(error);
    if (error == EWOULDBLOCK || error == EINTR)
        return Attempt::Busy;
    // Some network and user-space file systems offer no flock at all.
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS ? Attempt::Unsupported
                                                                     : Attempt::Failed;
}

} // namespace

Attempt lock(std::intptr_t handle, bool exclusive, int waitMs) {
    const int fd = static_cast<int>(handle);
    const int mode = exclusive ? LOCK_EX : LOCK_SH;
    int result;
    do
        result = ::flock(fd, mode | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0 || errno != EWOULDBLOCK || waitMs <= 0)
        return lockResult(result);
    // A timer aimed at this thread interrupts the wait; it fires again every few milliseconds,
    // in case its first signal came before the call began to wait.
    installWaitEndHandler();
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WaitEndSignal;
    event._sigev_un._tid = static_cast<pid_t>(::gettid());
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return lockResult(-1); // EWOULDBLOCK still: busy, the caller looks again later
    struct itimerspec when {};
    when.it_value.tv_sec = waitMs / 1000;
    when.it_value.tv_nsec = static_cast<long>(waitMs % 1000) * 1000000L;
    when.it_interval.tv_nsec = 5 * 1000000L;
    ::timer_settime(timer, 0, &when, nullptr);
    result = ::flock(fd, mode);
    const int error = errno;
    ::timer_delete(timer);
    errno = error;
    return lockResult(result);
}

void close(std::intptr_t handle) {
    ::close(static_cast<int>(handle)); // closing the descriptor gives the lock back
}

} // namespace folderlock

AppendFile::AppendFile() : m_handle(-1) {}

AppendFile::~AppendFile() {
    close();
}

AppendFile::AppendFile(AppendFile&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

bool AppendFile::open(const Path& path, bool createNew) {
    close();
    std::string native;
    if (!toNative(path, native))
        return false;
    const int fd = ::open(
        native.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (createNew ? O_CREAT | O_EXCL : 0), 0600);
    if (fd < 0)
        return failErrno();
    m_handle = fd;
    return true;
}

bool AppendFile::isOpen() const {
    return m_handle >= 0;
}

bool AppendFile::append(const char* data, std::size_t size) {
    if (m_handle < 0)
        return fail(EBADF);
    const int fd = static_cast<int>(m_handle);
    // One write: with O_APPEND the bytes land whole, after whatever is there.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // One writer at a time: what this call wrote is the end of the file. Asked only
            // now, so that a write that works costs no more than itself.
            const off_t end = done > 0 ? ::lseek(fd, 0, SEEK_END) : -1;
            if (end >= static_cast<off_t>(done) &&
                ::ftruncate(fd, end - static_cast<off_t>(done)) != 0) {
                // Nothing more to try: a reader takes the file as damaged.
            }
            return fail(error);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AppendFile::sync() {
    return m_handle >= 0 && (::fdatasync(static_cast<int>(m_handle)) == 0 || failErrno());
}

void AppendFile::close() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

bool AppendFile::isFileAt(const Path& path) const {
    std::string native;
    struct stat mine;
    struct stat named;
    return m_handle >= 0 && toNative(path, native) &&
           ::fstat(static_cast<int>(m_handle), &mine) == 0 &&
           ::lstat(native.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

} // namespace ordalix::platform
