/*
 * Lists the names a folder's file list and folder list show, and tests one name against the file
 * list's rules. FileNames and SubFolderNames each run one platform search over every entry, keep
 * files or folders as the list needs, drop hidden and system entries through shown, then sort with
 * sortForPeople. IsShownFile applies the file rules to a single entry through one attribute read,
 * on the path Joined builds.
 */
#include "FolderListing.h"

#include <QCollator>

#include <algorithm>

#include "outil32_math.h"
#include "platform_convert.h"

namespace listing {

namespace {

using ordalix::PathDelim;
namespace platform = ordalix::platform;

// An entry is shown only when neither the hidden nor the system bit is set; either one alone drops
// it.
bool shown(std::uint32_t attributes) {
    const int flags = static_cast<int>(attributes);
    return !HasFlags(flags, platform::FileAttributeHidden) &&
           !HasFlags(flags, platform::FileAttributeSystem);
}

void sortForPeople(QStringList& names) {
    // A fresh collator each time: a copied one loses its settings.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The comparison ignores case, so "Report.txt" and "report.txt" compare equal and have no set
    // order between them.
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
}

} // namespace

QString Joined(const QString& folder, const QString& name) {
    return folder.endsWith(PathDelim) ? folder + name : folder + PathDelim + name;
}

QStringList FileNames(const QString& folder, const std::function<void()>& onLongListing) {
    QStringList names;
    platform::FindHandle search;
    platform::FindData entry;
    for (bool found =
             search.findFirst(ordalix::toPlatformPath(folder + PathDelim + u'*'), entry, false);
         found; found = search.findNext(entry)) {
        if (HasFlags(static_cast<int>(entry.attributes), platform::FileAttributeDirectory) ||
            !shown(entry.attributes))
            continue;
        // The list's own "*.*": the dot is a character to match, so a name needs one.
        if (entry.name.find(u'.') == platform::Path::npos)
            continue;
        names.append(ordalix::fromPlatformPath(entry.name));
        // The test is equality, so the callback runs once, on the 101st name, however long the
        // folder.
        if (names.size() == 101 && onLongListing)
            onLongListing();
    }
    sortForPeople(names);
    return names;
}

bool IsShownFile(const QString& folder, const QString& name) {
    // One look at the entry itself: a search would read the whole folder for each name.
    if (!name.contains(u'.'))
        return false;
    const std::uint32_t attributes =
        platform::getFileAttributes(ordalix::toPlatformPath(Joined(folder, name)));
    // A missing path reads as InvalidFileAttributes and so is not shown.
    return attributes != platform::InvalidFileAttributes &&
           !HasFlags(static_cast<int>(attributes), platform::FileAttributeDirectory) &&
           shown(attributes);
}

QStringList SubFolderNames(const QString& folder) {
    QStringList names;
    platform::FindHandle search;
    platform::FindData entry;
    for (bool found = search.findFirst(ordalix::toPlatformPath(Joined(folder, QStringLiteral("*"))),
                                       entry, false);
         found; found = search.findNext(entry)) {
        // "." and ".." would otherwise list the folder itself and its parent.
        if (!HasFlags(static_cast<int>(entry.attributes), platform::FileAttributeDirectory) ||
            !shown(entry.attributes) || entry.name == u"." || entry.name == u"..")
            continue;
        names.append(ordalix::fromPlatformPath(entry.name));
    }
    sortForPeople(names);
    return names;
}

} // namespace listing
