// Folder changes on Linux: inotify, with an eventfd that a signal handler may write to end a
// wait.
#include "platform.h"
#include "posix_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ordalix::platform {

namespace {

// File systems whose notifications only tell of changes made through this machine's own mount.
bool remoteFileSystem(long type) {
    switch (static_cast<std::uint32_t>(type)) {
    case 0x6969u:     // NFS
    case 0x517Bu:     // SMB
    case 0xFF534D42u: // CIFS
    case 0xFE534D42u: // SMB2
    case 0x65735546u: // FUSE: sshfs, bindfs, rclone...
    case 0x73757245u: // Coda
    case 0x5346414Fu: // AFS
    case 0x01021997u: // 9p
    case 0x00C36400u: // Ceph
        return true;
    default:
        return false;
    }
}

// No IN_MODIFY: every write of a download would wake the watcher, which looks at what it has
// seen again once the settle time is up anyway; a writer's close or a new time tells the rest.
constexpr std::uint32_t kMask = IN_CREATE | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO |
                                IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;
// Read at most this many buffers per wait: a folder that never stops changing still lets its
// watcher sort what has settled.
constexpr int kBuffersPerWait = 16;

} // namespace

struct FolderChanges::Impl {
    posix::Fd notify{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    posix::Fd wakeUp{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    int watch = -1;
    int error = 0;
};

FolderChanges::FolderChanges() : d(std::make_unique<Impl>()) {}

FolderChanges::~FolderChanges() = default;

void FolderChanges::unwatch() {
    if (d->watch >= 0)
        ::inotify_rm_watch(d->notify.get(), d->watch);
    d->watch = -1;
}

FolderChanges::Watch FolderChanges::watch(const Path& folder) {
    unwatch();
    std::string native;
    if (d->notify.get() < 0 || d->wakeUp.get() < 0) {
        d->error = errno;
        return Watch::Failed;
    }
    if (!posix::toNative(folder, native)) {
        d->error = errno;
        return Watch::Failed;
    }
    d->watch = ::inotify_add_watch(d->notify.get(), native.c_str(), kMask);
    if (d->watch < 0) {
        d->error = errno; // ENOSPC: the user's watches are all taken
        return Watch::Failed;
    }
    struct statfs volume {};
    if (::statfs(native.c_str(), &volume) == 0 && remoteFileSystem(volume.f_type))
        return Watch::Remote;
    return Watch::Local;
}

FolderChanges::Events FolderChanges::wait(int timeoutMs) {
    Events events;
    pollfd fds[2] = {{d->notify.get(), POLLIN, 0}, {d->wakeUp.get(), POLLIN, 0}};
    // A signal ends the wait with EINTR, as a wake() does: the caller looks at its flags.
    if (::poll(fds, 2, timeoutMs) <= 0)
        return events;
    std::uint64_t count = 0;
    while (::read(d->wakeUp.get(), &count, sizeof count) > 0) {
    }
    std::set<Path> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (int read = 0; read < kBuffersPerWait; ++read) {
        const ssize_t size = ::read(d->notify.get(), buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (const char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                events.overflow = true;
                continue;
            }
            if (event->wd != d->watch)
                continue; // a folder watched before
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                events.folderGone = true;
                continue;
            }
            if ((event->mask & IN_ISDIR) || event->len == 0)
                continue;
            const char* name = event->name;
            names.insert(posix::fromNative(name, std::char_traits<char>::length(name)));
        }
    }
    events.names.assign(names.begin(), names.end());
    return events;
}

void FolderChanges::wake() {
    const std::uint64_t one = 1;
    // Only write(2): this runs in signal handlers.
    [[maybe_unused]] const ssize_t written = ::write(d->wakeUp.get(), &one, sizeof one);
}

void FolderChanges::acceptStopRequests(const Path&) {}

bool FolderChanges::stopRequested() const {
    return false;
}

bool requestStop(const Path&) {
    return false;
}

int FolderChanges::error() const {
    return d->error;
}

} // namespace ordalix::platform
