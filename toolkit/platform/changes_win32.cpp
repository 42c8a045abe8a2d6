// Folder changes on Windows: ReadDirectoryChangesW on an overlapped handle, and an event that a
// console handler may set to end a wait.
#include "platform.h"

#include <set>

#include <windows.h>

namespace ordalix::platform {

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES;

} // namespace

struct FolderChanges::Impl {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE wakeUp = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = nullptr; // named, set by another process
    bool stopped = false;
    OVERLAPPED overlapped{};
    bool pending = false;
    bool gone = false;
    int error = 0;
    // DWORD-aligned, as the call asks; 64 KiB at most over a network.
    alignas(DWORD) char buffer[64 * 1024];

    bool read() {
        ::ResetEvent(done);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = done;
        pending = ::ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, kFilter, nullptr,
                                          &overlapped, nullptr) != 0;
        if (!pending)
            error = static_cast<int>(::GetLastError());
        return pending;
    }

    void close() {
        if (folder == INVALID_HANDLE_VALUE)
            return;
        if (pending) {
            ::CancelIoEx(folder, &overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
            pending = false;
        }
        ::CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
    }

    ~Impl() {
        close();
        ::CloseHandle(done);
        ::CloseHandle(wakeUp);
        if (stop)
            ::CloseHandle(stop);
    }

    // What a wait ended on: the changes, a wake(), or another process's stop request.
    DWORD waitFor(HANDLE first, int timeoutMs) {
        HANDLE handles[3];
        DWORD count = 0;
        if (first)
            handles[count++] = first;
        handles[count++] = wakeUp;
        if (stop)
            handles[count++] = stop;
        const DWORD which = ::WaitForMultipleObjects(count, handles, FALSE,
                                                     timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
        if (which < WAIT_OBJECT_0 + count && handles[which - WAIT_OBJECT_0] == stop && stop)
            stopped = true;
        return first && which == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
};

FolderChanges::FolderChanges() : d(std::make_unique<Impl>()) {}

FolderChanges::~FolderChanges() = default;

void FolderChanges::unwatch() {
    d->close();
}

FolderChanges::Watch FolderChanges::watch(const Path& folder) {
    d->close();
    d->gone = false;
    if (!d->done || !d->wakeUp) {
        d->error = static_cast<int>(::GetLastError());
        return Watch::Failed;
    }
    const std::wstring native(folder.begin(), folder.end());
    // Shared for deletion: the watch must not keep the user from removing or renaming it.
    d->folder = ::CreateFileW(
        native.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (d->folder == INVALID_HANDLE_VALUE) {
        d->error = static_cast<int>(::GetLastError());
        return Watch::Failed;
    }
    if (!d->read()) {
        d->close();
        return Watch::Failed;
    }
    // The drive's root, "C:\" or "\\server\share\", tells whether it is a share.
    wchar_t root[MAX_PATH] = {};
    if (::GetVolumePathNameW(native.c_str(), root, MAX_PATH) &&
        ::GetDriveTypeW(root) == DRIVE_REMOTE)
        return Watch::Remote;
    return Watch::Local;
}

FolderChanges::Events FolderChanges::wait(int timeoutMs) {
    Events events;
    if (d->folder == INVALID_HANDLE_VALUE || !d->pending) {
        // Nothing to wait for but a wake() or a stop request.
        d->waitFor(nullptr, timeoutMs);
        events.folderGone = d->gone;
        return events;
    }
    if (d->waitFor(d->done, timeoutMs) != WAIT_OBJECT_0)
        return events;
    DWORD size = 0;
    d->pending = false;
    if (!::GetOverlappedResult(d->folder, &d->overlapped, &size, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOTIFY_ENUM_DIR) {
            events.overflow = true;
        } else {
            // The folder removed, or its volume gone.
            d->gone = true;
            events.folderGone = true;
            d->close();
            return events;
        }
    } else if (size == 0) {
        events.overflow = true; // the buffer could not hold them all
    }
    std::set<Path> names;
    for (const char* at = d->buffer; size > 0;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
        const auto* name = reinterpret_cast<const char16_t*>(info->FileName);
        names.insert(Path(name, name + info->FileNameLength / sizeof(WCHAR)));
        if (info->NextEntryOffset == 0)
            break;
        at += info->NextEntryOffset;
    }
    events.names.assign(names.begin(), names.end());
    if (!d->read()) {
        // The folder itself went away between two reads.
        d->gone = true;
        events.folderGone = true;
        d->close();
    }
    return events;
}

void FolderChanges::wake() {
    ::SetEvent(d->wakeUp);
}

void FolderChanges::acceptStopRequests(const Path& name) {
    const std::wstring wide(name.begin(), name.end());
    if (!d->stop)
        d->stop = ::CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
}

bool FolderChanges::stopRequested() const {
    // Looked at between two files of a run too, not only by a wait.
    return d->stopped || (d->stop && ::WaitForSingleObject(d->stop, 0) == WAIT_OBJECT_0);
}

bool requestStop(const Path& name) {
    const std::wstring wide(name.begin(), name.end());
    const HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, wide.c_str());
    if (!event)
        return false;
    const bool set = ::SetEvent(event) != 0;
    ::CloseHandle(event);
    return set;
}

int FolderChanges::error() const {
    return d->error;
}

} // namespace ordalix::platform
