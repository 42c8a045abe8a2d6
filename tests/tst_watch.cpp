// The background watcher: which arrivals it hands to a run and when, the changes it hears of
// through the system or its own event source, a folder that goes and comes back; and the
// command as a service runs it: stopped by a signal mid-batch, alone on its folder, with the
// settings' criteria.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#ifndef _WIN32
#include <csignal>
#endif

#include "BackgroundWatch.h"
#include "ProgramRun.h"
#include "TestFiles.h"
#include "Watcher.h"
#include "platform_convert.h"

namespace {

constexpr qint64 kSettleMs = 400;
// How long a test waits for what must happen: long enough for a loaded machine, since only
// what must not happen is bounded by the settle time.
constexpr int kPatienceMs = 15000;

// Records what the watcher hands over, as a run would receive it, and sorts it as a run would:
// out of the folder, into a sub-folder; unless `leave` keeps the files where they are.
class RecordingFront : public watch::Front {
public:
    void say(const QString& text) override { said.append(text); }
    bool sortBatch(const QStringList& paths) override {
        batches.append(paths);
        if (!accept)
            return false;
        for (const QString& path : paths) {
            const qsizetype delimiter = path.lastIndexOf(QDir::separator());
            const QString name = path.mid(delimiter + 1);
            handed.append(name);
            const QString sorted = path.left(delimiter) + "/rangé/";
            if (!leave && (!QDir().mkpath(sorted) || !QFile::rename(path, sorted + name)))
                qWarning("cannot sort %s", qPrintable(path));
        }
        return true;
    }
    bool stopRequested() const override { return false; }

    QStringList said;
    QList<QStringList> batches;
    QStringList handed; // names, in the order handed
    bool accept = true; // false: another run holds the folder
    bool leave = false; // true: the run leaves the files where they are
};

// Changes given by the test.
class QueuedSource : public watch::EventSource {
public:
    Watch watch(const QString&) override { return answer; }
    watch::Changes wait(int) override {
        return queue.isEmpty() ? watch::Changes{} : queue.takeFirst();
    }
    void wake() override {}

    Watch answer = Watch::Local;
    QList<watch::Changes> queue;
};

// Steps the watcher until `done` or `ms` have passed; `each` runs between steps.
bool stepUntil(watch::Watcher& watcher, const std::function<bool()>& done, int ms,
               const std::function<void()>& each = {}) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        if (each)
            each();
        watcher.step(50);
    }
    return true;
}

} // namespace

class TestWatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void arrivals_data();
    void arrivals();
    void growingFileWaitsUntilItStops();
    void fileHeldOpenWaitsForItsWriter();
    void renamedDownloadIsHandedOnceUnderItsName();
    void overflowAndSharesListTheFolderAgain();
    void busyFolderIsTriedAgain();
    void leftFileIsTriedAgainLater();
    void folderRemovedThenBack();
    void folderRenamedAwayIsNoticedWithoutAnEvent();

    void escapedPaths_data();
    void escapedPaths();
    void backgroundServiceOnAndOff();

    void signalStopsBetweenFilesAndTheBatchIsUndone();
    void secondWatcherIsRefused();
    void watcherWaitsForItsFolder();
    void windowStopsTheWatcherOnWindows();
    void criteriaAndSettleTimeFromTheSettings();

private:
    QString path(const QString& name) const { return TestFiles::native(m_folder + "/" + name); }
    watch::Options options() const {
        watch::Options options;
        options.folder = TestFiles::native(m_folder);
        options.settleMs = kSettleMs;
        options.lookAgainMs = 100;
        options.relistMs = 300;
        return options;
    }
    ProgramRun::Result runProgram(const QStringList& arguments);
    QProcess* startWatcher(const QStringList& arguments);

    QTemporaryDir m_programDir;
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_folder;
};

void TestWatch::initTestCase() {
    // Under a name no test path holds: the runs leave alone the files that hold the program's.
    QVERIFY(m_programDir.isValid());
    m_program = ProgramRun::install(ORDALIX_PROGRAM, m_programDir.path());
    QVERIFY(!m_program.isEmpty());
}

void TestWatch::init() {
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_folder = m_work->filePath("Téléchargements");
    QVERIFY(QDir().mkpath(m_folder));
}

void TestWatch::arrivals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("handed");
    QTest::newRow("a finished file") << "facture.pdf" << true;
    QTest::newRow("a hidden file") << ".directory.txt" << false;
    QTest::newRow("a name without a dot") << "LISEZMOI" << false;
    QTest::newRow("a sub-folder") << "sauvegarde.d/" << false;
    for (const char* name : {"film.mkv.part", "iso.partial", "setup.exe.crdownload",
                             "page.download", "opera.opdownload", "debian.iso.!qB", "export.tmp",
                             "~$lettre.docx", ".~lock.budget.ods#"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestWatch::arrivals() {
    QFETCH(QString, name);
    QFETCH(bool, handed);
    watch::SystemEvents source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    QElapsedTimer clock;
    clock.start();
    if (name.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(path(name)));
    } else {
        QVERIFY(TestFiles::write(path(name), "contenu"));
        if (name.startsWith(u'.') && !name.startsWith(QStringLiteral(".~lock")))
            QVERIFY(TestFiles::hide(path(name)));
    }
    const bool reached = stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); },
        handed ? kPatienceMs : int(kSettleMs) * 4);
    QCOMPARE(reached, handed);
    if (handed) {
        QCOMPARE(front.handed, QStringList{name});
        // Not before it settled.
        QVERIFY2(clock.elapsed() >= kSettleMs, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestWatch::growingFileWaitsUntilItStops() {
    watch::SystemEvents source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    // A download that resumes: appended to and closed again every 100 ms, for 1.5 s.
    QElapsedTimer clock;
    clock.start();
    qint64 lastWrite = 0;
    int writes = 0;
    const auto append = [&] {
        if (writes >= 15 || clock.elapsed() < writes * 100)
            return;
        QFile file(path("video.mp4"));
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(4096, 'v'));
        file.close();
        lastWrite = clock.elapsed();
        ++writes;
    };
    QVERIFY(stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, kPatienceMs, append));
    QCOMPARE(writes, 15);
    QVERIFY2(clock.elapsed() - lastWrite >= kSettleMs, "handed while it still grew");
    QCOMPARE(front.handed, QStringList{"video.mp4"});
}

void TestWatch::fileHeldOpenWaitsForItsWriter() {
    watch::SystemEvents source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    QVERIFY(TestFiles::write(path("journal.log"), "début\n"));
    TestFiles::HeldForWriting writer(path("journal.log"));
    QVERIFY(writer.holding());
    QVERIFY(!stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, int(kSettleMs) * 4));
    writer.release();
    QVERIFY(stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, kPatienceMs));
    QCOMPARE(front.handed, QStringList{"journal.log"});
}

void TestWatch::renamedDownloadIsHandedOnceUnderItsName() {
    watch::SystemEvents source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    QVERIFY(TestFiles::write(path("film.mkv.crdownload"), QByteArray(1000, 'f')));
    QVERIFY(!stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, int(kSettleMs) * 2));
    QVERIFY(QFile::rename(path("film.mkv.crdownload"), path("film.mkv")));
    QVERIFY(stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, kPatienceMs));
    // The run has not moved it (the front only records): it is not handed twice.
    QVERIFY(!stepUntil(
        watcher, [&] { return front.handed.size() > 1; }, int(kSettleMs) * 2));
    QCOMPARE(front.handed, QStringList{"film.mkv"});
}

void TestWatch::overflowAndSharesListTheFolderAgain() {
    QueuedSource source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    // Files the source never told of: found when it says some changes were lost.
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(TestFiles::write(path(name)));
    QVERIFY(!stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, int(kSettleMs) * 2));
    watch::Changes lost;
    lost.overflow = true;
    source.queue.append(lost);
    QVERIFY(stepUntil(
        watcher, [&] { return front.handed.size() == 3; }, kPatienceMs));
    QCOMPARE(front.batches.size(), 1); // one run for the three
    QVERIFY(front.said.isEmpty());

    // A share: listed again on its own, said once.
    QueuedSource share;
    share.answer = watch::EventSource::Watch::Remote;
    RecordingFront shareFront;
    QVERIFY(QDir(m_folder).removeRecursively() && QDir().mkpath(m_folder));
    watch::Watcher onShare(options(), share, shareFront);
    onShare.start();
    QCOMPARE(shareFront.said.size(), 1);
    QVERIFY(shareFront.said.first().contains("partage"));
    QVERIFY(TestFiles::write(path("d.txt")));
    QVERIFY(stepUntil(
        onShare, [&] { return !shareFront.handed.isEmpty(); }, kPatienceMs));
    QCOMPARE(shareFront.handed, QStringList{"d.txt"});
    QCOMPARE(shareFront.said.size(), 1);
}

void TestWatch::busyFolderIsTriedAgain() {
    QueuedSource source;
    RecordingFront front;
    front.accept = false; // another run holds the folder
    watch::Watcher watcher(options(), source, front);
    QVERIFY(TestFiles::write(path("a.txt")));
    watcher.start();
    QVERIFY(stepUntil(
        watcher, [&] { return front.batches.size() == 1; }, kPatienceMs));
    QCOMPARE(watcher.pendingCount(), 1);
    front.accept = true;
    QVERIFY(stepUntil(
        watcher, [&] { return front.batches.size() == 2; }, kPatienceMs));
    QCOMPARE(watcher.pendingCount(), 0);
}

void TestWatch::leftFileIsTriedAgainLater() {
    QueuedSource source;
    RecordingFront front;
    front.leave = true; // the run could not copy it
    watch::Watcher watcher(options(), source, front);
    QVERIFY(TestFiles::write(path("a.txt")));
    watcher.start();
    QVERIFY(stepUntil(
        watcher, [&] { return front.batches.size() == 1; }, kPatienceMs));
    // Not again at once: later, and later still after that.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(stepUntil(
        watcher, [&] { return front.batches.size() == 2; }, kPatienceMs));
    QVERIFY2(clock.elapsed() >= kSettleMs * 2 - 50, qPrintable(QString::number(clock.elapsed())));
    clock.restart();
    QVERIFY(stepUntil(
        watcher, [&] { return front.batches.size() == 3; }, kPatienceMs));
    QVERIFY2(clock.elapsed() >= kSettleMs * 4 - 50, qPrintable(QString::number(clock.elapsed())));
    // A change to it starts afresh.
    QVERIFY(TestFiles::write(path("a.txt"), "autre"));
    source.queue.append(watch::Changes{{"a.txt"}, false, false});
    clock.restart();
    QVERIFY(stepUntil(
        watcher, [&] { return front.batches.size() == 4; }, kPatienceMs));
    QVERIFY2(clock.elapsed() < kSettleMs * 6, qPrintable(QString::number(clock.elapsed())));
}

void TestWatch::folderRemovedThenBack() {
    if (TestFiles::underWine())
        QSKIP("Wine removes a watched folder only once its last handle is closed, and tells no "
              "watch of it");
    watch::SystemEvents source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    QVERIFY(TestFiles::write(path("a.txt")));
    QVERIFY(QDir(m_folder).removeRecursively());
    QVERIFY(stepUntil(
        watcher, [&] { return !watcher.folderPresent(); }, kPatienceMs));
    QCOMPARE(front.said.size(), 1);
    QVERIFY2(front.said.first().contains("n'est plus là"), qPrintable(front.said.first()));
    QVERIFY(!stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, 300));
    // Made again, with a file in it: watched again, the file sorted.
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(TestFiles::write(path("b.txt")));
    QVERIFY(stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, kPatienceMs));
    QVERIFY(watcher.folderPresent());
    QCOMPARE(front.handed, QStringList{"b.txt"});
    QCOMPARE(front.said.size(), 2);
    QVERIFY(front.said.last().contains("de nouveau là"));
    // And heard of again.
    QVERIFY(TestFiles::write(path("c.txt")));
    QVERIFY(stepUntil(
        watcher, [&] { return front.handed.size() == 2; }, kPatienceMs));
}

void TestWatch::escapedPaths_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("instance"); // as systemd-escape --path gives it
    QTest::newRow("accents") << "/home/marie/Téléchargements"
                             << "home-marie-T\\xc3\\xa9l\\xc3\\xa9chargements";
    QTest::newRow("root") << "/"
                          << "-";
    QTest::newRow("space and dot") << "/tmp/a b/.cache"
                                   << "tmp-a\\x20b-.cache";
    QTest::newRow("dash, trailing delimiter") << "/srv/dossier-1/"
                                              << "srv-dossier\\x2d1";
    QTest::newRow("leading dot, double delimiter") << "/.x//y"
                                                   << "\\x2ex-y";
}

void TestWatch::escapedPaths() {
    QFETCH(QString, folder);
    QFETCH(QString, instance);
    QCOMPARE(watch::EscapedPath(folder), instance);
}

void TestWatch::backgroundServiceOnAndOff() {
#ifdef _WIN32
    QSKIP("the Startup folder is the user's own; its shortcut is tested with the platform");
#else
    // A systemctl of the test's own, which enables as systemd does: a link among the units
    // the session wants.
    const QString bin = m_work->filePath("bin");
    const QString log = m_work->filePath("systemctl.log");
    const QString config = m_work->filePath("config");
    QVERIFY(TestFiles::write(bin + "/systemctl",
                             "#!/bin/sh\necho \"$@\" >> '" + log.toUtf8() +
                                 "'\nwants=\"$XDG_CONFIG_HOME/systemd/user/default.target.wants\"\n"
                                 "case \"$2\" in\n"
                                 "enable) mkdir -p \"$wants\" && ln -sf /dev/null \"$wants/$4\";;\n"
                                 "disable) rm -f \"$wants/$4\";;\n"
                                 "esac\n"
                                 "[ -z \"$REFUSE\" ] || { echo \"$REFUSE\" >&2; exit 1; }\n"));
    QVERIFY(QFile::setPermissions(bin + "/systemctl", QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_CONFIG_HOME", configHome);
        qunsetenv("REFUSE");
    });
    const QString unit = "ordalix-surveiller@" + watch::EscapedPath(m_folder) + ".service";

    QVERIFY(!watch::IsWatchedInBackground(m_folder));
    QString error;
    QVERIFY2(watch::SetWatchedInBackground(m_folder, true, &error), qPrintable(error));
    QVERIFY(watch::IsWatchedInBackground(m_folder));
    QVERIFY(TestFiles::read(log).endsWith("--user enable --now " + unit.toUtf8() + "\n"));
    QVERIFY(watch::SetWatchedInBackground(m_folder, false, &error));
    QVERIFY(!watch::IsWatchedInBackground(m_folder));
    QVERIFY(TestFiles::read(log).endsWith("--user disable --now " + unit.toUtf8() + "\n"));

    // systemd's refusal is said, in its words.
    qputenv("REFUSE", "Failed to connect to bus");
    QVERIFY(!watch::SetWatchedInBackground(m_folder, false, &error));
    QVERIFY2(error.contains("a échoué : Failed to connect to bus"), qPrintable(error));
    // No systemctl at all.
    qputenv("PATH", QFile::encodeName(m_work->filePath("nowhere")));
    QVERIFY(!watch::SetWatchedInBackground(m_folder, false, &error));
    QVERIFY2(error.contains("systemctl est introuvable"), qPrintable(error));
#endif
}

void TestWatch::folderRenamedAwayIsNoticedWithoutAnEvent() {
    // Windows tells no watch of its folder's rename: the watcher finds out by itself.
    QueuedSource source;
    RecordingFront front;
    watch::Watcher watcher(options(), source, front);
    watcher.start();
    QVERIFY(QDir().rename(m_folder, m_folder + "-ancien"));
    QVERIFY(stepUntil(
        watcher, [&] { return !watcher.folderPresent(); }, kPatienceMs));
    QCOMPARE(front.said.size(), 1);
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(TestFiles::write(path("b.txt")));
    QVERIFY(stepUntil(
        watcher, [&] { return !front.handed.isEmpty(); }, kPatienceMs));
    QCOMPARE(front.handed, QStringList{"b.txt"});
}

ProgramRun::Result TestWatch::runProgram(const QStringList& arguments) {
    return ProgramRun::run(
        m_program, arguments,
        ProgramRun::environment(m_work->filePath("data"), m_work->filePath("state")), {}, {},
        60000);
}

QProcess* TestWatch::startWatcher(const QStringList& arguments) {
    auto* process = new QProcess(this);
    process->setProcessEnvironment(
        ProgramRun::environment(m_work->filePath("data"), m_work->filePath("state")));
    process->start(m_program, arguments);
    return process;
}

void TestWatch::signalStopsBetweenFilesAndTheBatchIsUndone() {
#ifdef _WIN32
    QSKIP("SIGTERM is POSIX's");
#else
    // Files already there when it starts are arrivals too: one batch of them all, large enough
    // to be stopped half-way.
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(TestFiles::write(path(QString::asprintf("f%04d.txt", i)), QByteArray(2048, 'x')));
    QVERIFY(TestFiles::write(path(".rien.txt"))); // something the folder keeps
    QProcess* watcher = startWatcher(
        {"--surveiller", "-c", "lettre", "--attente", "1", TestFiles::native(m_folder)});
    QVERIFY(watcher->waitForStarted());
    // Stopped once the batch has begun.
    QVERIFY(QTest::qWaitFor([&] { return QDir(path("f")).exists(); }, 20000));
    ::kill(static_cast<pid_t>(watcher->processId()), SIGTERM);
    QVERIFY(watcher->waitForFinished(20000));
    QCOMPARE(watcher->exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher->exitCode(), 0);
    // Each file whole in one place: not both, not half.
    const QStringList left = QDir(m_folder).entryList({"f*.txt"}, QDir::Files);
    const QStringList sorted = QDir(path("f")).entryList(QDir::Files);
    QVERIFY2(!sorted.isEmpty() && !left.isEmpty(),
             qPrintable(QString("%1 sorted, %2 left").arg(sorted.size()).arg(left.size())));
    QCOMPARE(sorted.size() + left.size(), kFiles);
    for (const QString& name : sorted)
        QCOMPARE(TestFiles::read(path("f/" + name)), QByteArray(2048, 'x'));
    // The batch is one run: its undo brings every file back.
    const ProgramRun::Result undo = runProgram({"--annuler", TestFiles::native(m_folder)});
    QCOMPARE(undo.status, 0);
    QCOMPARE(QDir(m_folder).entryList({"f*.txt"}, QDir::Files).size(), kFiles);
#endif
}

void TestWatch::secondWatcherIsRefused() {
    QProcess* first = startWatcher({"--surveiller", "-c", "A", TestFiles::native(m_folder)});
    QVERIFY(first->waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return first->readAllStandardError().contains("Surveillance de"); }, 20000));
    const ProgramRun::Result second =
        runProgram({"--surveiller", "-c", "A", TestFiles::native(m_folder + "/.")});
    QCOMPARE(second.status, 2);
    QVERIFY2(second.err.contains(QString::number(first->processId())), qPrintable(second.err));
    first->kill();
    first->waitForFinished();
    // The first gone, the next one starts.
    QProcess* third = startWatcher({"--surveiller", "-c", "A", TestFiles::native(m_folder)});
    QVERIFY(QTest::qWaitFor(
        [&] { return third->readAllStandardError().contains("Surveillance de"); }, 20000));
    third->kill();
    third->waitForFinished();
}

void TestWatch::windowStopsTheWatcherOnWindows() {
#ifndef _WIN32
    QSKIP("Linux stops it through systemd's signal");
#else
    QProcess* watcher = startWatcher({"--surveiller", "-c", "A", TestFiles::native(m_folder)});
    QByteArray err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += watcher->readAllStandardError();
            return err.contains("Surveillance de");
        },
        20000));
    QVERIFY(ordalix::platform::requestStop(
        ordalix::toPlatformPath(watch::StopRequestName(TestFiles::native(m_folder)))));
    QVERIFY(watcher->waitForFinished(20000));
    QCOMPARE(watcher->exitCode(), 0);
    QVERIFY(watcher->readAllStandardError().contains("arrêtée"));
#endif
}

void TestWatch::watcherWaitsForItsFolder() {
    // A disk mounted after the session started: the service waits for its folder.
    const QString later = m_work->filePath("Clé USB");
    QProcess* watcher =
        startWatcher({"--surveiller", "-c", "L", "--attente", "1", TestFiles::native(later)});
    QByteArray err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += watcher->readAllStandardError();
            return err.contains("n'est pas là");
        },
        20000));
    QVERIFY(QDir().mkpath(later));
    QVERIFY(TestFiles::write(later + "/photo.jpg"));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(later + "/p/photo.jpg"); }, 20000));
    watcher->kill();
    watcher->waitForFinished();
}

void TestWatch::criteriaAndSettleTimeFromTheSettings() {
    // The folder's own settings: by kind, as the window saved them.
    QVERIFY(TestFiles::write(path("OrdalixParDate.INI"), "[OPTIONS]\nA=0\nTYPE=1\n"));
    QProcess* watcher =
        startWatcher({"--surveiller", "--attente", "1", TestFiles::native(m_folder)});
    QVERIFY(watcher->waitForStarted());
    QByteArray err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += watcher->readAllStandardError();
            return err.contains("Surveillance de");
        },
        20000));
    QVERIFY2(err.contains("critères : type ;") && err.contains("depuis 1 s"), err.constData());
    QVERIFY(TestFiles::write(path("photo.png")));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path("Images/photo.png")); }, 20000));
    watcher->kill();
    watcher->waitForFinished();
    // The settle time is kept for the next start, the service's.
    QProcess* next = startWatcher({"--surveiller", TestFiles::native(m_folder)});
    err.clear();
    QVERIFY(QTest::qWaitFor(
        [&] {
            err += next->readAllStandardError();
            return err.contains("Surveillance de");
        },
        20000));
    QVERIFY2(err.contains("depuis 1 s"), err.constData());
    next->kill();
    next->waitForFinished();
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
