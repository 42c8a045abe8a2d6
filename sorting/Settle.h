// Which files of a folder have settled, for the automatic mode: a file still being written (a
// log appended to, a download that resumes, a video fed through a pipe) is sorted only once its
// writer has left it alone for a while, never half-way.
#pragma once

#include <QHash>
#include <QString>

#include <functional>

#include "outil32_FILE.h"

namespace sorting {

class SettleWatch {
public:
    // Milliseconds since the epoch, as the file system's times are compared with it.
    using Clock = std::function<qint64()>;
    // How long a file must have been left alone: a writer quiet for longer is taken as done.
    static constexpr qint64 SettleMs = 5000;

    SettleWatch();
    // Tests set their own clock rather than wait.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Looks at the files of `folder` once, as the automatic mode's timer does at each tick, and
    // returns how many have settled: last written at least the settle time ago, with the same
    // size and time as at the previous look, and open for writing by no program. Names of
    // downloads and saves in progress never settle.
    int look(const QString& folder);
    // Whether the file at `path`, in the folder last looked at, had settled then.
    bool settled(const QString& path) const;

private:
    struct Seen {
        FileSnapshot snapshot;
        qint64 firstSeenMs = 0; // when this very snapshot was first seen
        bool settled = false;
    };
    Clock m_clock;
    QString m_folder;
    QHash<QString, Seen> m_seen; // by name
};

} // namespace sorting
