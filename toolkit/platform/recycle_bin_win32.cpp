// Where Windows' recycle bin put an item: its index files, read before and after the recycle.
#include "recycle_bin_win32.h"
#include "trash_info.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <windows.h>

#include <sddl.h>

namespace ordalix::platform::win32 {

namespace {

using WineDosName = WCHAR*(CDECL*)(const char*);
using WineUnixName = char*(CDECL*)(const WCHAR*);

// One of Wine's own calls, absent on Windows.
void* kernelCall(const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name));
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    return out;
}

// Wine's name for a Unix path (Z:\… where drive Z: leads there); empty when it has none.
std::wstring wineDosName(const std::string& unixPath) {
    const auto call = reinterpret_cast<WineDosName>(kernelCall("wine_get_dos_file_name"));
    if (!call)
        return {};
    WCHAR* name = call(unixPath.c_str());
    if (!name)
        return {};
    std::wstring out = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

// The Unix path Wine gives a Windows one, as its trash writes it; the last names may not exist.
std::string wineUnixName(const std::wstring& path) {
    const auto call = reinterpret_cast<WineUnixName>(kernelCall("wine_get_unix_file_name"));
    if (!call)
        return {};
    if (char* name = call(path.c_str())) {
        std::string out = name;
        ::HeapFree(::GetProcessHeap(), 0, name);
        return out;
    }
    const std::size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut + 1 >= path.size() || cut < 3)
        return {};
    const std::string parent = wineUnixName(path.substr(0, cut));
    return parent.empty() ? parent : parent + '/' + utf8(path.substr(cut + 1));
}

// The folder of Wine's trash, found as Wine finds it: below $XDG_DATA_HOME when that is a Unix
// path, else below the home folder's .local/share. Wine settles it once per process, at its
// first recycle: so is it here.
std::wstring wineTrash() {
    static const std::wstring trash = [] {
        for (const wchar_t* variable : {L"WINE_HOST_XDG_DATA_HOME", L"XDG_DATA_HOME"}) {
            const wchar_t* data = ::_wgetenv(variable);
            if (data && data[0] == L'/') {
                const std::wstring dos = wineDosName(utf8(data));
                return dos.empty() ? dos : dos + L"\\Trash";
            }
        }
        const wchar_t* home = ::_wgetenv(L"WINEHOMEDIR"); // \??\Z:\home\…
        if (!home)
            return std::wstring();
        std::wstring folder = home;
        if (folder.rfind(L"\\??\\", 0) == 0)
            folder[1] = L'\\';
        return folder + L"\\.local\\share\\Trash";
    }();
    return trash;
}

// The user's folder in the bin of a volume: <volume>\$Recycle.Bin\<the user's SID>.
std::wstring windowsBin(const std::wstring& path) {
    std::vector<wchar_t> root(path.size() + MAX_PATH);
    if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return {};
    static const std::wstring sid = [] {
        std::wstring text;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return text;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> user(size);
        wchar_t* string = nullptr;
        if (size && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
            ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid,
                                     &string)) {
            text = string;
            ::LocalFree(string);
        }
        ::CloseHandle(token);
        return text;
    }();
    if (sid.empty())
        return {};
    std::wstring folder = root.data();
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder + L"$Recycle.Bin\\" + sid;
}

std::wstring leafOf(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::string readFile(const std::wstring& path, std::size_t limit) {
    std::string bytes;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char piece[4096];
    DWORD read = 0;
    while (bytes.size() < limit && ::ReadFile(file, piece, sizeof piece, &read, nullptr) && read)
        bytes.append(piece, read);
    ::CloseHandle(file);
    return bytes;
}

// The original path a "$I" index file holds (version 1: a fixed MAX_PATH field; 2: counted).
std::wstring indexPath(const std::string& index) {
    if (index.size() < 24)
        return {};
    std::int64_t version = 0;
    std::memcpy(&version, index.data(), sizeof version);
    std::size_t begin = 24;
    std::size_t units = MAX_PATH;
    if (version == 2) {
        if (index.size() < 28)
            return {};
        std::uint32_t count = 0;
        std::memcpy(&count, index.data() + 24, sizeof count);
        begin = 28;
        units = count;
    } else if (version != 1) {
        return {};
    }
    units = std::min(units, (index.size() - begin) / 2);
    std::wstring path(units, L'\0');
    std::memcpy(path.data(), index.data() + begin, units * 2);
    path.resize(std::wcslen(path.c_str()));
    return path;
}

// A path without the \\?\ prefix, as the bin's index writes it.
std::wstring plain(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\" + path.substr(7);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

// The path with its folders' long names: the bin's index keeps those, where a path may have
// come with short ones (C:\Users\RUNNER~1\...). The item itself may be gone by now.
std::wstring longPath(const std::wstring& path) {
    const std::size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos)
        return path;
    const std::wstring folder = path.substr(0, cut);
    const DWORD size = ::GetLongPathNameW(folder.c_str(), nullptr, 0);
    if (size == 0)
        return path;
    std::wstring longFolder(size, L'\0');
    const DWORD written = ::GetLongPathNameW(folder.c_str(), longFolder.data(), size);
    if (written == 0 || written >= size)
        return path;
    longFolder.resize(written);
    return longFolder + path.substr(cut);
}

bool sameWindowsPath(const std::wstring& a, const std::wstring& b) {
    const std::wstring x = plain(a);
    const std::wstring y = plain(longPath(b));
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                  static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

// Where the entries of an item's bin are, and the names its entry may take.
struct BinPlaces {
    std::wstring index;   // the folder of the index files
    std::wstring items;   // the folder of the items
    std::wstring pattern; // the index names the item's entry may take
};

BinPlaces placesOf(const std::wstring& fullPath, bool wine) {
    BinPlaces places;
    const std::wstring leaf = leafOf(fullPath);
    if (wine) {
        const std::wstring trash = wineTrash();
        if (trash.empty())
            return places;
        places.index = trash + L"\\info";
        places.items = trash + L"\\files";
        places.pattern = leaf + L"*.trashinfo";
    } else {
        places.index = places.items = windowsBin(fullPath);
        // Every index file: whether a folder's takes the part after a dot is not known.
        places.pattern = L"$I*";
    }
    return places;
}

std::vector<std::wstring> indexNamesIn(const BinPlaces& places) {
    std::vector<std::wstring> names;
    if (places.index.empty())
        return names;
    WIN32_FIND_DATAW entry;
    const HANDLE search =
        ::FindFirstFileExW((places.index + L"\\" + places.pattern).c_str(), FindExInfoBasic, &entry,
                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The entry of an index name: Wine's item bears the same name, Windows' "$R" for "$I".
BinEntry entryNamed(const BinPlaces& places, const std::wstring& name, bool wine) {
    BinEntry entry;
    entry.info = places.index + L"\\" + name;
    constexpr std::size_t Suffix = 10; // ".trashinfo"
    entry.item = wine ? places.items + L"\\" + name.substr(0, name.size() - Suffix)
                      : places.items + L"\\$R" + name.substr(2);
    return entry;
}

} // namespace

bool underWine() {
    static const bool wine =
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

BinWatch::BinWatch(const std::wstring& fullPath) : m_full(fullPath), m_wine(underWine()) {
    const BinPlaces places = placesOf(fullPath, m_wine);
    m_index = places.index;
    m_items = places.items;
    m_pattern = places.pattern;
    if (m_wine && !m_index.empty()) {
        // Wine makes the trash's folders itself but not the one they go in; without them it
        // would delete for good, or ask whether to. They are made here, where they can be.
        const std::wstring trash = m_index.substr(0, m_index.find_last_of(L'\\'));
        if (isFolder(trash.substr(0, trash.find_last_of(L'\\')))) {
            for (const std::wstring& folder : {trash, m_index, m_items})
                ::CreateDirectoryW(folder.c_str(), nullptr);
        }
        m_binExists = isFolder(m_index) && isFolder(m_items);
        // Wine names the entry after the item, trying other names only when the index file's
        // name is taken: an item left in the trash without its index file would make it fail,
        // and then delete for good or ask. The index name is held meanwhile (gone once closed).
        const std::wstring leaf = leafOf(fullPath);
        if (m_binExists && exists(m_items + L"\\" + leaf)) {
            const HANDLE hold = ::CreateFileW((m_index + L"\\" + leaf + L".trashinfo").c_str(),
                                              GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (hold != INVALID_HANDLE_VALUE)
                m_hold = hold;
        }
    } else {
        m_binExists = !m_index.empty(); // Windows makes the user's folder at its first recycle
    }
    if (m_binExists)
        m_before = indexNamesIn(places);
}

BinWatch::~BinWatch() {
    if (m_hold)
        ::CloseHandle(static_cast<HANDLE>(m_hold));
}

BinEntry BinWatch::added() const {
    if (!m_binExists)
        return {};
    const BinPlaces places{m_index, m_items, m_pattern};
    for (const std::wstring& name : indexNamesIn(places)) {
        if (std::binary_search(m_before.begin(), m_before.end(), name))
            continue;
        const BinEntry entry = entryNamed(places, name, m_wine);
        if (exists(entry.item) && binIndexNames(entry.info, m_full))
            return entry;
    }
    return {};
}

BinEntry newestEntry(const std::wstring& fullPath, const FILETIME& since) {
    const bool wine = underWine();
    const BinPlaces places = placesOf(fullPath, wine);
    BinEntry newest;
    FILETIME newestTime = since;
    for (const std::wstring& name : indexNamesIn(places)) {
        const BinEntry entry = entryNamed(places, name, wine);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExW(entry.info.c_str(), GetFileExInfoStandard, &data) ||
            ::CompareFileTime(&data.ftLastWriteTime, &newestTime) < 0 || !exists(entry.item) ||
            !binIndexNames(entry.info, fullPath))
            continue;
        newest = entry;
        newestTime = data.ftLastWriteTime;
    }
    return newest;
}

bool binIndexNames(const std::wstring& info, const std::wstring& original) {
    if (underWine()) {
        const std::string path = trashInfoPath(readFile(info, 64 * 1024));
        return !path.empty() && path == wineUnixName(original);
    }
    const std::wstring path = indexPath(readFile(info, 64 * 1024));
    return !path.empty() && sameWindowsPath(path, original);
}

} // namespace ordalix::platform::win32
