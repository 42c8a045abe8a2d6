// What the files of the Windows backend share, defined once in platform_win32.cpp.
#pragma once

#include <string>

#include <windows.h>

#include "platform.h"

namespace ordalix::platform::detail {

// The thread's last error. Constant-initialised, so that the other files read it directly,
// without the call to an initialiser that an extern thread_local otherwise costs.
extern constinit thread_local DWORD t_lastError;

// Keeps `error` as the thread's last error, with our own `text` when given; false.
bool fail(DWORD error, std::wstring text = {});
bool failLast();
bool toWide(const Path& path, std::wstring& out);

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a file or folder is, links followed.
bool queryInformation(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
// A handle on the entry itself: a link or junction is not followed.
HANDLE openEntry(const std::wstring& path, DWORD access);

} // namespace ordalix::platform::detail
