// POSIX backend of the platform layer.
#include "platform.h"
#include "posix_internal.h"
#include "posix_io.h"
#include "trash_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <glib.h>

namespace ordalix::platform {

namespace {

thread_local int t_lastError = 0;
thread_local std::string t_lastErrorText;

} // namespace

namespace detail {

// Returns false so callers can write `return fail(...)` or `ok || fail(...)`. An empty text is
// replaced by the system's text for the code, so the per-thread text is never left empty after a
// failure here.
bool fail(int error, std::string text) {
    t_lastError = error;
    t_lastErrorText = text.empty() ? posix::errorText(error) : std::move(text);
    return false;
}

// Reads errno at the moment of the call, so it must come straight after the failing system call,
// before anything else can overwrite errno.
bool failErrno() {
    return fail(errno);
}

bool toNative(const Path& path, std::string& out) {
    // On failure the recorded code is whatever errno holds once posix::toNative has returned.
    return posix::toNative(path, out) || failErrno();
}

bool isDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Only the modification time is kept, as whole seconds plus nanoseconds; access and change times
// are dropped.
FileTime fileTimeOf(const struct stat& st) {
    return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

// `link` is left at its default; getLinkStatus sets it.
FileStatus statusOf(const struct stat& st) {
    FileStatus status;
    status.directory = S_ISDIR(st.st_mode);
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.lastWriteTime = fileTimeOf(st);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.index = static_cast<std::uint64_t>(st.st_ino);
    return status;
}

} // namespace detail

namespace {

using detail::fail;
using detail::failErrno;
using detail::fileTimeOf;
using detail::isDotName;
using detail::statusOf;
using detail::toNative;
using posix::fromNative;
using posix::renameNoReplace;

Path fromNative(const std::string& bytes) {
    return fromNative(bytes.data(), bytes.size());
}

// "/a/b.txt" gives "b.txt", a name without '/' comes back whole, and "a/" gives an empty string.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Builds Windows-style flags. A dot name such as ".bashrc" is Hidden, but "." and ".." are not. A
// link to a folder carries Directory and ReparsePoint. An entry with no flag, such as "notes.txt",
// gets Normal instead of 0.
std::uint32_t attributesOf(const std::string& name, const struct stat& st, bool isLink) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FileAttributeDirectory;
    if (isLink)
        attributes |= FileAttributeReparsePoint;
    if (!name.empty() && name[0] == '.' && !isDotName(name.c_str()))
        attributes |= FileAttributeHidden;
    if (attributes == 0)
        attributes = FileAttributeNormal;
    return attributes;
}

bool hasWildcards(const std::string& mask) {
    return mask.find_first_of("*?") != std::string::npos;
}

// The Windows wildcard language through fnmatch: brackets and backslashes are literal there.
std::string toFnmatchPattern(const std::string& mask) {
    // "*.*" matches every name, including names without a dot.
    if (mask == "*.*")
        return "*";
    std::string pattern;
    // Each bracket and backslash is escaped, so "a[1].txt" becomes "a\[1\].txt" and only '*' and
    // '?' stay special.
    for (const char c : mask) {
        if (c == '[' || c == ']' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Returns 0 on success or the error code, which is also stored as the last error. The comma
// expressions record the failure and then yield its code.
int shellMove(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return failErrno(), t_lastError;
    // lstat checks the name itself, so even a dangling link at the destination counts as taken.
    if (::lstat(to.c_str(), &st) == 0)
        return fail(EEXIST), EEXIST; // never merged into, never replaced
    if (renameNoReplace(from, to))
        return 0;
    if (errno != EXDEV)
        return failErrno(), t_lastError;
    // Another volume, a mount or a link on the way: a copy and then a removal would delete the
    // source for good, with whatever was written into it meanwhile, and the undo could not find
    // it. Refused before anything is copied.
    const std::string source = "« " + from + " »";
    fail(EXDEV, source + " et « " + to +
                    " » ne sont pas sur le même volume : le déplacement d'un volume à l'autre "
                    "n'est pas fait, " +
                    source + " reste à sa place");
    return EXDEV;
}

// The freedesktop.org trash of the item's own volume; the reason of a refusal is our own.
bool recycle(const std::string& path, TrashedItem* where,
             const std::function<bool(const TrashedItem&)>& beforeMove = {}) {
    // The wrapper turns the native item and info paths into Paths before handing them to the
    // caller's check. It is only installed when a check was given.
    posix::TrashOutcome outcome;
    posix::BeforeTrashMove tell;
    if (beforeMove)
        tell = [&](const std::string& item, const std::string& info) {
            return beforeMove(TrashedItem{fromNative(item), fromNative(info)});
        };
    if (!posix::moveToTrash(path, outcome, tell))
        return fail(outcome.error, outcome.reason);
    if (where) {
        where->item = fromNative(outcome.item);
        where->info = fromNative(outcome.info);
    }
    return true;
}

} // namespace

// Holds the state of one search. `dir` stays null for a search on a literal name, so that findNext
// then reports that nothing is left.
struct FindHandle::Impl {
    DIR* dir = nullptr;
    std::string folder;
    std::string pattern;
    bool everyName = false; // the pattern matches any name: nothing to match
    bool withTimes = true;

    ~Impl() {
        if (dir)
            ::closedir(dir);
    }

    // Avoids a stat when the listing's d_type is enough. Without times and with a known non-link
    // type, the mode is guessed from d_type alone, and every type other than DT_DIR counts as a
    // regular file. A "/" folder yields "/name" rather than "//name". Returns false only when the
    // lstat fails.
    bool entryData(const std::string& name, FindData& data, unsigned char type) {
        struct stat st {};
        bool isLink = type == DT_LNK;
        const bool look = withTimes || type == DT_UNKNOWN || type == DT_LNK;
        const std::string full = !look           ? std::string()
                                 : folder == "/" ? "/" + name
                                                 : folder + "/" + name;
        if (look) {
            if (::lstat(full.c_str(), &st) != 0)
                return false;
            isLink = S_ISLNK(st.st_mode);
        } else {
            st.st_mode = type == DT_DIR ? S_IFDIR : S_IFREG;
        }
        // Taken before the mode is overwritten, so a link reports its own modification time while
        // its Directory flag comes from its target.
        FileTime time = fileTimeOf(st);
        if (isLink) {
            struct stat target;
            // A dangling link counts as a regular file.
            st.st_mode = ::stat(full.c_str(), &target) == 0 ? target.st_mode : S_IFREG;
        }
        data.name = fromNative(name);
        data.attributes = attributesOf(name, st, isLink);
        data.lastWriteTime = withTimes ? time : FileTime{};
        return true;
    }

    bool next(FindData& data) {
        if (!dir)
            return fail(ENOENT); // a search for one name has nothing more
        for (;;) {
            // readdir returns null both at the end and on error; errno is cleared first so an end
            // with errno still 0 can be reported as ENOENT.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry)
                return fail(errno ? errno : ENOENT);
            // FNM_CASEFOLD makes the match ignore case, as Windows wildcard matching does.
            if (!everyName && ::fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0)
                continue;
            if (entryData(entry->d_name, data, entry->d_type))
                return true;
            // The entry vanished between the listing and the stat: pass over it.
        }
    }
};

FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;

bool FindHandle::findFirst(const Path& pattern, FindData& data, bool withTimes) {
    // A previous search is always dropped, even when this call then fails.
    close();
    std::string native;
    if (!toNative(pattern, native))
        return false;
    const auto slash = native.find_last_of('/');
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    if (mask.empty())
        return fail(ENOENT); // a pattern ending with the delimiter names nothing
    auto impl = std::make_unique<Impl>();
    impl->folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    impl->withTimes = withTimes;
    if (!hasWildcards(mask)) {
        if (mask == "." || mask == "..")
            return fail(ENOENT);
        // DT_UNKNOWN forces the lstat, so a missing name fails here with lstat's errno.
        if (!impl->entryData(mask, data, DT_UNKNOWN))
            return failErrno();
        d = std::move(impl);
        return true;
    }
    impl->pattern = toFnmatchPattern(mask);
    impl->everyName = impl->pattern == "*";
    impl->dir = ::opendir(impl->folder.c_str());
    if (!impl->dir)
        return failErrno();
    // A wildcard search that matches nothing fails with ENOENT. The handle then stays closed, and
    // destroying impl closes the directory.
    if (!impl->next(data))
        return false;
    d = std::move(impl);
    return true;
}

bool FindHandle::findNext(FindData& data) {
    // Without a successful findFirst there is nothing to continue.
    if (!d)
        return fail(EBADF);
    return d->next(data);
}

void FindHandle::close() {
    d.reset();
}

std::uint32_t getFileAttributes(const Path& path) {
    std::string native;
    if (!toNative(path, native))
        return InvalidFileAttributes;
    struct stat st;
    // stat follows links, so a link reports what it leads to and never gets ReparsePoint; only the
    // Hidden flag looks at the path's own last name.
    if (::stat(native.c_str(), &st) != 0) {
        failErrno();
        return InvalidFileAttributes;
    }
    return attributesOf(lastComponent(native), st, false);
}

bool getLastWriteTime(const Path& path, FileTime& time) {
    std::string native;
    if (!toNative(path, native))
        return false;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0)
        return failErrno();
    time = fileTimeOf(st);
    return true;
}

bool getFileStatus(const Path& path, FileStatus& status) {
    std::string native;
    if (!toNative(path, native))
        return false;
    struct stat st;
    if (::stat(native.c_str(), &st) != 0)
        return failErrno();
    status = statusOf(st);
    return true;
}

bool getLinkStatus(const Path& path, FileStatus& status) {
    std::string native;
    if (!toNative(path, native))
        return false;
    struct stat st;
    if (::lstat(native.c_str(), &st) != 0)
        return failErrno();
    status = statusOf(st);
    status.link = S_ISLNK(st.st_mode);
    return true;
}

bool setLastWriteTime(const Path& path, const FileTime& time) {
    std::string native;
    if (!toNative(path, native))
        return false;
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is. AT_SYMLINK_NOFOLLOW changes a link's own time,
    // not its target's.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.secondsSinceEpoch);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
    return ::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 || failErrno();
}

bool moveFile(const Path& from, const Path& to, std::uint32_t flags) {
    std::string source;
    std::string destination;
    if (!toNative(from, source) || !toNative(to, destination))
        return false;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return failErrno();
    // Only files move here: a folder as source or destination is refused with EISDIR before
    // anything is renamed.
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    struct stat existing;
    if (::lstat(destination.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return fail(EISDIR);
        if (!(flags & MoveFileReplaceExisting))
            return fail(EEXIST);
    }
    // With the replace flag, rename swaps out the existing file in one step. Without it,
    // renameNoReplace still refuses a name that appears between the lstat check and the move.
    const bool moved = (flags & MoveFileReplaceExisting)
                           ? ::rename(source.c_str(), destination.c_str()) == 0
                           : renameNoReplace(source, destination);
    return moved || failErrno();
}

bool renameNoReplace(const Path& from, const Path& to) {
    std::string source;
    std::string destination;
    if (!toNative(from, source) || !toNative(to, destination))
        return false;
    return posix::renameNoReplace(source, destination) || failErrno();
}

int shellFileOperation(const ShellFileOperation& operation) {
    std::string source;
    // Failures come back as the stored error code rather than false; 0 means success.
    if (!toNative(operation.from, source))
        return t_lastError;
    if (operation.function == FoMove) {
        std::string destination;
        if (!toNative(operation.to, destination))
            return t_lastError;
        return shellMove(source, destination);
    }
    if (operation.function == FoDelete) {
        // Only a delete that can be undone is carried out, and it goes to the trash.
        if (!(operation.flags & FofAllowUndo))
            return fail(EPERM, "permanent deletion is not offered"), EPERM;
        return recycle(source, nullptr) ? 0 : t_lastError;
    }
    // Any function other than FoMove or FoDelete is rejected with EINVAL.
    return fail(EINVAL), EINVAL;
}

bool moveToTrash(const Path& path, TrashedItem* where,
                 const std::function<bool(const TrashedItem&)>& beforeMove) {
    std::string native;
    return toNative(path, native) && recycle(native, where, beforeMove);
}

bool canTrashFrom(const Path& folder) {
    std::string native;
    if (!toNative(folder, native))
        return false;
    posix::TrashOutcome outcome;
    // The trash layer's own code and reason become the last error when the folder cannot send
    // items to a trash.
    return posix::trashReady(native, outcome) || fail(outcome.error, outcome.reason);
}

bool trashInfoNames(const Path& info, const Path& original) {
    std::string file;
    std::string path;
    return toNative(info, file) && toNative(original, path) && posix::infoNames(file, path);
}

// Always reports that nothing was found, and leaves the last error as it was.
bool findTrashedItem(const Path&, const FileTime&, TrashedItem&) {
    return false;
}

bool createDirectory(const Path& path) {
    std::string native;
    if (!toNative(path, native))
        return false;
    // 0777 is the widest mode; the process umask still narrows it.
    return ::mkdir(native.c_str(), 0777) == 0 || failErrno();
}

// A fixed list: none of these folders is checked for existence.
std::vector<Path> systemFolders() {
    // /tmp, /home, /mnt, /media, /srv and /opt hold people's files and stay open to the runs.
    return {u"/bin",    u"/boot", u"/dev", u"/etc",  u"/lib", u"/lib32", u"/lib64",
            u"/libx32", u"/proc", u"/run", u"/sbin", u"/sys", u"/usr",   u"/var"};
}

Path executablePath() {
    // It cannot change while the process runs, and the journals ask for it on every entry.
    static const Path path = []() -> Path {
        // readlink fills the buffer without a terminating NUL and truncates silently. A result
        // that fills the whole buffer may be cut, so the buffer doubles (4096, then 8192, and so
        // on) until the link fits.
        std::vector<char> buffer(4096);
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            // A failure yields an empty Path, and since the value is static, that empty result is
            // kept for the rest of the process.
            if (n < 0)
                return {};
            if (static_cast<size_t>(n) < buffer.size())
                return fromNative(buffer.data(), static_cast<size_t>(n));
            buffer.resize(buffer.size() * 2);
        }
    }();
    return path;
}

int lastError() {
    return t_lastError;
}

bool lastErrorIsNotFound() {
    // Only ENOENT counts here, which also covers the end of a search.
    return t_lastError == ENOENT;
}

bool lastErrorIsAlreadyExists() {
    return t_lastError == EEXIST;
}

std::u16string lastErrorText() {
    return fromNative(t_lastErrorText);
}

KeptError keepLastError() {
    return {t_lastError, fromNative(t_lastErrorText)};
}

void restoreLastError(const KeptError& kept) {
    std::string text;
    // The conversion's result is ignored. If the text comes out empty, fail falls back to the
    // system's text for the kept code.
    posix::toNative(kept.text, text);
    fail(kept.code, std::move(text));
}

std::u16string errorText(int error) {
    return fromNative(posix::errorText(error));
}

} // namespace ordalix::platform
