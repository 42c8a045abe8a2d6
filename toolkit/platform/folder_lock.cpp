// The process's table of folder holds, shared by runs and INI writers on both backends.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "folder_lock_os.h"
#include "platform.h"

namespace ordalix::platform {

namespace {

struct Entry {
    std::intptr_t handle;
    int count;
};

using Identity = std::pair<std::uint64_t, std::uint64_t>;

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<Identity, Entry>& table() {
    static std::map<Identity, Entry> held;
    return held;
}

// How long one wait in the system's queue lasts before the table is looked at again.
constexpr int SliceMs = 100;

// What an attempt comes to; the handle is closed unless the lock was taken through it.
FolderLock::Result settle(folderlock::Attempt attempt, std::intptr_t handle) {
    switch (attempt) {
    case folderlock::Attempt::Taken:
        return FolderLock::Result::Taken;
    case folderlock::Attempt::Unsupported:
        folderlock::close(handle);
        return FolderLock::Result::Unsupported;
    case folderlock::Attempt::Busy:
        folderlock::close(handle);
        return FolderLock::Result::Busy;
    case folderlock::Attempt::Failed:
        break;
    }
    folderlock::close(handle);
    return FolderLock::Result::NoFolder;
}

} // namespace

FolderLock::FolderLock() = default;

FolderLock::~FolderLock() {
    release();
}

FolderLock::Result FolderLock::take(const Path& folder, bool exclusive, int waitMs,
                                    bool followLink) {
    release();
    std::intptr_t handle = 0;
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    if (!folderlock::open(folder, followLink, handle, device, index))
        return Result::NoFolder;
    const Identity id{device, index};
    const auto held = [&](Result result) {
        if (result == Result::Taken) {
            m_device = device;
            m_index = index;
            m_held = true;
        }
        return result;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(tableMutex());
            auto it = table().find(id);
            folderlock::Attempt attempt = folderlock::Attempt::Taken;
            if (it != table().end()) {
                // Held by this process already: the system would refuse it through another
                // handle, or make this very process wait for itself.
                ++it->second.count;
                folderlock::close(handle);
            } else {
                attempt = folderlock::lock(handle, exclusive, 0);
                if (attempt == folderlock::Attempt::Taken)
                    table().emplace(id, Entry{handle, 1});
            }
            if (attempt != folderlock::Attempt::Busy)
                return held(settle(attempt, handle));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            folderlock::close(handle);
            return Result::Busy;
        }
        // Waited for in slices, outside the table, so that a thread of this process that takes
        // the folder meanwhile is seen (and counted on) at the next look.
        const auto attempt = folderlock::lock(handle, exclusive,
                                              static_cast<int>(std::min<long long>(left, SliceMs)));
        if (attempt == folderlock::Attempt::Busy)
            continue;
        if (attempt == folderlock::Attempt::Taken) {
            const std::lock_guard<std::mutex> lock(tableMutex());
            auto it = table().find(id);
            if (it != table().end()) {
                ++it->second.count; // another thread's since: this handle's lock goes with it
                folderlock::close(handle);
            } else {
                table().emplace(id, Entry{handle, 1});
            }
        }
        return held(settle(attempt, handle));
    }
}

void FolderLock::release() {
    if (!m_held)
        return;
    m_held = false;
    const std::lock_guard<std::mutex> lock(tableMutex());
    auto it = table().find(Identity{m_device, m_index});
    if (it != table().end() && --it->second.count == 0) {
        folderlock::close(it->second.handle); // the last holder in this process gives it back
        table().erase(it);
    }
}

} // namespace ordalix::platform
