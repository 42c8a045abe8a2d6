// Where Windows' recycle bin put an item, read from the bin's own index.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace ordalix::platform::win32 {

// An item in the recycle bin: the item itself and the index file that tells where it was.
struct BinEntry {
    std::wstring item;
    std::wstring info;
};

// The bin's index for one item, looked at before the item is recycled, so that the entry the
// recycle adds can be told from the ones already there. Windows keeps the index as "$I" files
// beside the "$R" items of `<volume>\$Recycle.Bin\<user>`; Wine keeps a freedesktop.org trash.
// The caller recycles one item at a time.
class BinWatch {
public:
    explicit BinWatch(const std::wstring& fullPath);
    ~BinWatch();
    BinWatch(const BinWatch&) = delete;
    BinWatch& operator=(const BinWatch&) = delete;
    // False under Wine when its trash has no place to be: Wine would then delete for good.
    bool binExists() const { return m_binExists; }
    // The entry the recycle added for the item; empty when none names it.
    BinEntry added() const;

private:
    std::wstring m_full;
    std::wstring m_index;   // the folder of the index files
    std::wstring m_items;   // the folder of the items
    std::wstring m_pattern; // the index names the item's entry may take
    void* m_hold = nullptr; // an index name held for the recycle's time (see the constructor)
    bool m_wine = false;
    bool m_binExists = false;
    std::vector<std::wstring> m_before;
};

// The newest entry of the bin whose item came from `fullPath`, put there at `since` or later;
// empty when there is none.
BinEntry newestEntry(const std::wstring& fullPath, const FILETIME& since);

// Whether the bin's index file `info` tells that its item came from `original`.
bool binIndexNames(const std::wstring& info, const std::wstring& original);

// Whether this program runs under Wine, whose recycle bin is a freedesktop.org trash.
bool underWine();

} // namespace ordalix::platform::win32
