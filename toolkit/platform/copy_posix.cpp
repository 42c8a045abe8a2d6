// A file's contents copied into another: a clone, copy_file_range, or reads and writes.
#include "copy_posix.h"

#include "posix_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ordalix::platform::posix {

namespace {

// The pieces of a copy, one after the other; `afterPiece` learns how many bytes are done and
// its false ends the copy (ECANCELED).
bool copyPieces(int in, int out, const std::function<bool(std::uint64_t)>& afterPiece) {
    std::uint64_t done = 0;
    // Pieces grow while they are quick and shrink when slow, so that one lasts about 20 ms
    // whatever the disk: a USB stick gets small ones, the page cache large ones.
    std::size_t piece = std::size_t(1) << 20;
    const auto nextPiece = [&](std::chrono::steady_clock::duration took) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        if (ms < 10 && piece < (std::size_t(16) << 20))
            piece *= 2;
        else if (ms > 40 && piece > (std::size_t(1) << 18))
            piece /= 2;
    };
    const auto told = [&](std::size_t n) {
        done += n;
        if (!afterPiece(done)) {
            errno = ECANCELED;
            return false;
        }
        return true;
    };
    bool rangeWorks = true;
    for (bool first = true;; first = false) {
        const auto start = std::chrono::steady_clock::now();
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, piece, 0);
        if (n == 0)
            return true;
        if (n > 0) {
            nextPiece(std::chrono::steady_clock::now() - start);
            if (!told(static_cast<std::size_t>(n)))
                return false;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EPERM)) {
            rangeWorks = false;
            break;
        }
        return false;
    }
    if (rangeWorks)
        return true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n)) ||
            !told(static_cast<std::size_t>(n)))
            return false;
    }
}

// The pieces on a thread of their own: a kernel call that a slow disk holds back for a while
// does not hold up the caller, which tells `progress` meanwhile. False with `started` false
// when no thread can be had.
bool copyBeside(int in, int out, std::uint64_t total, const CopyProgress& progress, bool& started) {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool copied = false;
    int error = 0;
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> cancelled{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            bool ok = false;
            int why = ENOMEM; // a buffer that could not be had
            try {
                ok = copyPieces(in, out, [&](std::uint64_t n) {
                    done.store(n, std::memory_order_relaxed);
                    return !cancelled.load(std::memory_order_relaxed);
                });
                why = errno;
            } catch (const std::bad_alloc&) {
            }
            const std::lock_guard<std::mutex> lock(mutex);
            copied = ok;
            error = why;
            finished = true;
            ended.notify_all();
        });
    } catch (const std::system_error&) {
        started = false;
        return false;
    }
    started = true;
    std::exception_ptr thrown; // from `progress`: passed on once the thread has ended
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return finished; })) {
        // Told on after a stop too, its answer no longer heard: the window stays alive while
        // the piece under way ends.
        if (thrown)
            continue;
        lock.unlock();
        const std::uint64_t now = done.load(std::memory_order_relaxed);
        try {
            if (now < total && !progress(now, total))
                cancelled.store(true, std::memory_order_relaxed);
        } catch (...) {
            thrown = std::current_exception();
            cancelled.store(true, std::memory_order_relaxed);
        }
        lock.lock();
    }
    lock.unlock();
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
    // Stopped: even a copy that got to its end meanwhile is not the caller's any more.
    if (cancelled.load()) {
        errno = ECANCELED;
        return false;
    }
    errno = error;
    return copied;
}

} // namespace

bool copyContents(int in, dev_t inDevice, int out, const CopyProgress& progress) {
    // A file system that cannot share blocks says so once (a clone only works within one file
    // system): a run of thousands of copies on it does not ask again for each file.
    static std::atomic<dev_t> noClones{0};
    if (inDevice != noClones.load(std::memory_order_relaxed)) {
        if (::ioctl(out, FICLONE, in) == 0)
            return true;
        if (errno == EOPNOTSUPP || errno == ENOTTY)
            noClones.store(inDevice, std::memory_order_relaxed);
    }
    struct stat st;
    const std::uint64_t total = ::fstat(in, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A small file is copied in a few milliseconds: no thread for it.
    constexpr std::uint64_t Large = std::uint64_t(4) << 20;
    if (!progress || total < Large)
        return copyPieces(in, out, [](std::uint64_t) { return true; });
    bool started = false;
    const bool copied = copyBeside(in, out, total, progress, started);
    if (started)
        return copied;
    // No thread to be had (a process limit): the pieces here, told after each.
    return copyPieces(in, out,
                      [&](std::uint64_t done) { return done >= total || progress(done, total); });
}

} // namespace ordalix::platform::posix
