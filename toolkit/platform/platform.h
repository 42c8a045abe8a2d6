// The operating-system services the toolkit needs, with the Windows API's semantics.
// Plain C++ (no Qt): a Win32 backend maps each call onto the API of the same role.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ordalix::platform {

using Path = std::u16string;

#ifdef _WIN32
inline constexpr char16_t PathDelimiter = u'\\';
#else
inline constexpr char16_t PathDelimiter = u'/';
#endif

// Attribute bits with the Windows values, so callers test one set of flags on every OS.
inline constexpr std::uint32_t FileAttributeReadOnly = 0x1;
inline constexpr std::uint32_t FileAttributeHidden = 0x2;
inline constexpr std::uint32_t FileAttributeSystem = 0x4;
inline constexpr std::uint32_t FileAttributeDirectory = 0x10;
inline constexpr std::uint32_t FileAttributeNormal = 0x80;
inline constexpr std::uint32_t FileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t InvalidFileAttributes = 0xFFFFFFFFu;

// An instant in UTC.
struct FileTime {
    std::int64_t secondsSinceEpoch = 0; // since 1970-01-01T00:00:00Z
    std::uint32_t nanoseconds = 0;
};

struct FindData {
    Path name;
    std::uint32_t attributes = 0;
    FileTime lastWriteTime;
};

// A pattern search over one folder (FindFirstFileW / FindNextFileW / FindClose).
// The pattern is a folder, the delimiter and a mask of `*` and `?` matched without regard to
// case; `*.*` matches every name. A mask without wildcards names one entry. A symbolic link is
// reported with FileAttributeReparsePoint, plus FileAttributeDirectory when it leads to a folder.
class FindHandle {
public:
    FindHandle();
    ~FindHandle();
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    // withTimes = false leaves lastWriteTime empty and spares a stat per entry where the
    // file system reports the entry's type itself.
    bool findFirst(const Path& pattern, FindData& data, bool withTimes = true);
    bool findNext(FindData& data);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// GetFileAttributesW: a symbolic link is followed. InvalidFileAttributes when unreadable.
std::uint32_t getFileAttributes(const Path& path);

// GetFileAttributesExW's last-write time; a symbolic link is followed.
bool getLastWriteTime(const Path& path, FileTime& time);

// What GetFileInformationByHandle tells of a file: a symbolic link is followed. Two paths name
// the same file when device and index agree.
struct FileStatus {
    bool directory = false;
    std::uint64_t size = 0;
    FileTime lastWriteTime;
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool link = false; // a symbolic link or junction: from getLinkStatus and CopySource
};
bool getFileStatus(const Path& path, FileStatus& status);
// The same of the entry itself: a symbolic link (or junction) is not followed.
bool getLinkStatus(const Path& path, FileStatus& status);
// Sets an entry's last-write time (a link's own, not followed), leaving its other times.
bool setLastWriteTime(const Path& path, const FileTime& time);

// A file that takes whole writes at its end, for records written ahead of the steps they tell
// of: each write lands after whatever is there, and one that fails part-way (a full disk) is cut
// back, so that the file never ends in half a line. Not inherited by child processes.
class AppendFile {
public:
    AppendFile();
    ~AppendFile(); // closes, without syncing
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // `createNew` makes the file (owner only) and fails when the name is taken
    // (lastErrorIsAlreadyExists); otherwise the file must exist.
    bool open(const Path& path, bool createNew);
    bool isOpen() const;
    bool append(const char* data, std::size_t size);
    // The data written so far is on the disk.
    bool sync();
    void close();
    // Whether `path` still names this very file.
    bool isFileAt(const Path& path) const;

private:
    std::intptr_t m_handle;
};

// CopyFileW. Keeps the last-write time and permission bits; the destination is replaced as a
// whole (a temporary file renamed over it), never truncated in place, and never when it is the
// source itself.
bool copyFile(const Path& from, const Path& to, bool failIfExists);
// Told how far a copy has come (bytes done, bytes in all); false to cancel it.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

#ifdef _WIN32
// copyFile telling `progress` as the copy goes (CopyFileExW); its false cancels the copy, which
// then fails with ERROR_REQUEST_ABORTED and leaves nothing.
bool copyFile(const Path& from, const Path& to, bool failIfExists, const CopyProgress& progress);
#else
// copyFile from a file already open for reading at its start (`from` is not opened again).
bool copyOpenFile(int from, const Path& to, bool failIfExists);
#endif

// The name a copy is written under, beside its destination, where it cannot be written without
// a name: the undo and the next run tidy those a killed run left.
inline constexpr char16_t UnfinishedCopyPrefix[] = u".ordalix-tmp-";

// A file to copy, opened once where the system allows: what it is and whether another program
// writes it are told from that open, and the copy reads from it. Where the open cannot tell a
// link from its target (Windows), or the name cannot be opened, they are looked up by name, and
// the copy reads the file by its name.
class CopySource {
public:
    // `beforeFollowingLink` runs before a symbolic link is followed (never for a plain file), or
    // before anything is looked at where links cannot be told apart.
    explicit CopySource(const Path& path, const std::function<void()>& beforeFollowingLink = {});
    ~CopySource();
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;

    // Whether it is there; status() then tells what it is (where a link leads, with `link` set).
    bool exists() const { return m_exists; }
    const FileStatus& status() const { return m_status; }
    // Whether another program has it open for writing (see isOpenForWritingElsewhere).
    bool beingWritten() const { return m_beingWritten; }

private:
    friend class PendingCopy;
    Path m_path;
    int m_fd = -1; // the open file, where one is held
    FileStatus m_status;
    bool m_exists = false;
    bool m_beingWritten = false;
};

// A copy written whole beside its destination before it takes its name, so that whatever the
// name holds now can be put aside only once the new copy is sure. Unnamed where the file system
// allows it (a kill leaves nothing), else under a hidden temporary name that goes with the
// object unless published (to the trash on Windows, where it is UnfinishedCopyPrefix + N).
// Same time stamps and permission bits as the source.
class PendingCopy {
public:
    PendingCopy();
    ~PendingCopy();
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    // Copies `from` for `to`, reading the file it holds open (which it then closes) or else the
    // file by its name. A large file is copied in pieces, `progress` told between them; its
    // false cancels the copy, which then fails and leaves nothing.
    bool write(CopySource& from, const Path& to, const CopyProgress& progress = {});
    // Gives the copy its name; never replaces anything there (fails with the name taken).
    bool publish();
    // The copy's own identity, to remove it later only if it is still ours.
    bool status(FileStatus& status) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// True when another process has the file open for writing: it may still be growing, and a
// copy of it now could be half-written. False when nobody writes it or it cannot be opened.
// On Windows: a read that shares only reads is refused for a sharing violation, which any
// handle open to write (or one that shares no reads) causes, this process's own included.
bool isOpenForWritingElsewhere(const Path& path);

// MoveFileExW: a rename on one volume; files only.
inline constexpr std::uint32_t MoveFileReplaceExisting = 0x1;
bool moveFile(const Path& from, const Path& to, std::uint32_t flags);
// A rename on one volume that never replaces anything and looks at neither path first, for a
// caller that knows `from` is a file and expects `to` to be free: moveFile's checks cost a
// call each, which a walk over many files feels. Fails when anything holds `to`.
bool renameNoReplace(const Path& from, const Path& to);

// SHFileOperationW with one source name.
inline constexpr std::uint32_t FoMove = 1;
inline constexpr std::uint32_t FoDelete = 3;
inline constexpr std::uint32_t FofSilent = 0x0004;
inline constexpr std::uint32_t FofNoConfirmation = 0x0010;
inline constexpr std::uint32_t FofAllowUndo = 0x0040;
inline constexpr std::uint32_t FofFilesOnly = 0x0080;

struct ShellFileOperation {
    std::uint32_t function = 0;
    Path from;
    Path to;
    std::uint32_t flags = 0;
};
// Returns 0 on success. A move never merges into an existing target, and on POSIX never leaves
// its volume: a destination on another one (a mount, or a link on the way) is refused with
// EXDEV and the source left whole, since a copy and a removal would delete it for good. A
// delete only ever goes to the recycle bin (FofAllowUndo) and fails, leaving the item, when the
// bin cannot take it.
int shellFileOperation(const ShellFileOperation& operation);

// Where an item sent to the trash went: the item itself inside the trash, and the file that
// tells where it came from and when, for an undo.
struct TrashedItem {
    Path item;
    Path info;
};
// Sends a file, link or whole folder to the desktop's trash (what a delete with FofAllowUndo
// does), and tells where it went when `where` is given. Never copies to another volume and
// never deletes: false, with the item left where it was, when no trash of its volume takes it.
// `beforeMove`, when given, is told where the item will go before it moves there, so that a
// caller can write that down first: a process killed in between still knows. When it returns
// false (it could not write it down) the item does not move and the call fails.
// On Windows the recycle bin picks the name itself and is read afterwards: `beforeMove` is
// told twice, first with an empty place before the item moves (the intent), then with the
// place once it is there; when that fails the item comes back and the call fails. Should the
// bin's index not name the item, `where` stays empty. Only a fixed drive has a bin there;
// elsewhere the call fails, the item stays.
bool moveToTrash(const Path& path, TrashedItem* where,
                 const std::function<bool(const TrashedItem&)>& beforeMove = {});
// Whether moveToTrash can take the items of `folder` (the folder may be changed, and its volume
// has a trash or recycle bin that keeps them); false with the reason as the last error.
bool canTrashFrom(const Path& folder);
// Whether the trash's record of an item (`TrashedItem::info`) says it came from `original`.
bool trashInfoNames(const Path& info, const Path& original);
// The newest item of the trash that came from `original` and went there at `since` or later,
// for a record that noted a move's intent and not its place (Windows, a process killed in
// between). False when there is none; always on POSIX, where the place is noted first.
bool findTrashedItem(const Path& original, const FileTime& since, TrashedItem& where);

// A hold on a folder across processes, shared or exclusive, given back by release() or when
// the process ends. Runs and the INI store's writers take turns through it. One table per
// process knows what the process holds: a folder it holds already, in either mode, is taken
// again at once and counted, so that the process never waits for itself (a settings file
// written while a run holds its folder); threads of one process take turns by other means.
// On POSIX it is the folder's own lock; Windows locks no folder, so there it is a lock file in
// the user's local Ordalix folder, named after the folder's identity: whatever path or link
// leads to the folder, it meets the same lock.
class FolderLock {
public:
    enum class Result {
        Taken,
        Busy,        // another process held it for the whole wait
        NoFolder,    // it could not be opened (lastError tells why)
        Unsupported, // the file system offers no locks
    };

    FolderLock();
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the folder, waiting at most `waitMs` for other processes' conflicting holds to end.
    // A link is followed only with `followLink`.
    Result take(const Path& folder, bool exclusive, int waitMs, bool followLink = false);
    bool held() const { return m_held; }
    // The folder's identity, once taken.
    std::uint64_t device() const { return m_device; }
    std::uint64_t index() const { return m_index; }
    void release();

private:
    std::uint64_t m_device = 0;
    std::uint64_t m_index = 0;
    bool m_held = false;
};

// The changes to the entries of one folder, as the system tells them (inotify;
// ReadDirectoryChangesW), waited for without polling. One folder per object.
class FolderChanges {
public:
    enum class Watch {
        Local,  // every change is told
        Remote, // a share: changes made by other machines may go untold
        Failed, // no watch (the system's limits reached, no notifications there): error()
    };
    struct Events {
        std::vector<Path> names; // files created, written, closed, renamed or removed there
        bool overflow = false;   // the system lost some changes: the folder is to be listed
        bool folderGone = false; // the folder itself was removed, moved away or unmounted
    };

    FolderChanges();
    ~FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Watches `folder` from now on, in place of any folder watched before.
    Watch watch(const Path& folder);
    // Watches nothing: on Windows the folder's handle is closed, so that a folder being removed
    // can go.
    void unwatch();
    // Waits at most `timeoutMs` (-1: without end) for changes or a wake(), and returns the
    // changes that came, each name once (sub-folders left out).
    Events wait(int timeoutMs);
    // Ends the current or next wait at once; safe from a signal handler or another thread.
    void wake();
    // Lets another process ask this one to stop, under `name` (Windows, where a program with
    // neither window nor console cannot be signalled gently: a named event that ends the wait
    // and sets stopRequested()). Nothing on POSIX, where signals do it.
    void acceptStopRequests(const Path& name);
    bool stopRequested() const;
    // The system's error number of a failed watch.
    int error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Asks the process that accepts stop requests under `name` to stop; false when none does.
bool requestStop(const Path& name);

// The folder whose shortcuts start with the user's session (Windows' Startup folder); empty
// where sessions start programs otherwise (systemd's user units on Linux).
Path startupFolder();
// A shell shortcut (.lnk) at `link` that starts `target` with `arguments`, minimized; false
// where there are none.
bool createShortcut(const Path& link, const Path& target, const std::u16string& arguments);

// CreateDirectoryW: one level.
bool createDirectory(const Path& path);

// The running program's full path.
Path executablePath();

// The operating system's own folders, where no run may go: on Windows the Windows folder,
// Program Files (both) and ProgramData as the known-folder API names them.
std::vector<Path> systemFolders();

// The error of the last failing call on this thread, and its text in the user's language.
int lastError();
// True when that error only says there was nothing there (no such entry, no match).
bool lastErrorIsNotFound();
// True when that error says the name is taken.
bool lastErrorIsAlreadyExists();
std::u16string lastErrorText();
// The last error set aside, to be told again after calls that would overwrite it.
struct KeptError {
    int code = 0;
    std::u16string text;
};
KeptError keepLastError();
void restoreLastError(const KeptError& kept);
// The system's text for an error number, in French where the backend can say it so.
std::u16string errorText(int error);

} // namespace ordalix::platform
