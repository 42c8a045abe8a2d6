#include "Watcher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "FolderListing.h"
#include "InProgressName.h"
#include "RunRecord.h"
#include "outil32_DIR.h"
#include "outil32_WIN.h"
#include "platform_convert.h"

namespace watch {

namespace platform = ordalix::platform;

namespace {
QString keyOf(const QString& folder);
} // namespace

EventSource::Watch SystemEvents::watch(const QString& folder) {
    return m_changes.watch(ordalix::toPlatformPath(folder));
}

Changes SystemEvents::wait(int timeoutMs) {
    const platform::FolderChanges::Events events = m_changes.wait(timeoutMs);
    Changes changes;
    changes.overflow = events.overflow;
    changes.folderGone = events.folderGone;
    for (const platform::Path& name : events.names)
        changes.names.append(ordalix::fromPlatformPath(name));
    return changes;
}

void SystemEvents::acceptStopRequests(const QString& folder) {
    m_changes.acceptStopRequests(ordalix::toPlatformPath(StopRequestName(folder)));
}

QString StopRequestName(const QString& folder) {
    return QStringLiteral("Local\\OrdalixSurveillance-") + keyOf(folder);
}

QString SystemEvents::errorText() const {
    return QString::fromStdU16String(platform::errorText(m_changes.error()));
}

namespace {

QString parentOf(const QString& folder) {
    const qsizetype delimiter = folder.lastIndexOf(ordalix::PathDelim);
    return delimiter <= 0 ? folder.left(1) : folder.left(delimiter);
}

bool statusOf(const QString& path, platform::FileStatus& status) {
    return platform::getFileStatus(ordalix::toPlatformPath(path), status) && status.directory;
}

} // namespace

Watcher::Watcher(Options options, EventSource& source, Front& front)
    : m_options(std::move(options)), m_source(source), m_front(front),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

QString Watcher::pathOf(const QString& name) const {
    return listing::Joined(m_options.folder, name);
}

void Watcher::start() {
    const qint64 now = m_clock();
    if (!statusOf(m_options.folder, m_identity)) {
        m_gone = true;
        m_lookedMs = now;
        m_front.say(QStringLiteral("Le dossier %1 n'est pas là : la surveillance commencera quand "
                                   "il sera là.")
                        .arg(m_options.folder));
        return;
    }
    platform::FileStatus parent;
    m_wasMountPoint =
        statusOf(parentOf(m_options.folder), parent) && parent.device != m_identity.device;
    setWatch();
    listAgain(now);
}

void Watcher::setWatch() {
    const EventSource::Watch watch = m_source.watch(m_options.folder);
    const bool listsAgain = watch != EventSource::Watch::Local;
    // Said once, not at each return of the folder.
    if (listsAgain && !m_listsAgain) {
        const qint64 seconds = m_options.relistMs / 1000;
        m_front.say(
            watch == EventSource::Watch::Remote
                ? QStringLiteral("%1 est sur un partage, dont les changements faits ailleurs ne "
                                 "sont pas tous signalés : il sera relu toutes les %2 s.")
                      .arg(m_options.folder)
                      .arg(seconds)
                : QStringLiteral("Les changements de %1 ne peuvent pas être suivis (%2) : il "
                                 "sera relu toutes les %3 s.")
                      .arg(m_options.folder, m_source.errorText())
                      .arg(seconds));
    }
    m_listsAgain = listsAgain;
}

void Watcher::listAgain(qint64 now) {
    m_listedMs = now;
    const QStringList names = listing::FileNames(m_options.folder);
    const QSet<QString> present(names.cbegin(), names.cend());
    // Files gone since are forgotten; the others are seen again, each as it is now.
    for (auto it = m_pending.begin(); it != m_pending.end();)
        it = present.contains(it.key()) ? std::next(it) : m_pending.erase(it);
    for (const QString& name : names)
        seen(name, now);
}

void Watcher::seen(const QString& name, qint64 now) {
    // The runs leave alone what is being written under an in-progress name, and what bears
    // the program's own name (its settings file there, for one): handed to them, such a file
    // would come back after every batch.
    static const QString program = ExeNameUpper();
    if (IsInProgressName(name) ||
        (!program.isEmpty() && name.contains(program, Qt::CaseInsensitive))) {
        m_pending.remove(name);
        return;
    }
    const FileSnapshot snapshot = SnapshotFile(pathOf(name));
    if (!snapshot.exists || snapshot.directory) {
        m_pending.remove(name);
        return;
    }
    const auto known = m_pending.find(name);
    if (known == m_pending.end()) {
        m_pending.insert(name, {snapshot, now});
    } else if (!snapshot.unchangedSince(known->snapshot)) {
        *known = {snapshot, now};
    }
}

Watcher::State Watcher::stateOf(const QString& name, Pending& pending, qint64 now) {
    if (now - pending.sinceMs < m_options.settleMs)
        return State::Waiting;
    const QString path = pathOf(name);
    const FileSnapshot snapshot = SnapshotFile(path);
    if (!snapshot.exists || snapshot.directory)
        return State::Gone;
    if (!snapshot.unchangedSince(pending.snapshot)) {
        pending = {snapshot, now};
        return State::Waiting;
    }
    // A time ahead of the clock (another machine's) says nothing: the wait since it was seen
    // so is what counts then.
    const qint64 written = snapshot.seconds * 1000 + snapshot.nanoseconds / 1000000;
    if (written <= now && now - written < m_options.settleMs) {
        pending.sinceMs = written;
        return State::Waiting;
    }
    // Held open by its writer, which may write again at any moment: looked at again later.
    if (FileBeingWritten(path)) {
        pending.sinceMs = now;
        return State::Waiting;
    }
    return State::Settled;
}

void Watcher::sortSettled(qint64 now) {
    QStringList ready;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const State state = stateOf(it.key(), *it, now);
        if (state == State::Gone) {
            it = m_pending.erase(it);
            continue;
        }
        if (state == State::Settled)
            ready.append(it.key());
        ++it;
    }
    if (ready.isEmpty())
        return;
    // The batch's own order is the run's: the oldest arrivals first within a batch matters
    // less than that each batch is one undoable run.
    std::sort(ready.begin(), ready.end());
    for (qsizetype first = 0; first < ready.size() && !m_front.stopRequested();
         first += m_options.batchSize) {
        const QStringList names = ready.mid(first, m_options.batchSize);
        QStringList paths;
        paths.reserve(names.size());
        for (const QString& name : names)
            paths.append(pathOf(name));
        if (!m_front.sortBatch(paths)) {
            // Another run holds the folder: these wait for the next turn.
            for (const QString& name : names) {
                auto pending = m_pending.find(name);
                if (pending != m_pending.end())
                    pending->sinceMs = m_clock();
            }
            return;
        }
        afterBatch(names);
    }
}

void Watcher::afterBatch(const QStringList& names) {
    // What the run sorted has left the folder. What is still there, left with a reason the run
    // told or not reached (the run ended early), is tried again later, the wait doubling at
    // each try so that a file that cannot be copied is not told of every few seconds; a change
    // to it starts afresh.
    constexpr qint64 longestWaitMs = 10 * 60 * 1000;
    const qint64 now = m_clock();
    for (const QString& name : names) {
        const auto pending = m_pending.find(name);
        if (pending == m_pending.end())
            continue;
        const FileSnapshot snapshot = SnapshotFile(pathOf(name));
        if (!snapshot.exists || snapshot.directory) {
            m_pending.erase(pending);
        } else if (!snapshot.unchangedSince(pending->snapshot)) {
            *pending = {snapshot, now};
        } else {
            pending->attempts = std::min(pending->attempts + 1, 16);
            const qint64 wait =
                std::min(m_options.settleMs << std::min(pending->attempts, 12), longestWaitMs);
            pending->sinceMs = now + wait - m_options.settleMs;
        }
    }
}

bool Watcher::stillTheFolder() const {
    // Renamed away or replaced: its path leads elsewhere, or nowhere.
    platform::FileStatus status;
    return statusOf(m_options.folder, status) && status.device == m_identity.device &&
           status.index == m_identity.index;
}

int Watcher::waitFor(qint64 now, int maxWaitMs) const {
    qint64 wait = -1;
    const auto atMost = [&](qint64 ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    for (const Pending& pending : m_pending)
        atMost(std::max<qint64>(0, pending.sinceMs + m_options.settleMs - now));
    if (m_gone) {
        atMost(std::max<qint64>(0, m_lookedMs + m_options.lookAgainMs - now));
    } else {
        // A folder renamed away, or a disk mounted over it, tells no watch.
        atMost(std::max<qint64>(0, m_checkedMs + m_options.relistMs - now));
        if (m_listsAgain)
            atMost(std::max<qint64>(0, m_listedMs + m_options.relistMs - now));
    }
    if (maxWaitMs >= 0)
        atMost(maxWaitMs);
    // A few milliseconds more: the file system's times are coarser than the clock.
    return wait < 0 ? -1 : static_cast<int>(std::min<qint64>(wait + 10, 24 * 3600 * 1000));
}

void Watcher::lookForFolder(qint64 now) {
    m_lookedMs = now;
    platform::FileStatus status;
    if (!statusOf(m_options.folder, status))
        return;
    // An unmounted volume leaves its empty mount point behind: that is not the folder back.
    platform::FileStatus parent;
    const bool mountPoint =
        statusOf(parentOf(m_options.folder), parent) && parent.device != status.device;
    if (m_wasMountPoint && !mountPoint)
        return;
    m_gone = false;
    m_identity = status;
    m_front.say(QStringLiteral("Le dossier %1 est de nouveau là : la surveillance reprend.")
                    .arg(m_options.folder));
    setWatch();
    listAgain(now);
}

void Watcher::step(int maxWaitMs) {
    const Changes changes = m_source.wait(waitFor(m_clock(), maxWaitMs));
    const qint64 now = m_clock();
    if (m_front.stopRequested())
        return;
    if (!m_gone)
        m_checkedMs = now;
    if (!m_gone && (changes.folderGone || !stillTheFolder())) {
        m_gone = true;
        m_lookedMs = now;
        m_pending.clear();
        m_source.unwatch();
        m_front.say(QStringLiteral("Le dossier surveillé %1 n'est plus là (supprimé, déplacé ou "
                                   "démonté) : la surveillance reprendra à son retour.")
                        .arg(m_options.folder));
    }
    if (m_gone) {
        if (now - m_lookedMs >= m_options.lookAgainMs)
            lookForFolder(now);
        if (m_gone)
            return;
    }
    if (changes.overflow || (m_listsAgain && now - m_listedMs >= m_options.relistMs)) {
        listAgain(now);
    } else {
        for (const QString& name : changes.names) {
            if (listing::IsShownFile(m_options.folder, name))
                seen(name, now);
            else
                m_pending.remove(name);
        }
    }
    sortSettled(m_clock());
}

void Watcher::run() {
    while (!m_front.stopRequested())
        step();
}

namespace {

// The folder as the lock and the stop requests know it: its path with links resolved, the case
// folded where names ignore it; as given while it is not there.
QString keyOf(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    QString key = QDir::cleanPath(canonical.isEmpty() ? folder : canonical);
    if (ordalix::FileNameCase == Qt::CaseInsensitive)
        key = key.toLower();
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

QString lockPlace(const QString& folder) {
    return undo::RecordFolder() + ordalix::PathDelim + QStringLiteral("surveillance") +
           ordalix::PathDelim + keyOf(folder);
}

} // namespace

bool WatchLock::heldElsewhere(const QString& folder) {
    const QString place = lockPlace(folder);
    if (!QFileInfo(place).isDir())
        return false;
    // Shared: a watcher starting at this moment waits for the look to end.
    platform::FolderLock probe;
    return probe.take(ordalix::toPlatformPath(place), false, 0) ==
           platform::FolderLock::Result::Busy;
}

bool WatchLock::take(const QString& folder, QString* holder) {
    const QString place = lockPlace(folder);
    QDir().mkpath(place);
    const QString pidFile = place + ordalix::PathDelim + QStringLiteral("processus");
    const platform::FolderLock::Result taken =
        m_lock.take(ordalix::toPlatformPath(place), true, 1000);
    if (taken == platform::FolderLock::Result::Busy) {
        if (holder) {
            QFile file(pidFile);
            const QByteArray pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : "";
            *holder = pid.isEmpty() ? QStringLiteral("un autre processus")
                                    : QStringLiteral("processus %1").arg(QString::fromLatin1(pid));
        }
        return false;
    }
    // Where no lock can be had (a state folder on a share without locks), the watcher goes on
    // alone rather than not at all.
    if (taken == platform::FolderLock::Result::Taken) {
        // Whole or not at all, for a second watcher that reads it.
        QSaveFile file(pidFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
            file.commit();
        }
    }
    return true;
}

} // namespace watch
