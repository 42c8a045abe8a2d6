/*
 * Keeps a folder sorted as files arrive: WatchFolder takes a lock for the folder, settles the
 * criteria and the settle delay from the command or the folder's settings, then runs a watcher
 * with a front that sorts each batch of files through a view listing that batch alone. Stops come
 * from Ctrl+C or SIGTERM through the shared interrupt flag, or from the event source's own stop
 * requests, which the front and the batch view turn into that same flag. The source is published
 * in g_source while the watcher runs, so the stop handler can wake it.
 */
#include "WatchRun.h"

#include <QTime>

#include <atomic>

#include "ConsoleViews.h"
#include "Placement.h"
#include "Settings.h"
#include "Sorting.h"
#include "Watcher.h"
#include "outil32_ini.h"
#include "platform_convert.h"

namespace cli {

namespace {

// Atomic because WakeWatcher reads it from the stop handler; null outside the watcher's run, when
// a wake does nothing.
std::atomic<watch::EventSource*> g_source{nullptr};

QString now() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// One batch: the file list holds the batch's files alone, each file sorted is told.
class BatchWindow : public ConsoleSortWindow {
public:
    // Only each path's last component is kept, since fileItem joins names back onto the root, as
    // for a listed folder.
    BatchWindow(Console& console, const Command& command, const QString& folder,
                const QStringList& paths, const watch::EventSource& source)
        : ConsoleSortWindow(console, command, folder), m_source(source) {
        QStringList names;
        for (const QString& path : paths)
            names.append(path.mid(path.lastIndexOf(ordalix::PathDelim) + 1));
        m_names = names;
    }
    void updateFileList() override { setFiles(m_names); }
    void setGaugeProgress(int value) override {
        // A stop asked by the window (Windows) ends the batch between two files, as a signal.
        if (m_source.stopRequested())
            SetInterrupted();
        ConsoleSortWindow::setGaugeProgress(value);
    }
    void itemSorted(const QString& item, const QString& destination) override {
        ConsoleSortWindow::itemSorted(item, destination);
        console().result(QStringLiteral("%1 rangé : %2 → %3").arg(now(), item, destination));
    }
    // Said by the front once, not at every attempt.
    void showNotStarted(const QString& reason) override {
        // The base still marks the tally as not started but gets an empty reason; the real one
        // waits for sortBatch, which tells it at most once in a row.
        ConsoleSortWindow::showNotStarted(QString());
        m_notStarted = reason;
    }
    const QString& notStartedReason() const { return m_notStarted; }

private:
    const watch::EventSource& m_source;
    QStringList m_names;
    QString m_notStarted;
};

class TerminalFront : public watch::Front {
public:
    TerminalFront(Console& console, const Command& command, const QString& folder,
                  const watch::EventSource& source)
        : m_console(console), m_command(command), m_folder(folder), m_source(source) {}

    void say(const QString& text) override { m_console.message(now() + u' ' + text); }

    // A batch that never started returns false and repeats its reason only when it differs from
    // the last told, so a held folder is not announced at every batch; any batch that got going
    // clears that memory, so the same refusal later is told again.
    bool sortBatch(const QStringList& paths) override {
        BatchWindow view(m_console, m_command, m_folder, paths, m_source);
        try {
            sorting::RangerFichiers(view);
        } catch (const EIniError& error) {
            // A journal that cannot be written ends the run, as in the window; the next batch
            // tries again.
            m_console.message(error.message());
        }
        const Tally& tally = view.tally();
        if (tally.notStarted && view.handled() == 0) {
            if (view.notStartedReason() != m_lastRefusal)
                say(view.notStartedReason());
            m_lastRefusal = view.notStartedReason();
            return false;
        }
        m_lastRefusal.clear();
        // Sorted files are already printed one by one, so a batch summary comes only when some
        // were left.
        if (tally.left > 0)
            say(QStringLiteral("%1 fichier(s) rangé(s), %2 laissé(s) en place.")
                    .arg(tally.sorted)
                    .arg(tally.left));
        return true;
    }

    bool stopRequested() const override {
        // Asked by the window (Windows): as a signal would.
        if (m_source.stopRequested())
            SetInterrupted();
        return Interrupted();
    }

private:
    Console& m_console;
    const Command& m_command;
    QString m_folder;
    const watch::EventSource& m_source;
    QString m_lastRefusal;
};

// The letter hides the dates, as the runs sort by the letter alone. Example: kind, year and month
// give "type, année, mois"; letter with year gives "lettre".
QString criteriaText(const Criteria& criteria) {
    QStringList words;
    if (criteria.kind)
        words << QStringLiteral("type");
    if (criteria.letter) {
        words << QStringLiteral("lettre");
    } else {
        if (criteria.year)
            words << QStringLiteral("année");
        if (criteria.month)
            words << QStringLiteral("mois");
        if (criteria.day)
            words << QStringLiteral("jour");
    }
    return words.join(QStringLiteral(", "));
}

} // namespace

void WakeWatcher() {
    if (watch::EventSource* source = g_source.load())
        source->wake();
}

int WatchFolder(Console& console, const Command& typed, const QString& folder) {
    watch::WatchLock lock;
    QString holder;
    // One watch per folder: the holder the lock reports is named and nothing is watched.
    if (!lock.take(folder, &holder)) {
        console.message(QStringLiteral("%1 est déjà surveillé par %2 : une seule surveillance par "
                                       "dossier.")
                            .arg(folder, holder));
        return ExitRefused;
    }
    // What the runs need: the criteria given, or the settings' (those the window saved).
    Command command = typed;
    // Batches always sort files, whatever action brought the command here.
    command.action = Action::SortFiles;
    const QString file = SettingsFileFor(folder);
    // Settings are read only when no criterion was typed; capture date, move and journal then come
    // from them too unless typed, while typed criteria leave all three as typed.
    if (!command.criteria.any()) {
        Criteria& criteria = command.criteria;
        using settings::Criterion;
        criteria.letter = settings::SavedCriterion(Criterion::Letter, file);
        criteria.year = settings::SavedCriterion(Criterion::Year, file);
        criteria.month = settings::SavedCriterion(Criterion::Month, file);
        criteria.day = settings::SavedCriterion(Criterion::Day, file);
        criteria.kind = settings::SavedCriterion(Criterion::Kind, file);
        const QString& section = settings::Section;
        if (!typed.captureDate)
            command.captureDate = IniReadBool(section, QStringLiteral("PRISEDEVUE"), false, file);
        if (!typed.move)
            command.move = IniReadBool(section, QStringLiteral("DEPLACER"), false, file);
        if (!typed.journalChosen)
            command.journal = IniReadBool(section, QStringLiteral("MOUCHARD"), false, file);
    }
    // A throwaway view checks that the criteria place something before any watching starts.
    if (!command.criteria.any() || !PlacesSomething(ConsoleSortWindow(console, command, folder))) {
        console.message(CriteriaWithoutDestinationText());
        return ExitRefused;
    }
    // A typed delay is stored for later starts; otherwise a stored one counts only from 1 to 86400
    // s, so "0", text toInt reads as 0, or "90000" all give 5 s. A settings error is told and the
    // delay already chosen is kept.
    int seconds = 5;
    try {
        if (typed.settleSeconds > 0) {
            seconds = typed.settleSeconds;
            // Kept for the next start, the service's included.
            IniWriteInteger(WatchSection, SettleKey, seconds, file);
        } else {
            const int stored =
                IniReadString(WatchSection, SettleKey, QString(), file).trimmed().toInt();
            if (stored >= 1 && stored <= 86400)
                seconds = stored;
        }
    } catch (const EIniError& error) {
        console.message(error.message());
    }

    watch::SystemEvents source;
    source.acceptStopRequests(folder);
    TerminalFront front(console, command, folder, source);
    watch::Options options;
    options.folder = folder;
    // Widened before multiplying, since a typed delay has no upper bound: 3,000,000 s would
    // overflow int in milliseconds.
    options.settleMs = qint64(seconds) * 1000;
    watch::Watcher watcher(options, source, front);
    // Published after the source exists and before start, so a stop signal can wake its wait.
    g_source = &source;
    console.message(QStringLiteral("%1 Surveillance de %2 (critères : %3 ; un fichier est rangé "
                                   "quand il n'a pas changé depuis %4 s). Ctrl+C pour arrêter.")
                        .arg(now(), folder, criteriaText(command.criteria))
                        .arg(seconds));
    watcher.start();
    watcher.run();
    // Cleared before source goes out of scope, so a late signal never wakes a destroyed source.
    g_source = nullptr;
    console.message(QStringLiteral("%1 Surveillance de %2 arrêtée.").arg(now(), folder));
    // Whatever ended the watch, the status is ExitDone.
    return ExitDone;
}

} // namespace cli
