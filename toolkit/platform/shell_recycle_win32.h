// The shell's own delete to the recycle bin, refused for an item the bin would not keep.
#pragma once

#include <string>

namespace ordalix::platform::win32 {

enum class ShellRecycle {
    Done,        // the item is in the bin
    WouldDelete, // the shell would have destroyed it (too large for the bin, no bin there): it
                 // stays where it is
    Unavailable, // no such shell here (Wine's is a stub): the caller recycles by other means
    Failed,      // the shell could not recycle it; GetLastError tells why
};

// Recycles one item through IFileOperation, which tells for each item, before it goes, whether
// it will be recycled or deleted for good; a delete for good is refused there.
ShellRecycle recycleThroughShell(const std::wstring& fullPath);

} // namespace ordalix::platform::win32
