#include "FileRun.h"

#include <QDir>
#include <QFileInfo>

#include "InProgressName.h"
#include "Sorting.h"
#include "StopRequest.h"
#include "outil32_DIR.h"
#include "outil32_Dialogs.h"
#include "outil32_FILE.h"
#include "platform.h"
#include "platform_convert.h"

namespace sorting {

namespace {

using ordalix::PathDelim;

const QString& ChangedReason = ChangedWhileSorted;
const QString BeingWrittenReason =
    QStringLiteral("en cours d'écriture par un autre programme : il sera rangé la prochaine fois");

} // namespace

FileRun::FileRun(SortWindow& window, bool move)
    : m_window(window), m_move(move), m_lock(window.RootFolder()),
      m_record(undo::RunKind::Files, window.RootFolder()), m_program(ExeNameUpper()),
      m_notTrashed(window,
                   QStringLiteral("%1 fichier(s) copié(s) sans pouvoir être mis à la corbeille : "
                                  "l'original reste aussi dans le dossier racine.")),
      m_unreadable(window, QStringLiteral("%1 fichier(s) laissé(s) à leur place : leur nom "
                                          "n'a pas pu être lu (codage non valide) "
                                          "ou ils ont disparu pendant le rangement.")),
      m_unreachable(window, QStringLiteral("%1 fichier(s) laissé(s) à leur place : ils n'ont "
                                           "pas pu être lus.")),
      m_changed(window,
                QStringLiteral("%1 fichier(s) modifié(s) pendant le rangement : laissé(s) à leur "
                               "place, ils seront rangés la prochaine fois.")),
      m_lane([this](const QString& original, const TrashedItem& at) {
          return m_record.originalTrashed(original, at);
      }) {}

void FileRun::execute() {
    if (RefuseToStart(m_window, m_lock, m_record))
        return;
    m_run.emplace(m_window);
    start();
    for (int i = m_count - 1; i >= 0; --i) {
        m_window.selectFile(i);
        m_window.setGaugeProgress(m_count - i);
        const QString full = m_window.selectedFileName();
        if (passedOver(full))
            continue;
        const FilePlacer::Place place = placeOf(full);
        if (leftUnplaced(full, place)) {
            if (rootLost(i + 1))
                return;
            continue;
        }
        const Next next = sortFile(i, full, place);
        if (next == Next::End || (next == Next::Sorted && afterFile(i) == Next::End))
            return;
    }
    finish();
}

void FileRun::start() {
    m_window.setPanelText(0, QStringLiteral("Patientez ..."));
    ProcessMessages();
    m_window.updateFileList();
    m_count = m_window.fileCount();
    m_window.setGaugeMinValue(0);
    m_window.setGaugeMaxValue(m_count);
    m_window.showGauge();
    m_placer.emplace(m_window, listedNames(m_window));
    if (!m_placer->problems().isEmpty())
        m_window.settingsWarning(m_placer->problems().join(QStringLiteral("\r\n")));
}

bool FileRun::passedOver(const QString& full) {
    if (full.contains(m_program, Qt::CaseInsensitive)) {
        ++m_ignored;
        return true;
    }
    // Not settled yet: the automatic mode sorts it at a later tick.
    if (!m_window.settled(full)) {
        ++m_ignored;
        return true;
    }
    if (IsInProgressName(lastComponent(full))) {
        ++m_ignored;
        caughtUp(); // the items passed over are told in the run's order
        m_window.itemIgnored(full, InProgressReason);
        return true;
    }
    return false;
}

FilePlacer::Place FileRun::placeOf(const QString& full) {
    // A capture date or a content is read through a link, which may lead to an original still
    // on its way.
    if (m_placer->readsContentOf(full) && QFileInfo(full).isSymLink())
        caughtUp();
    return m_placer->place(full);
}

bool FileRun::leftUnplaced(const QString& full, const FilePlacer::Place& place) {
    if (place.date.Year >= 1900)
        return false;
    caughtUp(); // the items left are told in the run's order
    // A file listed, then not found by its name or not readable: one the run cannot handle,
    // told with its reason.
    if (IsFile(full)) {
        m_window.itemLeft(full, UnreadableDateReason);
    } else if (ListedItemNotFound()) {
        m_unreadable.add();
        m_window.itemLeft(full, UnreadableNameReason);
    } else {
        const QString reason = LastFileErrorText();
        m_unreachable.add(reason);
        m_window.itemLeft(full, reason);
    }
    return true;
}

FileRun::Next FileRun::sortFile(int index, const QString& full, const FilePlacer::Place& place) {
    const QString name = lastComponent(full);
    const QString& relative = place.relative;
    if (!place.found) {
        beforePump();
        MsgDlg(NoDestinationWarning, mtWarning);
        reportLeft();
        return Next::End;
    }
    const QString root = m_window.RootFolder();
    const QString destination = withDelimiter(root) + relative;
    // The run behaves as if each original had gone before the next file: a folder to make may
    // take the name of one still on its way, and a link may lead to one.
    QStringList made;
    // The folder the last file went into is there still; were it gone since, this file's copy
    // or move would fail and say so.
    if (destination != m_lastFolder) {
        m_record.createFolder(
            destination, [this] { caughtUp(); }, &made);
        if (m_record.failed()) {
            stopOnRecordFailure();
            return Next::End;
        }
    }
    const QString target = destination + PathDelim + name;
    Copied copied;
    bool moving = false;
    if (m_move) {
        copied = moveIntoPlace(full, destination, target);
        moving = !copied.copyInstead;
        if (m_record.failed()) {
            stopOnRecordFailure();
            return Next::End;
        }
        if (copied.moved) {
            caughtUp(); // the files copied before it are told first
            if (m_window.Journal())
                m_log.add(root, name, destination,
                          copied.replaced ? relative + PathDelim + name : QString());
            if (copied.replaced)
                m_window.itemReplaced(full, target);
            m_window.itemSorted(full, destination);
            m_sorted = m_count - index - m_ignored;
            m_lastRelative = relative;
            m_lastFolder = destination;
            m_progressShown = false;
            return Next::Sorted;
        }
    }
    if (!moving)
        copied = copyIntoPlace(full, target, name);
    if (m_record.failed()) {
        stopOnRecordFailure();
        return Next::End;
    }
    if (!copied.done)
        return copyNotMade(index, full, destination, name, copied, made, moving);
    if (m_window.Journal())
        m_log.add(root, name, destination,
                  copied.replaced ? relative + PathDelim + name : QString());
    m_lane.send(full, destination, target, copied.source, copied.copy, copied.replaced);
    tellTrashed();
    m_sorted = m_count - index - m_ignored;
    m_lastRelative = relative;
    m_lastFolder = destination;
    m_progressShown = false;
    return Next::Sorted;
}

// The copy is written whole beside the target before anything else: only then does a different
// file holding the name go to the trash, and the copy take the name (never replacing). It only
// counts when the source is not being written and did not change meanwhile; otherwise the source
// stays where it is and the copy, never named, goes.
FileRun::Copied FileRun::copyIntoPlace(const QString& source, const QString& target,
                                       const QString& name) {
    Copied result;
    // A file another program still has open for writing would be copied half-written, and the
    // writer would go on writing into the original in the trash: it stays where it is.
    SourceFile file(source, [this] { caughtUp(); });
    if (file.beingWritten()) {
        result.reason = BeingWrittenReason;
        return result;
    }
    const FileSnapshot& before = file.snapshot();
    // A large file is copied in pieces with the window's messages handled between them: the
    // gauge and the status bar follow it, and a stop gives it up at once.
    bool stopped = false;
    const bool copied = file.copyBeside(target, [&](qint64 done, qint64 total) {
        m_window.fileCopyProgress(name, done, total);
        m_pump.whenDue([this] { beforeRegularPump(); });
        stopped = StopRequested;
        return !stopped;
    });
    if (!copied) {
        result.stopped = stopped;
        result.reason = LastFileErrorText();
        return result;
    }
    const FileSnapshot after = SnapshotFile(source);
    if (!after.unchangedSince(before)) {
        // A file that cannot be looked at any more (a share gone) did not change: that is the
        // reason to give, and the run's end may follow.
        result.reason = after.exists || ListedItemNotFound() ? ChangedReason : LastFileErrorText();
        return result;
    }
    if (!makeRoomAt(target, before, result))
        return result;
    if (!m_record.copying(source, target) || !file.publishCopy()) {
        result.reason = m_record.failed() ? m_record.failure() : LastFileErrorText();
        return result;
    }
    result.done = true;
    result.source = before;
    result.copy = file.copySnapshot();
    return result;
}

FileRun::Copied FileRun::moveIntoPlace(const QString& source, const QString& destination,
                                       const QString& target) {
    Copied result;
    // A link moved into a folder below would lead elsewhere, and a rename cannot leave its
    // volume: those are copied, their original going to the trash.
    auto volume = m_folderVolume.constFind(destination);
    if (volume == m_folderVolume.cend())
        volume = m_folderVolume.insert(destination, SnapshotFile(destination).device);
    // One open of the file tells whether it is a link, which file it is and whether another
    // program writes it.
    SourceFile file(source, [this] { caughtUp(); });
    const FileSnapshot& before = file.snapshot();
    if (before.link || !before.exists || before.device != *volume) {
        result.copyInstead = true;
        return result;
    }
    // Moved while another program writes it, a download would go on growing in its folder.
    if (file.beingWritten()) {
        result.reason = BeingWrittenReason;
        return result;
    }
    if (!makeRoomAt(target, before, result))
        return result;
    if (!m_record.fileMoving(source, target, before) ||
        !ordalix::platform::renameNoReplace(ordalix::toPlatformPath(source),
                                            ordalix::toPlatformPath(target))) {
        result.reason = m_record.failed() ? m_record.failure() : LastFileErrorText();
        return result;
    }
    result.moved = true;
    return result;
}

bool FileRun::makeRoomAt(const QString& target, const FileSnapshot& file, Copied& result) {
    const FileSnapshot existing = SnapshotFile(target);
    if (!existing.exists)
        return true;
    if (existing.sameFileAs(file)) {
        result.reason = QStringLiteral("le fichier est déjà à cette place");
        return false;
    }
    if (existing.directory) {
        result.reason = QStringLiteral("un dossier porte son nom dans ") + target;
        return false;
    }
    if (!RecycleFile(target,
                     [&](const TrashedItem& at) { return m_record.targetReplaced(target, at); })) {
        result.reason = LastFileErrorText();
        return false;
    }
    result.replaced = true;
    return true;
}

FileRun::Next FileRun::copyNotMade(int index, const QString& full, const QString& destination,
                                   const QString& name, const Copied& copied,
                                   const QStringList& made, bool moving) {
    beforePump();         // a message box handles messages too
    m_lastFolder.clear(); // the next file looks at its folder again, in case this one failed there
    // A folder made for this file alone does not stay behind, empty.
    for (auto level = made.crbegin(); level != made.crend(); ++level)
        QDir().rmdir(*level);
    if (copied.stopped) {
        // The copy given up is gone with its file; the original never moved.
        stopByUser(index + 1);
        return Next::End;
    }
    if (copied.reason == ChangedReason) {
        m_changed.add({});
        m_window.itemLeft(full, ChangedReason);
        return Next::Left;
    }
    m_window.itemLeft(full, copied.reason == BeingWrittenReason
                                ? BeingWrittenReason
                                : (moving ? QStringLiteral("échec du déplacement dans %1 : %2")
                                          : QStringLiteral("échec de la copie dans %1 : %2"))
                                      .arg(destination, copied.reason));
    if (copied.reason != BeingWrittenReason && rootLost(index + 1))
        return Next::End;
    m_window.runWarning((moving ? QStringLiteral("Echec du déplacement\r\n\r\n")
                                : QStringLiteral("#740: Echec copie\r\n\r\n")) +
                            name + QStringLiteral("\r\n\r\nDans \r\n\r\n") + destination,
                        mtCustom);
    return Next::Left;
}

FileRun::Next FileRun::afterFile(int index) {
    m_pump.whenDue([this] { beforeRegularPump(); });
    if (m_record.failed()) {
        stopOnRecordFailure();
        return Next::End;
    }
    if (StopRequested) {
        beforePump();
        stopByUser(index);
        return Next::End;
    }
    return Next::Sorted;
}

void FileRun::finish() {
    beforePump();
    if (m_record.failed()) {
        stopOnRecordFailure();
        return;
    }
    if (!m_window.AutoMode() && m_window.Warnings())
        InfoDlg(QString::asprintf("%d fichiers rangés %d fichiers ignorés",
                                  m_window.fileCount() - m_ignored, m_ignored));
    reportLeft();
    m_window.updateFileList();
    if (!m_window.AutoMode())
        m_window.openRootFolder();
}

void FileRun::tellTrashed() {
    for (const TrashLane::Outcome& done : m_lane.takeOutcomes()) {
        if (done.trashed) {
            if (done.replaced)
                m_window.itemReplaced(done.original, done.copyPath);
            m_window.itemSorted(done.original, done.destination);
            continue;
        }
        if (done.changed) {
            m_changed.add({});
            m_window.itemLeft(done.original, done.reason);
            continue;
        }
        m_notTrashed.add(done.reason);
        m_window.itemLeft(done.original,
                          QStringLiteral("copié dans ") + done.destination +
                              QStringLiteral(", mais l'original n'a pas pu aller à la "
                                             "corbeille : ") +
                              done.reason);
    }
}

// Whatever the window shows or asks next finds every original handed over already tried.
void FileRun::caughtUp() {
    m_lane.finish();
    tellTrashed();
}

void FileRun::beforePump() {
    caughtUp();
    m_log.flush();
    showProgress();
}

void FileRun::beforeRegularPump() {
    caughtUp();
    m_log.flushWhenDue();
    showProgress();
}

void FileRun::showProgress() {
    if (m_progressShown)
        return;
    m_progressShown = true;
    m_window.setPanelText(
        0, QString::asprintf("%d fichiers rangés, %d fichiers ignorés", m_sorted, m_ignored));
    m_window.setPanelText(1, QStringLiteral("=> Dossier = ") + m_lastRelative + PathDelim);
}

void FileRun::reportLeft() {
    m_notTrashed.report();
    m_unreadable.report();
    m_unreachable.report();
    m_changed.report();
}

// A step whose line is not in the record is never taken: the run ends there, as a stop.
void FileRun::stopOnRecordFailure() {
    beforePump();
    TellNotDone(m_window, RecordFailureText(m_record, m_sorted), mtError);
    reportLeft();
}

// A root folder out of reach (a share whose server went, a disk taken out) fails every file after
// this one the same way: the run ends there and says so once.
bool FileRun::rootLost(int remaining) {
    if (FolderReachable(m_window.RootFolder()))
        return false;
    const QString reason = LastFileErrorText();
    beforePump();
    TellNotDone(m_window,
                QStringLiteral("Le dossier racine n'est plus accessible (%1) : le rangement "
                               "s'arrête, %2 fichier(s) restent à leur place. Ils seront rangés "
                               "quand il sera de nouveau là.")
                    .arg(reason)
                    .arg(remaining),
                mtError);
    m_window.setPanelText(0, QString::asprintf("%d fichiers restants", remaining));
    reportLeft();
    return true;
}

void FileRun::stopByUser(int remaining) {
    InfoDlg(QStringLiteral("Interruption utilisateur"));
    m_window.setPanelText(0, QString::asprintf("%d fichiers restants", remaining));
    reportLeft();
}

} // namespace sorting
