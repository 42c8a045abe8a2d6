// Windows backend of the platform layer: every call on the wide-character Windows API.
#include "platform.h"
#include "win32_internal.h"

#include "error_text_win32.h"
#include "recycle_bin_win32.h"
#include "shell_recycle_win32.h"

#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

namespace ordalix::platform {

namespace {

using detail::fail;
using detail::failLast;
using detail::Handle;
using detail::openEntry;
using detail::queryInformation;
using detail::ShareAll;
using detail::t_lastError;
using detail::toWide;

thread_local std::wstring t_lastErrorText; // our own refusals; the system's text otherwise

Path fromWide(const wchar_t* text, size_t size) {
    return Path(text, text + size);
}

Path fromWide(const std::wstring& text) {
    return fromWide(text.data(), text.size());
}

// FILETIME counts 100 ns since 1601-01-01 UTC.
FileTime fileTimeOf(const FILETIME& ft) {
    constexpr std::int64_t UnixEpoch = 116444736000000000LL;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                  ft.dwLowDateTime) -
        UnixEpoch;
    std::int64_t seconds = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    if (rest < 0)
        --seconds, rest += 10000000;
    return FileTime{seconds, static_cast<std::uint32_t>(rest * 100)};
}

// A handle for reading what a file or folder is; links are followed.
HANDLE openForQuery(const std::wstring& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

namespace detail {

constinit thread_local DWORD t_lastError = 0;

bool fail(DWORD error, std::wstring text) {
    t_lastError = error;
    t_lastErrorText = std::move(text);
    ::SetLastError(error);
    return false;
}

bool failLast() {
    return fail(::GetLastError());
}

// Path is UTF-16 like the API's wide strings: the units pass as they are, lone surrogates
// included (NTFS names may hold them). Empty paths and NULs name nothing.
bool toWide(const Path& path, std::wstring& out) {
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    if (path.find(u'\0') != Path::npos)
        return fail(ERROR_INVALID_NAME);
    out.assign(path.begin(), path.end());
    return true;
}

bool queryInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle h(openForQuery(path));
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info))
        return failLast();
    return true;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// A handle on the entry itself: a link or junction is not followed.
HANDLE openEntry(const std::wstring& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace detail

namespace {

std::wstring quoted(const std::wstring& path) {
    return L"\u00AB " + path + L" \u00BB";
}

// Only a fixed drive has a recycle bin: on a removable, network or RAM drive the shell
// deletes for good, even when asked to allow an undo, and that is never what we want.
bool volumeHasRecycleBin(const std::wstring& path) {
    std::vector<wchar_t> root(path.size() + MAX_PATH);
    if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return false;
    return ::GetDriveTypeW(root.data()) == DRIVE_FIXED;
}

// SHFileOperationW wants a list of names ending with two NULs.
std::wstring nameList(const std::wstring& path) {
    std::wstring list = path;
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

std::wstring fullPath(const std::wstring& path) {
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(written < size ? written : 0);
    return full.empty() ? path : full;
}

// The recycle bin of the item's own volume, through the shell; the item stays where it was
// when the bin cannot take it. `note`, when given, is told before the recycle with an empty
// entry, then once more with the entry the bin made (see moveToTrash); `added` learns it.
bool recycle(const std::wstring& path, win32::BinEntry* added = nullptr,
             const std::function<bool(const win32::BinEntry&)>& note = {}) {
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return failLast();
    const std::wstring full = fullPath(path);
    if (!volumeHasRecycleBin(full))
        return fail(ERROR_NOT_SUPPORTED, L"Le volume de " + quoted(full) +
                                             L" n'a pas de corbeille : l'\u00E9l\u00E9ment "
                                             L"reste \u00E0 sa place.");
    // One recycle at a time, so that the entry the bin gains is this item's.
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> lock(oneAtATime);
    const win32::BinWatch watch(full);
    if (!watch.binExists())
        return fail(ERROR_PATH_NOT_FOUND,
                    L"La corbeille est introuvable : " + quoted(full) + L" reste \u00E0 sa place.");
    const std::wstring notNoted =
        L"L'\u00E9tape n'a pas pu \u00EAtre not\u00E9e dans le journal d'annulation ; " +
        quoted(full) + L" reste \u00E0 sa place";
    if (note && !note(win32::BinEntry{}))
        return fail(ERROR_WRITE_FAULT, notNoted);
    win32::ShellRecycle shell = win32::recycleThroughShell(full);
    if (shell == win32::ShellRecycle::Done &&
        ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES)
        shell = win32::ShellRecycle::Unavailable; // a shell that said yes and did nothing
    switch (shell) {
    case win32::ShellRecycle::Done:
        break;
    case win32::ShellRecycle::WouldDelete:
        return fail(ERROR_NOT_SUPPORTED,
                    L"La corbeille ne peut pas garder " + quoted(full) +
                        L" (trop grand pour elle, ou volume sans corbeille) : Windows l'aurait "
                        L"supprim\u00E9 d\u00E9finitivement. Il reste \u00E0 sa place.");
    case win32::ShellRecycle::Failed:
        return failLast();
    case win32::ShellRecycle::Unavailable: {
        // Wine's shell has no per-item word: the older call, which asks rather than deleting
        // for good should the bin not take the item after all.
        const std::wstring from = nameList(full);
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags =
            FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
        const int result = ::SHFileOperationW(&operation);
        if (result != 0 || operation.fAnyOperationsAborted)
            return fail(result != 0 ? static_cast<DWORD>(result) : ERROR_CANCELLED);
        break;
    }
    }
    if (::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES)
        return fail(ERROR_CANCELLED); // still there: nothing was recycled
    if (!added && !note)
        return true;
    const win32::BinEntry entry = watch.added();
    if (added)
        *added = entry;
    if (!note || entry.item.empty() || note(entry))
        return true;
    // Where it went could not be noted: back in its place, the bin as it was.
    if (::MoveFileExW(entry.item.c_str(), full.c_str(), 0)) {
        ::DeleteFileW(entry.info.c_str());
        return fail(ERROR_WRITE_FAULT, notNoted);
    }
    return fail(ERROR_WRITE_FAULT,
                L"L'\u00E9tape n'a pas pu \u00EAtre not\u00E9e dans le journal d'annulation ; " +
                    quoted(full) + L" est dans la corbeille : " + quoted(entry.item));
}

// Moves a file or folder to a name that does not exist yet; never merges, never replaces.
int shellMove(const std::wstring& from, const std::wstring& to) {
    if (::GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES)
        return failLast(), static_cast<int>(t_lastError);
    if (::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
        return fail(ERROR_ALREADY_EXISTS), ERROR_ALREADY_EXISTS;
    // On one volume a rename, which fails rather than merge when the name is taken meanwhile.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0))
        return 0;
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE)
        return failLast(), static_cast<int>(t_lastError);
    // Another volume: the shell copies the tree and removes the source once copied.
    const std::wstring source = nameList(fullPath(from));
    const std::wstring target = nameList(fullPath(to));
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_MOVE;
    operation.pFrom = source.c_str();
    operation.pTo = target.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
    const int result = ::SHFileOperationW(&operation);
    if (result != 0)
        return fail(static_cast<DWORD>(result)), result;
    if (operation.fAnyOperationsAborted)
        return fail(ERROR_CANCELLED), ERROR_CANCELLED;
    return 0;
}

} // namespace

struct FindHandle::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;

    ~Impl() {
        if (find != INVALID_HANDLE_VALUE)
            ::FindClose(find);
    }

    static void fill(const WIN32_FIND_DATAW& entry, FindData& data) {
        data.name = fromWide(entry.cFileName, ::wcsnlen(entry.cFileName, MAX_PATH));
        data.attributes = entry.dwFileAttributes;
        data.lastWriteTime = fileTimeOf(entry.ftLastWriteTime);
    }
};

FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;

bool FindHandle::findFirst(const Path& pattern, FindData& data, bool withTimes) {
    (void)withTimes; // the times come with every entry here
    close();
    std::wstring wide;
    if (!toWide(pattern, wide))
        return false;
    auto impl = std::make_unique<Impl>();
    WIN32_FIND_DATAW entry{};
    // The basic level leaves out the short 8.3 names, which nothing here uses.
    impl->find = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                    nullptr, 0);
    if (impl->find == INVALID_HANDLE_VALUE)
        return failLast();
    Impl::fill(entry, data);
    d = std::move(impl);
    return true;
}

bool FindHandle::findNext(FindData& data) {
    if (!d)
        return fail(ERROR_INVALID_HANDLE);
    WIN32_FIND_DATAW entry{};
    if (!::FindNextFileW(d->find, &entry))
        return failLast();
    Impl::fill(entry, data);
    return true;
}

void FindHandle::close() {
    d.reset();
}

std::uint32_t getFileAttributes(const Path& path) {
    std::wstring wide;
    if (!toWide(path, wide))
        return InvalidFileAttributes;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        failLast();
        return InvalidFileAttributes;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return attributes;
    // A link: what it leads to, as the POSIX backend's stat() gives.
    BY_HANDLE_FILE_INFORMATION info;
    if (!queryInformation(wide, info))
        return InvalidFileAttributes;
    return info.dwFileAttributes;
}

bool getLastWriteTime(const Path& path, FileTime& time) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!queryInformation(wide, info))
        return false;
    time = fileTimeOf(info.ftLastWriteTime);
    return true;
}

namespace {

FileStatus statusOf(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStatus status;
    status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.lastWriteTime = fileTimeOf(info.ftLastWriteTime);
    status.device = info.dwVolumeSerialNumber;
    status.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return status;
}

} // namespace

bool getFileStatus(const Path& path, FileStatus& status) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!queryInformation(wide, info))
        return false;
    status = statusOf(info);
    return true;
}

namespace {

FILETIME fileTimeFrom(const FileTime& time) {
    constexpr std::int64_t UnixEpoch = 116444736000000000LL;
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.secondsSinceEpoch * 10000000 +
                                                           time.nanoseconds / 100 + UnixEpoch);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

bool getLinkStatus(const Path& path, FileStatus& status) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    Handle h(openEntry(wide, FILE_READ_ATTRIBUTES));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info))
        return failLast();
    status = statusOf(info);
    status.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return true;
}

bool setLastWriteTime(const Path& path, const FileTime& time) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    Handle h(openEntry(wide, FILE_WRITE_ATTRIBUTES));
    const FILETIME written = fileTimeFrom(time);
    return (h.valid() && ::SetFileTime(h.get(), nullptr, nullptr, &written)) || failLast();
}

bool moveFile(const Path& from, const Path& to, std::uint32_t flags) {
    std::wstring source;
    std::wstring destination;
    if (!toWide(from, source) || !toWide(to, destination))
        return false;
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failLast();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(ERROR_ACCESS_DENIED); // files only
    const DWORD target = ::GetFileAttributesW(destination.c_str());
    if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);
    const DWORD how = (flags & MoveFileReplaceExisting) ? MOVEFILE_REPLACE_EXISTING : 0;
    return ::MoveFileExW(source.c_str(), destination.c_str(), how) || failLast();
}

bool renameNoReplace(const Path& from, const Path& to) {
    std::wstring source;
    std::wstring destination;
    if (!toWide(from, source) || !toWide(to, destination))
        return false;
    return ::MoveFileExW(source.c_str(), destination.c_str(), 0) || failLast();
}

int shellFileOperation(const ShellFileOperation& operation) {
    std::wstring source;
    if (!toWide(operation.from, source))
        return static_cast<int>(t_lastError);
    if (operation.function == FoMove) {
        std::wstring destination;
        if (!toWide(operation.to, destination))
            return static_cast<int>(t_lastError);
        return shellMove(source, destination);
    }
    if (operation.function == FoDelete) {
        if (!(operation.flags & FofAllowUndo))
            return fail(ERROR_ACCESS_DENIED, L"La suppression d\u00E9finitive n'est pas "
                                             L"propos\u00E9e."),
                   ERROR_ACCESS_DENIED;
        return recycle(source) ? 0 : static_cast<int>(t_lastError);
    }
    return fail(ERROR_INVALID_PARAMETER), ERROR_INVALID_PARAMETER;
}

// The bin keeps its own names: where the item went is read from its index once it is there,
// so `beforeMove` is told twice, first with nothing known (see platform.h).
bool moveToTrash(const Path& path, TrashedItem* where,
                 const std::function<bool(const TrashedItem&)>& beforeMove) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    const auto placeOf = [](const win32::BinEntry& entry) {
        return TrashedItem{fromWide(entry.item), fromWide(entry.info)};
    };
    win32::BinEntry entry;
    std::function<bool(const win32::BinEntry&)> note;
    if (beforeMove)
        note = [&](const win32::BinEntry& at) { return beforeMove(placeOf(at)); };
    if (!recycle(wide, where ? &entry : nullptr, note))
        return false;
    if (where)
        *where = placeOf(entry);
    return true;
}

bool canTrashFrom(const Path& folder) {
    std::wstring wide;
    if (!toWide(folder, wide))
        return false;
    const std::wstring full = fullPath(wide);
    if (!volumeHasRecycleBin(full))
        return fail(ERROR_NOT_SUPPORTED,
                    L"le volume de " + quoted(full) + L" n'a pas de corbeille");
    return true;
}

bool trashInfoNames(const Path& info, const Path& original) {
    std::wstring file;
    std::wstring path;
    return toWide(info, file) && toWide(original, path) &&
           win32::binIndexNames(file, fullPath(path));
}

bool findTrashedItem(const Path& original, const FileTime& since, TrashedItem& where) {
    std::wstring path;
    if (!toWide(original, path))
        return false;
    const win32::BinEntry entry = win32::newestEntry(fullPath(path), fileTimeFrom(since));
    if (entry.item.empty())
        return false;
    where = TrashedItem{fromWide(entry.item), fromWide(entry.info)};
    return true;
}

bool createDirectory(const Path& path) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    return ::CreateDirectoryW(wide.c_str(), nullptr) || failLast();
}

std::vector<Path> systemFolders() {
    static const KNOWNFOLDERID* const ids[] = {&FOLDERID_Windows, &FOLDERID_ProgramFiles,
                                               &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramData};
    std::vector<Path> folders;
    for (const KNOWNFOLDERID* id : ids) {
        PWSTR path = nullptr;
        if (SUCCEEDED(::SHGetKnownFolderPath(*id, 0, nullptr, &path)) && path && *path)
            folders.push_back(fromWide(path, std::wcslen(path)));
        ::CoTaskMemFree(path);
    }
    return folders;
}

Path executablePath() {
    static const Path path = []() -> Path {
        std::vector<wchar_t> buffer(MAX_PATH);
        for (;;) {
            const DWORD n =
                ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
            if (n == 0)
                return {};
            if (n < buffer.size())
                return fromWide(buffer.data(), n);
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

int lastError() {
    return static_cast<int>(t_lastError);
}

bool lastErrorIsNotFound() {
    return t_lastError == ERROR_FILE_NOT_FOUND || t_lastError == ERROR_PATH_NOT_FOUND ||
           t_lastError == ERROR_NO_MORE_FILES;
}

bool lastErrorIsAlreadyExists() {
    return t_lastError == ERROR_FILE_EXISTS || t_lastError == ERROR_ALREADY_EXISTS;
}

std::u16string lastErrorText() {
    if (!t_lastErrorText.empty())
        return fromWide(t_lastErrorText);
    // French whatever the system's language; the system's own words for the rare others.
    const std::wstring french = win32::frenchErrorText(t_lastError);
    if (!french.empty())
        return fromWide(french);
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, t_lastError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    if (message.empty())
        message = L"Erreur " + std::to_wstring(t_lastError);
    return fromWide(message);
}

KeptError keepLastError() {
    return {static_cast<int>(t_lastError), fromWide(t_lastErrorText)};
}

void restoreLastError(const KeptError& kept) {
    fail(static_cast<DWORD>(kept.code), std::wstring(kept.text.begin(), kept.text.end()));
}

std::u16string errorText(int error) {
    const std::wstring french = win32::frenchErrnoText(error);
    if (!french.empty())
        return fromWide(french);
    // The C run-time's text for the rare others.
    const wchar_t* text = ::_wcserror(error);
    return fromWide(text ? std::wstring(text) : L"Erreur " + std::to_wstring(error));
}

} // namespace ordalix::platform
