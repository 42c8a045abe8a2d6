// The sort of the files lying in the root folder. Each member function is one step of a file (its
// place, its folder, its copy beside, the trash of its original, the journal) or of telling the
// window; the run's state is the members, as the run record's steps are its own.
#pragma once

#include <QHash>
#include <QStringList>

#include <optional>

#include "Journal.h"
#include "Placement.h"
#include "RunLock.h"
#include "RunParts.h"
#include "RunRecord.h"
#include "TrashLane.h"
#include "outil32_WIN.h"

namespace sorting {

class FileRun {
public:
    // Takes the root folder's run lock (or learns who holds it); nothing else happens yet.
    // `move`: each file on the root folder's volume is moved into its folder rather than copied
    // there with its original sent to the trash.
    FileRun(SortWindow& window, bool move);
    // Sorts the files the list shows, from the last up, until the end, a stop or a failure.
    void execute();

private:
    // What became of one copy.
    struct Copied {
        bool done = false;
        bool stopped = false;     // a stop came during the copy of a large file: it was given up
        bool replaced = false;    // a different file held the name: it went to the trash
        bool moved = false;       // moved into place rather than copied
        bool copyInstead = false; // cannot be moved: copied then trashed as in a copy run
        QString reason;           // why not, when not
        FileSnapshot source;      // the original as copied
        FileSnapshot copy;        // the copy as made: only that may be removed without the trash
    };
    // What a file's steps leave the run to do.
    enum class Next { Sorted, Left, End };

    // The list read again, the gauge set up, the [TYPES] problems told.
    void start();
    // The files no run takes: the program's own, those not settled yet, those still being
    // downloaded or saved. Counted as ignored; true when `full` is one.
    bool passedOver(const QString& full);
    // The file's place from its date, kind or capture date.
    FilePlacer::Place placeOf(const QString& full);
    // A file whose name or date cannot be read stays, told; true when `full` is one.
    bool leftUnplaced(const QString& full, const FilePlacer::Place& place);
    // One file from its place to the hand-over of its original to the trash.
    Next sortFile(int index, const QString& full, const FilePlacer::Place& place);
    // The copy written whole beside its target, then given the name (see the .cpp).
    Copied copyIntoPlace(const QString& source, const QString& target, const QString& name);
    // The move of a file into its folder, on one volume; `done` false with no reason when it
    // must be copied instead (a link, another volume).
    Copied moveIntoPlace(const QString& source, const QString& destination, const QString& target);
    // The target's name made free for `file`: a different file holding it goes to the trash
    // (`result.replaced`); false, with the reason in `result`, when it cannot be.
    bool makeRoomAt(const QString& target, const FileSnapshot& file, Copied& result);
    // A copy (or move) not made: the folders made for it go, and the run says why or stops.
    Next copyNotMade(int index, const QString& full, const QString& destination,
                     const QString& name, const Copied& copied, const QStringList& made,
                     bool moving);
    // After each file sorted: the window's messages when due; a failed record or a stop ends
    // the run.
    Next afterFile(int index);
    void finish();

    // What the window is told, and when.
    void tellTrashed();
    void caughtUp();
    void beforePump();
    void beforeRegularPump();
    void showProgress();
    void reportLeft();
    void stopOnRecordFailure();
    void stopByUser(int remaining);
    bool rootLost(int remaining);

    SortWindow& m_window;
    const bool m_move;
    QHash<QString, quint64> m_folderVolume; // the volume of each destination folder, looked at once
    const undo::RunLock m_lock;
    undo::RunRecord m_record;
    std::optional<Run> m_run;
    journal::FileMoveLog m_log;
    // The records kept back are written at least four times a second, and before a message
    // box, a stop or the end, so that whatever the user sees next finds them on disk.
    RunMessagePump m_pump;
    std::optional<FilePlacer> m_placer;
    const QString m_program;
    int m_count = 0;
    int m_ignored = 0;
    LeftBehind m_notTrashed;
    LeftBehind m_unreadable;
    LeftBehind m_unreachable; // listed, then not readable: a share cut off, a permission
    LeftBehind m_changed;
    // The status bar tells of the last file sorted; nothing shows it between two pumps, so its
    // texts are made only before a pump, a message box or the run's end.
    int m_sorted = 0;
    QString m_lastRelative;
    QString m_lastFolder; // where the last file sorted went
    bool m_progressShown = true;
    // The originals go to the trash beside the copies; what became of them is told on the run's
    // own thread, in their order.
    TrashLane m_lane;
};

} // namespace sorting
