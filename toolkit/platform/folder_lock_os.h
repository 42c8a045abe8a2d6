// What each backend does for FolderLock: the system's lock, taken within a bounded wait.
#pragma once

#include <cstdint>

#include "platform.h"

namespace ordalix::platform::folderlock {

// Opens what locks `folder` and tells the folder's identity; false when it cannot.
bool open(const Path& folder, bool followLink, std::intptr_t& handle, std::uint64_t& device,
          std::uint64_t& index);
enum class Attempt { Taken, Busy, Unsupported, Failed };
// Takes the lock, waiting at most `waitMs` (0: not at all) in the system's own queue of
// waiters, which gives it as soon as it is released: a waiter that only looked again now and
// then could lose every turn to a holder that takes it again at once.
Attempt lock(std::intptr_t handle, bool exclusive, int waitMs);
// Closes what open opened; a lock taken through it goes with it.
void close(std::intptr_t handle);

} // namespace ordalix::platform::folderlock
