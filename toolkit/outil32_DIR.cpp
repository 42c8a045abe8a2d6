/*
 * Folder helpers over the platform's attribute reads and folder searches. CreateDir makes each
 * missing level of a path from the top down and, on failure, shows a message and leaves the
 * platform's error for the caller. CountAllFiles wraps the recursive CountFilesTree in an
 * hourglass cursor. IsFolder and IsFile split one attribute read, FolderReachable follows IsFolder
 * with a real search, and the anonymous helpers choose which entries the tree walk enters.
 */
#include "outil32_DIR.h"

#include "outil32_Dialogs.h"
#include "outil32_WIN.h"
#include "outil32_math.h"
#include "platform_convert.h"

using namespace ordalix;

namespace {

std::uint32_t attributesOf(const QString& path) {
    return platform::getFileAttributes(toPlatformPath(path));
}

bool hasAttribute(std::uint32_t attributes, std::uint32_t flag) {
    return HasFlags(static_cast<int>(attributes), static_cast<int>(flag));
}

bool isRealFolder(const platform::FindData& entry) {
    // A link to a folder is not entered: it may loop or lead out of the tree.
    return hasAttribute(entry.attributes, platform::FileAttributeDirectory) &&
           !hasAttribute(entry.attributes, platform::FileAttributeReparsePoint) &&
           entry.name != u"." && entry.name != u"..";
}

bool isHiddenOrSystem(const platform::FindData& entry) {
    return hasAttribute(entry.attributes, platform::FileAttributeHidden) ||
           hasAttribute(entry.attributes, platform::FileAttributeSystem);
}

} // namespace

bool CreateDir(const QString& folder) {
    if (folder.isEmpty()) {
        ShowMessage(
            QStringLiteral("OUTIL32_DIR : CreateDir \r\nLe nom de dossier ne peut êre vide"));
        return false;
    }
    if (IsFolder(folder))
        return true;
    // Why a level could not be made (a read-only volume, a permission): the looks that follow
    // would say only that the folder is not there.
    platform::KeptError refusal;
    const auto make = [&](const QString& level) {
        if (!platform::createDirectory(toPlatformPath(level)))
            refusal = platform::keepLastError();
    };
    // Every level from the top down; a trailing delimiter, or two in a row, adds no level.
    for (qsizetype at = folder.indexOf(PathDelim, 1); at >= 0;
         at = folder.indexOf(PathDelim, at + 1)) {
        // The search starts at index 1, so a leading delimiter gives no empty level: "/home/x/y"
        // tries "/home", then "/home/x", then the folder itself; in "a//b" the level "a/" ends
        // with the delimiter and is skipped.
        const QString level = folder.left(at);
        if (!level.endsWith(PathDelim) && !IsFolder(level))
            make(level);
    }
    if (!IsFolder(folder))
        make(folder);
    // Success is whether the folder is there now, whatever the creation calls returned.
    if (IsFolder(folder))
        return true;
    ShowMessage(QStringLiteral("Echec de création du dossier \r\n\r\nDOSSIER=\"") + folder + u'"');
    // Set after the message, so the caller's last error is the last refused creation's rather than
    // whatever the message and the looks left.
    platform::restoreLastError(refusal);
    return false;
}

bool CountAllFiles(const QString& folder, const QString& mask, int& counter) {
    SetScreenCursor(crHourGlass);
    QString path = folder;
    bool complete = false;
    try {
        complete = CountFilesTree(path, counter, mask);
    } catch (...) {
        // The cursor is put back on an exception too, before the exception goes on to the caller.
        SetScreenCursor(crDefault);
        throw;
    }
    SetScreenCursor(crDefault);
    return complete;
}

bool CountFilesTree(QString& path, int& counter, const QString& mask) {
    const qsizetype length = path.size();
    {
        platform::FindHandle search;
        platform::FindData entry;
        for (bool found = search.findFirst(toPlatformPath(path + mask), entry, false); found;
             found = search.findNext(entry)) {
            if (!hasAttribute(entry.attributes, platform::FileAttributeDirectory))
                ++counter;
        }
    }
    // Between this folder's count and the descent, pending messages run, so a request to quit
    // stops the walk with false at every level above.
    ProcessMessages();
    if (ApplicationTerminated())
        return false;
    platform::FindHandle search;
    platform::FindData entry;
    bool result = true;
    // This search does not use the mask, so subfolders are entered even when their names do not
    // match it; a false result from a descent ends the loop.
    for (bool found = search.findFirst(toPlatformPath(path + QStringLiteral("*.*")), entry, false);
         found && result; found = search.findNext(entry)) {
        if (isHiddenOrSystem(entry) || !isRealFolder(entry))
            continue;
        path += fromPlatformPath(entry.name) + PathDelim;
        result = CountFilesTree(path, counter, mask);
        // Cut back to this level, so each sibling is appended to the same parent path and the
        // caller gets path back as it passed it.
        path.truncate(length);
    }
    return result;
}

bool IsFolder(const QString& path) {
    const std::uint32_t attributes = attributesOf(path);
    // A missing path is neither a folder nor a file.
    return attributes != platform::InvalidFileAttributes &&
           hasAttribute(attributes, platform::FileAttributeDirectory);
}

bool IsFile(const QString& path) {
    const std::uint32_t attributes = attributesOf(path);
    return attributes != platform::InvalidFileAttributes &&
           !hasAttribute(attributes, platform::FileAttributeDirectory);
}

bool FolderReachable(const QString& folder) {
    if (!IsFolder(folder))
        return false;
    platform::FindHandle search;
    platform::FindData entry;
    const QString pattern = (folder.endsWith(PathDelim) ? folder : folder + PathDelim) + u'*';
    // An empty folder opens but finds nothing.
    return search.findFirst(toPlatformPath(pattern), entry, false) ||
           platform::lastErrorIsNotFound();
}
