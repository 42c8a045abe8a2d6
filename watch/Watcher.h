// The background watcher: hears of the files arriving in one folder and hands each to a file
// run, in batches, once it has settled; never a file still being written.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "outil32_FILE.h"
#include "platform.h"

namespace watch {

// What the system says changed in the folder.
struct Changes {
    QStringList names;       // entries created, written, renamed or removed (no sub-folders)
    bool overflow = false;   // some changes were lost: the folder is to be listed again
    bool folderGone = false; // the folder was removed, moved away or unmounted
};

// Where the watcher hears of changes: the system's notifications, or a test's own.
class EventSource {
public:
    using Watch = ordalix::platform::FolderChanges::Watch;
    virtual ~EventSource() = default;
    virtual Watch watch(const QString& folder) = 0;
    // The folder is gone: nothing of it is held any longer.
    virtual void unwatch() {}
    // At most `timeoutMs` (-1: without end); a wake() ends it early.
    virtual Changes wait(int timeoutMs) = 0;
    // Safe from a signal handler.
    virtual void wake() = 0;
    // Why a watch failed, in French.
    virtual QString errorText() const { return {}; }
    // Another process asked the watcher to stop (Windows: StopRequestName).
    virtual bool stopRequested() const { return false; }
};

// The system's notifications.
class SystemEvents : public EventSource {
public:
    Watch watch(const QString& folder) override;
    void unwatch() override { m_changes.unwatch(); }
    Changes wait(int timeoutMs) override;
    void wake() override { m_changes.wake(); }
    QString errorText() const override;
    bool stopRequested() const override { return m_changes.stopRequested(); }
    // From now on, another process may ask this watcher of `folder` to stop.
    void acceptStopRequests(const QString& folder);

private:
    ordalix::platform::FolderChanges m_changes;
};

// The name under which the watcher of `folder` takes stop requests from other processes
// (ordalix::platform::requestStop), after the folder's identity.
QString StopRequestName(const QString& folder);

// The front end that runs the batches and says what happens.
class Front {
public:
    virtual ~Front() = default;
    // One line for the user, in French.
    virtual void say(const QString& text) = 0;
    // One file run over these files (full paths) of the folder; false when it could not start
    // (another run holds the folder): they are tried again later.
    virtual bool sortBatch(const QStringList& paths) = 0;
    virtual bool stopRequested() const = 0;
};

struct Options {
    QString folder;            // absolute and clean
    qint64 settleMs = 5000;    // how long a file must be left alone
    int batchSize = 1000;      // files per run at most
    qint64 relistMs = 30000;   // a share, or a folder without notifications, listed again
    qint64 lookAgainMs = 2000; // a folder that is gone, looked for again
};

class Watcher {
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    Watcher(Options options, EventSource& source, Front& front);
    // Tests set their own clock rather than wait.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Watches the folder and takes the files already there as arrivals.
    void start();
    // One wait, at most `maxWaitMs` (-1: until something happens), then the batches of the
    // files that have settled.
    void step(int maxWaitMs = -1);
    // Steps until the front asks to stop.
    void run();

    // The files seen and not handed to a run yet.
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    bool folderPresent() const { return !m_gone; }

private:
    struct Pending {
        FileSnapshot snapshot;
        qint64 sinceMs = 0; // when this very snapshot was first seen
        int attempts = 0;   // runs it was handed to and is still there after
    };

    enum class State { Waiting, Settled, Gone };

    void seen(const QString& name, qint64 now);
    void listAgain(qint64 now);
    void setWatch();
    void lookForFolder(qint64 now);
    bool stillTheFolder() const;
    void afterBatch(const QStringList& names);
    State stateOf(const QString& name, Pending& pending, qint64 now);
    void sortSettled(qint64 now);
    int waitFor(qint64 now, int maxWaitMs) const;
    QString pathOf(const QString& name) const;

    Options m_options;
    EventSource& m_source;
    Front& m_front;
    Clock m_clock;
    QHash<QString, Pending> m_pending; // by name
    bool m_listsAgain = false;         // notifications may miss changes: list every relistMs
    qint64 m_listedMs = 0;
    bool m_gone = false;
    qint64 m_lookedMs = 0;
    qint64 m_checkedMs = 0;                   // when the folder's path was last seen to lead to it
    ordalix::platform::FileStatus m_identity; // the folder as it was when watched
    bool m_wasMountPoint = false;
};

// One watcher per folder, across processes: held for the watcher's life. Keyed by the folder's
// path, its links resolved: a folder that goes and comes back is still the one watched.
class WatchLock {
public:
    WatchLock() = default;
    // False when another process watches `folder`; `holder` then names it ("processus 1234").
    bool take(const QString& folder, QString* holder);
    // Whether another process watches `folder` now; makes nothing.
    static bool heldElsewhere(const QString& folder);

private:
    ordalix::platform::FolderLock m_lock;
};

} // namespace watch
