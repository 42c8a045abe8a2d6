#include "Settle.h"

#include <QDateTime>

#include "InProgressName.h"
#include "platform.h"
#include "platform_convert.h"

namespace sorting {

namespace {

bool isFolderEntry(const ordalix::platform::FindData& entry) {
    return (entry.attributes & ordalix::platform::FileAttributeDirectory) != 0;
}

} // namespace

SettleWatch::SettleWatch() : m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

int SettleWatch::look(const QString& folder) {
    namespace platform = ordalix::platform;
    if (folder != m_folder) {
        m_seen.clear();
        m_folder = folder;
    }
    const qint64 now = m_clock();
    const QString prefix =
        folder.endsWith(ordalix::PathDelim) ? folder : folder + ordalix::PathDelim;
    QHash<QString, Seen> seen;
    int settled = 0;
    platform::FindHandle search;
    platform::FindData entry;
    for (bool found = search.findFirst(ordalix::toPlatformPath(prefix + QStringLiteral("*.*")),
                                       entry, false);
         found; found = search.findNext(entry)) {
        if (isFolderEntry(entry))
            continue;
        const QString name = ordalix::fromPlatformPath(entry.name);
        const QString path = prefix + name;
        Seen current{SnapshotFile(path), now, false};
        if (!current.snapshot.exists || IsInProgressName(name)) {
            seen.insert(name, current);
            continue;
        }
        const auto before = m_seen.constFind(name);
        const bool unchanged =
            before != m_seen.cend() && current.snapshot.unchangedSince(before->snapshot);
        if (unchanged)
            current.firstSeenMs = before->firstSeenMs;
        const qint64 written =
            current.snapshot.seconds * 1000 + current.snapshot.nanoseconds / 1000000;
        // A time ahead of the clock (another machine's, a skewed one) says nothing of the
        // writer: the file then waits the settle time from when it was first seen so.
        const qint64 quiet = written <= now ? now - written : now - current.firstSeenMs;
        current.settled = unchanged && quiet >= SettleMs && !FileBeingWritten(path);
        if (current.settled)
            ++settled;
        seen.insert(name, current);
    }
    m_seen = std::move(seen);
    return settled;
}

bool SettleWatch::settled(const QString& path) const {
    // The run that asks follows the look in the same folder: the name tells the file.
    const auto seen = m_seen.constFind(path.mid(path.lastIndexOf(ordalix::PathDelim) + 1));
    return seen != m_seen.cend() && seen->settled;
}

} // namespace sorting
