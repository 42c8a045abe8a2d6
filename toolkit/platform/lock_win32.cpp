// The folder locks on the system's side (LockFileEx on a lock file of ours) and AppendFile.
#include "folder_lock_os.h"
#include "platform.h"
#include "win32_internal.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <windows.h>

namespace ordalix::platform {

namespace {

using detail::fail;
using detail::failLast;
using detail::Handle;
using detail::openEntry;
using detail::sameFile;
using detail::ShareAll;
using detail::toWide;

} // namespace

namespace folderlock {

namespace {

// Where the lock files live: the user's local Ordalix folder, beside the run records, which
// every program of the user's (window, command, tests' helpers) finds from its environment.
std::wstring lockFolder() {
    wchar_t buffer[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    std::wstring base;
    if (n > 0 && n < MAX_PATH) {
        base.assign(buffer, n);
    } else {
        n = ::GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return {};
        base.assign(buffer, n);
        base += L"\\AppData\\Local";
    }
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/'))
        base.pop_back();
    return base + L"\\Ordalix\\locks";
}

} // namespace

bool open(const Path& folder, bool, std::intptr_t& handle, std::uint64_t& device,
          std::uint64_t& index) {
    FileStatus status;
    if (!getFileStatus(folder, status))
        return false;
    if (!status.directory)
        return fail(ERROR_DIRECTORY);
    device = status.device;
    index = status.index;
    std::wstring wide = lockFolder();
    if (wide.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    // With the folders above it: on a first run the folder does not exist yet, and without the
    // lock file two runs would not see each other. One level at a time, as
    // SHCreateDirectoryExW stops at 248 characters; the levels that exist refuse, harmlessly.
    for (std::size_t at = wide.find(L'\\'); at != std::wstring::npos; at = wide.find(L'\\', at + 1))
        ::CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
    ::CreateDirectoryW(wide.c_str(), nullptr);
    wide += L"\\" + std::to_wstring(device) + L"-" + std::to_wstring(index) + L".lock";
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failLast();
    handle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

Attempt lock(std::intptr_t handle, bool exclusive, int waitMs) {
    // LockFileEx waits without a bound, or not at all: it is asked again until the time is up.
    // Runs, its only users here, hold a folder for long and look again every few milliseconds.
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(waitMs, 0));
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(reinterpret_cast<HANDLE>(handle), flags, 0, 1, 0, &at))
            return Attempt::Taken;
        const DWORD error = ::GetLastError();
        fail(error);
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return Attempt::Failed;
        if (::GetTickCount64() >= deadline)
            return Attempt::Busy;
        ::Sleep(5);
    }
}

void close(std::intptr_t handle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle)); // the lock goes with the handle
}

} // namespace folderlock

AppendFile::AppendFile() : m_handle(0) {}

AppendFile::~AppendFile() {
    close();
}

AppendFile::AppendFile(AppendFile&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = 0;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = 0;
    }
    return *this;
}

bool AppendFile::open(const Path& path, bool createNew) {
    close();
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    // Shared for reading and renaming: an undo reads the record while a run still writes it.
    const HANDLE h =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr,
                      createNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failLast();
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool AppendFile::isOpen() const {
    return m_handle != 0;
}

bool AppendFile::append(const char* data, std::size_t size) {
    if (m_handle == 0)
        return fail(ERROR_INVALID_HANDLE);
    const HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    std::size_t done = 0;
    while (done < size) {
        // Both offsets all ones: each write lands at the end, whatever the file pointer says.
        OVERLAPPED at{};
        at.Offset = 0xFFFFFFFFu;
        at.OffsetHigh = 0xFFFFFFFFu;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, data + done, chunk, &written, &at) || written == 0) {
            const DWORD error = written == 0 && ::GetLastError() == ERROR_SUCCESS
                                    ? ERROR_DISK_FULL
                                    : ::GetLastError();
            LARGE_INTEGER end{};
            if (done > 0 && ::GetFileSizeEx(h, &end) &&
                end.QuadPart >= static_cast<LONGLONG>(done)) {
                FILE_END_OF_FILE_INFO cut{};
                cut.EndOfFile.QuadPart = end.QuadPart - static_cast<LONGLONG>(done);
                ::SetFileInformationByHandle(h, FileEndOfFileInfo, &cut, sizeof cut);
            }
            return fail(error);
        }
        done += written;
    }
    return true;
}

bool AppendFile::sync() {
    return m_handle != 0 && (::FlushFileBuffers(reinterpret_cast<HANDLE>(m_handle)) || failLast());
}

void AppendFile::close() {
    if (m_handle != 0)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = 0;
}

bool AppendFile::isFileAt(const Path& path) const {
    std::wstring wide;
    if (m_handle == 0 || !toWide(path, wide))
        return false;
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION named;
    Handle h(openEntry(wide, FILE_READ_ATTRIBUTES));
    return ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(m_handle), &mine) && h.valid() &&
           ::GetFileInformationByHandle(h.get(), &named) && sameFile(mine, named);
}

} // namespace ordalix::platform
