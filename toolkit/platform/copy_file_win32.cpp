// The copy of a file (copyFile, CopySource, PendingCopy) and the look for a program writing it.
#include "platform.h"
#include "win32_internal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <windows.h>

namespace ordalix::platform {

namespace {

using detail::fail;
using detail::Handle;
using detail::queryInformation;
using detail::sameFile;
using detail::t_lastError;
using detail::toWide;

std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L".";
    if (slash == 2 && path[1] == L':')
        return path.substr(0, 3); // a drive root keeps its delimiter
    return path.substr(0, slash);
}

// A name in the destination's folder, so that the final rename stays on one volume.
std::wstring temporaryName(const std::wstring& destination) {
    static std::atomic<unsigned> counter{0};
    std::wstring folder = folderOf(destination);
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/' && folder.back() != L':')
        folder += L'\\';
    return folder + L".ordalix-tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++);
}

void removeTemporary(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); // a read-only copy included
    ::DeleteFileW(path.c_str());
}

} // namespace

bool copyFile(const Path& from, const Path& to, bool failIfExists) {
    return copyFile(from, to, failIfExists, {});
}

namespace {

DWORD CALLBACK copyProgressRoutine(LARGE_INTEGER total, LARGE_INTEGER done, LARGE_INTEGER,
                                   LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
    const auto& progress = *static_cast<const CopyProgress*>(data);
    return progress(static_cast<std::uint64_t>(done.QuadPart),
                    static_cast<std::uint64_t>(total.QuadPart))
               ? PROGRESS_CONTINUE
               : PROGRESS_CANCEL;
}

} // namespace

bool copyFile(const Path& from, const Path& to, bool failIfExists, const CopyProgress& progress) {
    std::wstring source;
    std::wstring destination;
    if (!toWide(from, source) || !toWide(to, destination))
        return false;
    BY_HANDLE_FILE_INFORMATION in;
    if (!queryInformation(source, in))
        return false;
    // The codes CopyFileW gives, with what they mean here.
    if (in.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(ERROR_ACCESS_DENIED, L"c'est un dossier");
    BY_HANDLE_FILE_INFORMATION existing;
    const bool exists = queryInformation(destination, existing);
    if (exists) {
        if (sameFile(in, existing))
            return fail(ERROR_SHARING_VIOLATION,
                        L"La source et la destination sont le m\u00EAme fichier.");
        if (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return fail(ERROR_ACCESS_DENIED, L"c'est un dossier");
        if (failIfExists)
            return fail(ERROR_FILE_EXISTS);
        // A read-only or hidden file is not replaced, as CopyFileW would not (Wine's rename
        // below would replace even a read-only one).
        if (existing.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))
            return fail(ERROR_ACCESS_DENIED);
    } else if (t_lastError != ERROR_FILE_NOT_FOUND) {
        // The folder itself is missing or unreadable, or is a file.
        const std::size_t cut = destination.find_last_of(L"\\/");
        const DWORD above = cut == std::wstring::npos
                                ? INVALID_FILE_ATTRIBUTES
                                : ::GetFileAttributesW(destination.substr(0, cut).c_str());
        if (above != INVALID_FILE_ATTRIBUTES && !(above & FILE_ATTRIBUTE_DIRECTORY))
            return fail(ERROR_DIRECTORY); // "ce n'est pas un dossier"
        return false;
    }
    // CopyFileW writes in place, so a copy that fails half-way would leave a cut destination:
    // it goes to a name of its own beside it, renamed over the destination once whole.
    const std::wstring temporary = temporaryName(destination);
    const bool copied = progress
                            ? ::CopyFileExW(source.c_str(), temporary.c_str(), copyProgressRoutine,
                                            const_cast<CopyProgress*>(&progress), nullptr,
                                            COPY_FILE_FAIL_IF_EXISTS) != 0
                            : ::CopyFileW(source.c_str(), temporary.c_str(), TRUE) != 0;
    if (!copied) {
        const DWORD error = ::GetLastError();
        removeTemporary(temporary);
        return fail(error);
    }
    const DWORD flags = failIfExists || !exists
                            ? MOVEFILE_WRITE_THROUGH
                            : MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(temporary.c_str(), destination.c_str(), flags))
        return true;
    const DWORD error = ::GetLastError();
    removeTemporary(temporary);
    return fail(error);
}

// A writer holds the file without sharing writes with us: asking for reads while sharing
// nothing but reads is refused exactly while someone has it open to write (or to delete).
// A handle opened here could not tell a link from its target: what the source is and whether a
// writer holds it are asked by name, as the copy reads it.
CopySource::CopySource(const Path& path, const std::function<void()>& beforeFollowingLink)
    : m_path(path) {
    if (beforeFollowingLink)
        beforeFollowingLink();
    m_beingWritten = isOpenForWritingElsewhere(path);
    // The entry itself first: for all but a link it is the file's status, in one look.
    FileStatus entry;
    if (getLinkStatus(path, entry) && !entry.link) {
        m_exists = true;
        m_status = entry;
        return;
    }
    m_exists = getFileStatus(path, m_status);
    m_status.link = entry.link;
}

CopySource::~CopySource() = default;

// Copies cannot be made nameless here: a hidden name beside the destination, ours to remove.
struct PendingCopy::Impl {
    Path temporary;
    Path destination;
    bool published = false;
    ~Impl() {
        if (!published && !temporary.empty())
            moveToTrash(temporary, nullptr);
    }
};

PendingCopy::PendingCopy() = default;
PendingCopy::~PendingCopy() = default;

bool PendingCopy::write(CopySource& source, const Path& to, const CopyProgress& progress) {
    d.reset();
    auto impl = std::make_unique<Impl>();
    const std::size_t slash = to.find_last_of(u"\\/");
    const Path folder = slash == Path::npos ? Path() : to.substr(0, slash + 1);
    for (int n = 0; n < 1000 && impl->temporary.empty(); ++n) {
        const std::string number = std::to_string(n);
        const Path candidate = folder + UnfinishedCopyPrefix + Path(number.begin(), number.end());
        if (copyFile(source.m_path, candidate, true, progress)) {
            impl->temporary = candidate;
        } else {
            // A name taken by an earlier copy is passed over; any other failure is the answer.
            const KeptError refusal = keepLastError();
            const bool taken = getFileAttributes(candidate) != InvalidFileAttributes;
            restoreLastError(refusal);
            if (!taken)
                return false;
        }
    }
    if (impl->temporary.empty())
        return fail(ERROR_FILE_EXISTS);
    impl->destination = to;
    d = std::move(impl);
    return true;
}

bool PendingCopy::publish() {
    if (!d)
        return fail(ERROR_INVALID_HANDLE);
    d->published = moveFile(d->temporary, d->destination, 0);
    return d->published;
}

bool PendingCopy::status(FileStatus& status) const {
    return d ? getFileStatus(d->published ? d->destination : d->temporary, status)
             : fail(ERROR_INVALID_HANDLE);
}

bool isOpenForWritingElsewhere(const Path& path) {
    std::wstring wide;
    if (!toWide(path, wide))
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    Handle h(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    return !h.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace ordalix::platform
