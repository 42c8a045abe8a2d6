/*
 * Wraps the platform's file calls behind QString paths, converting each path on the way in and
 * names and error texts on the way out. FileSnapshot records size, last-write time and
 * device/index identity so two looks can be compared; SnapshotFile and SourceFile fill it through
 * snapshotOf. SourceFile opens a source once, takes its snapshot and writer state from that open,
 * writes a copy beside the destination with copyBeside, and then names it with publishCopy.
 */
#include "outil32_FILE.h"

#include <QFile>
#include <QLocale>

#include "platform_convert.h"

#ifndef _WIN32
#include <algorithm>
#include <atomic>
#include <ctime>
#endif

using namespace ordalix;

namespace {

QDateTime localTime(const platform::FileTime& time) {
    // Whole seconds become milliseconds and nanoseconds are cut down to milliseconds: 12 s and
    // 345678901 ns give 12345 ms.
    const qint64 msecs = time.secondsSinceEpoch * 1000 + time.nanoseconds / 1000000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
}

// The local time of an instant as a DateTimeValue. Qt has the C library look at the system's
// time zone again at every conversion (a look at /etc/localtime each time); a run or a plan
// converts one time per file, so here the zone is looked at again once a second at most.
DateTimeValue localValue(const platform::FileTime& time) {
#ifdef _WIN32
    const QDateTime local = localTime(time);
    return local.isValid() ? DateTimeValue::fromDateTime(local) : DateTimeValue{};
#else
    static std::atomic<qint64> zoneLookedAt{-1};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // exchange stores this second and returns the one stored before, so tzset runs only on the
    // first call in each second, including the very first call, where the stored -1 differs.
    if (zoneLookedAt.exchange(now, std::memory_order_relaxed) != now)
        ::tzset();
    const std::time_t seconds = static_cast<std::time_t>(time.secondsSinceEpoch);
    struct tm parts {};
    if (!::localtime_r(&seconds, &parts))
        return {};
    // struct tm counts years from 1900 and months from 0, hence the offsets; a date or time out of
    // range gives an empty value.
    const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    // A leap second reads as the last second of its minute.
    const QTime clock(parts.tm_hour, parts.tm_min, std::min(parts.tm_sec, 59),
                      static_cast<int>(time.nanoseconds / 1000000));
    return date.isValid() && clock.isValid() ? DateTimeValue::fromLocal(date, clock)
                                             : DateTimeValue{};
#endif
}

} // namespace

bool FileCopy(const QString& source, const QString& destination) {
    return platform::copyFile(toPlatformPath(source), toPlatformPath(destination), false);
}

bool FileMoveReplace(const QString& source, const QString& destination) {
    return platform::moveFile(toPlatformPath(source), toPlatformPath(destination),
                              platform::MoveFileReplaceExisting);
}

bool ShellMove(const QString& source, const QString& destination) {
    platform::ShellFileOperation operation;
    operation.function = platform::FoMove;
    operation.from = toPlatformPath(source);
    operation.to = toPlatformPath(destination);
    operation.flags = platform::FofFilesOnly;
    // The move counts as done only when the call returns 0.
    return platform::shellFileOperation(operation) == 0;
}

bool CanTrashFrom(const QString& folder) {
    return platform::canTrashFrom(toPlatformPath(folder));
}

bool RecycleFile(const QString& path) {
    platform::ShellFileOperation operation;
    operation.function = platform::FoDelete;
    operation.from = toPlatformPath(path);
    // No progress window and no question to the user; FofAllowUndo sends the deleted item to the
    // bin.
    operation.flags = platform::FofSilent | platform::FofNoConfirmation | platform::FofAllowUndo;
    return platform::shellFileOperation(operation) == 0;
}

bool RecycleFile(const QString& path, ::TrashedItem* where) {
    platform::TrashedItem placed;
    // The platform is asked where the item went only when the caller wants to know.
    if (!platform::moveToTrash(toPlatformPath(path), where ? &placed : nullptr))
        return false;
    if (where) {
        where->item = fromPlatformPath(placed.item);
        where->info = fromPlatformPath(placed.info);
    }
    return true;
}

bool RecycleFile(const QString& path, const std::function<bool(const ::TrashedItem&)>& beforeMove,
                 ::TrashedItem* where) {
    ::TrashedItem told;
    const bool moved = platform::moveToTrash(
        toPlatformPath(path), nullptr, [&](const platform::TrashedItem& placed) {
            // The place is kept as the callback is told it, and copied to where only once the move
            // succeeds.
            told = ::TrashedItem{fromPlatformPath(placed.item), fromPlatformPath(placed.info)};
            return beforeMove(told);
        });
    if (moved && where)
        *where = told;
    return moved;
}

bool MoveBackFromTrash(const ::TrashedItem& at, const QString& original) {
    // An empty item has no known place in the trash; flag 0 moves without replacing, so a name
    // taken at original makes the call fail.
    if (at.item.isEmpty() ||
        !platform::moveFile(toPlatformPath(at.item), toPlatformPath(original), 0))
        return false;
    // The info file is removed only once the item is back; a failed removal does not change the
    // result.
    if (!at.info.isEmpty())
        QFile::remove(at.info);
    return true;
}

bool FileBeingWritten(const QString& path) {
    return platform::isOpenForWritingElsewhere(toPlatformPath(path));
}

DateTimeValue FileTimeStamp(const QString& path) {
    platform::FindHandle search;
    platform::FindData entry;
    if (!search.findFirst(toPlatformPath(path), entry))
        return {};
    return localValue(entry.lastWriteTime);
}

QString FileDateStr(const QString& path) {
    const platform::Path native = toPlatformPath(path);
    const std::uint32_t attributes = platform::getFileAttributes(native);
    platform::FileTime time;
    if (attributes == platform::InvalidFileAttributes ||
        HasFlags(static_cast<int>(attributes), platform::FileAttributeDirectory) ||
        !platform::getLastWriteTime(native, time))
        return {};
    // Only the date part is formatted; the time of day is dropped.
    const QDateTime local = localTime(time);
    return local.isValid() ? QLocale().toString(local.date(), QLocale::ShortFormat) : QString();
}

int CountFiles(const QString& folder, const QString& mask) {
    platform::FindHandle search;
    platform::FindData entry;
    int count = 0;
    // The delimiter goes in even after one already there, as callers expect.
    for (bool found = search.findFirst(toPlatformPath(folder + PathDelim + mask), entry, false);
         found; found = search.findNext(entry)) {
        if (!HasFlags(static_cast<int>(entry.attributes), platform::FileAttributeDirectory))
            ++count;
    }
    return count;
}

bool FileSnapshot::sameFileAs(const FileSnapshot& other) const {
    // Identity needs both looks to have found the file: two missing files are never the same file.
    return exists && other.exists && device == other.device && index == other.index;
}

bool FileSnapshot::unchangedSince(const FileSnapshot& earlier) const {
    return sameFileAs(earlier) && unwrittenSince(earlier);
}

bool FileSnapshot::unwrittenSince(const FileSnapshot& earlier) const {
    // Size and the full nanosecond time must match; device and index are not compared.
    return exists && earlier.exists && size == earlier.size && seconds == earlier.seconds &&
           nanoseconds == earlier.nanoseconds;
}

namespace {

FileSnapshot snapshotOf(const platform::FileStatus& status) {
    FileSnapshot snapshot;
    snapshot.exists = true;
    snapshot.directory = status.directory;
    snapshot.size = status.size;
    snapshot.seconds = status.lastWriteTime.secondsSinceEpoch;
    snapshot.nanoseconds = status.lastWriteTime.nanoseconds;
    snapshot.device = status.device;
    snapshot.index = status.index;
    snapshot.link = status.link;
    return snapshot;
}

} // namespace

FileSnapshot SnapshotFile(const QString& path) {
    platform::FileStatus status;
    // A failed status read leaves exists false, so every comparison with this snapshot is false.
    if (!platform::getFileStatus(toPlatformPath(path), status))
        return {};
    return snapshotOf(status);
}

SourceFile::SourceFile(const QString& path, const std::function<void()>& beforeFollowingLink)
    : m_source(std::make_unique<platform::CopySource>(toPlatformPath(path), beforeFollowingLink)) {
    // Snapshot and writer state come from the same open source the copy later reads; a source that
    // does not exist keeps the empty snapshot.
    if (m_source->exists())
        m_snapshot = snapshotOf(m_source->status());
    m_beingWritten = m_source->beingWritten();
}

SourceFile::~SourceFile() = default;

bool SourceFile::copyBeside(const QString& destination, const CopyProgress& progress) {
    auto copy = std::make_unique<platform::PendingCopy>();
    const platform::CopyProgress told = [&](std::uint64_t done, std::uint64_t total) {
        // Without a progress callback the copy is never cancelled; the byte counts are converted
        // to qint64.
        return !progress || progress(qint64(done), qint64(total));
    };
    if (!copy->write(*m_source, toPlatformPath(destination), told))
        return false;
    // The copy is kept only once written whole, so publishCopy and copySnapshot never see a
    // partial one.
    m_copy = std::move(copy);
    return true;
}

bool SourceFile::publishCopy() {
    return m_copy && m_copy->publish();
}

FileSnapshot SourceFile::copySnapshot() const {
    platform::FileStatus status;
    // Empty when there is no copy yet or its status cannot be read.
    return m_copy && m_copy->status(status) ? snapshotOf(status) : FileSnapshot{};
}

QString LastFileErrorText() {
    return fromPlatformPath(platform::lastErrorText());
}
