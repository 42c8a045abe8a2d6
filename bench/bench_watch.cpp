// The background watcher, as the service runs it: the program itself on a folder of its own.
// How long after a file settles it is sorted (`watch-latency-ms`, the median of 200 arrivals);
// a burst of 10,000 files while 100 others grow by appends, closed between them as a resumable
// download does (`watch-burst-lost`, `watch-partial-sorted`); then, once 100,000 files have
// been sorted, what it costs while nothing happens (`watch-idle-cpu-ms` over 60 s,
// `watch-rss-mb`).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "BenchSupport.h"

namespace {

constexpr int kArrivals = 200;
constexpr int kBurst = 10000;
constexpr int kGrowing = 100;
constexpr int kAppends = 20;
constexpr int kAppendEveryMs = 300;
constexpr int kIdleFiles = 100000;
constexpr int kIdleSeconds = 60;

QProcessEnvironment environment(const QString& work) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", work + "/home");
    environment.insert("XDG_CONFIG_HOME", work + "/home/.config");
    environment.insert("XDG_DATA_HOME", work + "/data");
    environment.insert("XDG_STATE_HOME", work + "/state");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}

// The watcher, started and listening; null when it could not start.
std::unique_ptr<QProcess> startWatcher(const QString& work, const QString& folder,
                                       int settleSeconds) {
    auto watcher = std::make_unique<QProcess>();
    watcher->setProcessEnvironment(environment(work));
    watcher->setStandardOutputFile(QProcess::nullDevice());
    watcher->start(ORDALIX_PROGRAM, {"--surveiller", "--criteres", "lettre", "--attente",
                                     QString::number(settleSeconds), folder});
    if (!watcher->waitForStarted(10000))
        return nullptr;
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains("Surveillance de")) {
        if (clock.elapsed() > 20000 || watcher->state() != QProcess::Running)
            return nullptr;
        watcher->waitForReadyRead(100);
        said += watcher->readAllStandardError();
    }
    return watcher;
}

bool stop(QProcess& watcher) {
    ::kill(static_cast<pid_t>(watcher.processId()), SIGTERM);
    return watcher.waitForFinished(60000) && watcher.exitCode() == 0;
}

bool write(const QString& path, const QByteArray& content, bool append = false) {
    QFile file(path);
    return file.open(append ? QIODevice::Append : QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

// Files whose names start with `prefix` below `folder`, sub-folders included, by name, with
// how many times each name was found and its size.
QHash<QString, QList<qint64>> filesOf(const QString& folder, const QString& prefix) {
    QHash<QString, QList<qint64>> found;
    QDirIterator it(folder, {prefix + "*"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.filePath().contains("/data/") || it.filePath().contains("/.Trash"))
            continue;
        found[it.fileName()].append(it.fileInfo().size());
    }
    return found;
}

// Median of the delays from each file's settle time to its sorting; negative when some file
// was not sorted within a minute.
double latencyMs(const QString& work) {
    const QString folder = work + "/latence";
    QDir().mkpath(folder);
    constexpr int settleSeconds = 1;
    const auto watcher = startWatcher(work, folder, settleSeconds);
    if (!watcher)
        return -1;
    QList<qint64> written(kArrivals, -1);
    QList<qint64> sorted(kArrivals, -1);
    QElapsedTimer clock;
    clock.start();
    int next = 0;
    int done = 0;
    while (done < kArrivals && clock.elapsed() < 60000 + kArrivals * 25) {
        // One arrival every 25 ms, written and closed at once.
        if (next < kArrivals && clock.elapsed() >= next * 25) {
            if (!write(folder + QString::asprintf("/l%03d.txt", next), QByteArray(4096, 'l')))
                return -1;
            written[next++] = clock.elapsed();
        }
        for (int i = 0; i < next; ++i) {
            if (sorted[i] < 0 && QFile::exists(folder + QString::asprintf("/l/l%03d.txt", i))) {
                sorted[i] = clock.elapsed();
                ++done;
            }
        }
        QThread::msleep(2);
    }
    if (!stop(*watcher) || done < kArrivals)
        return -1;
    QList<double> delays;
    for (int i = 0; i < kArrivals; ++i)
        delays.append(double(sorted[i] - written[i] - settleSeconds * 1000));
    std::sort(delays.begin(), delays.end());
    return delays[kArrivals / 2];
}

struct Burst {
    int lost = -1;
    int partial = -1;
};

Burst burst(const QString& work) {
    const QString folder = work + "/rafale";
    QDir().mkpath(folder);
    constexpr int settleSeconds = 2;
    const auto watcher = startWatcher(work, folder, settleSeconds);
    if (!watcher)
        return {};
    const QByteArray chunk(1024, 'g');
    for (int i = 0; i < kGrowing; ++i)
        write(folder + QString::asprintf("/g%03d.log", i), chunk);
    for (int i = 0; i < kBurst; ++i)
        write(folder + QString::asprintf("/b%05d.txt", i), QByteArray(512, 'b'));
    // Appended to and closed, as `dd oflag=append conv=notrunc` does, faster than they settle.
    for (int round = 1; round < kAppends; ++round) {
        QThread::msleep(kAppendEveryMs);
        for (int i = 0; i < kGrowing; ++i)
            write(folder + QString::asprintf("/g%03d.log", i), chunk, true);
    }
    // Everything sorted, or a minute without progress.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const QStringList left = QDir(folder).entryList({"b*.txt", "g*.log"}, QDir::Files);
        if (left.isEmpty())
            break;
        QThread::msleep(200);
    }
    if (!stop(*watcher))
        return {};
    Burst result{0, 0};
    const auto bursts = filesOf(folder, "b");
    for (int i = 0; i < kBurst; ++i) {
        const QList<qint64> copies = bursts.value(QString::asprintf("b%05d.txt", i));
        if (copies != QList<qint64>{512})
            ++result.lost;
    }
    // A file sorted while it grew is split: its first part sorted, the rest a new file.
    const auto growing = filesOf(folder, "g");
    for (int i = 0; i < kGrowing; ++i) {
        const QList<qint64> copies = growing.value(QString::asprintf("g%03d.log", i));
        if (copies != QList<qint64>{qint64(kAppends) * chunk.size()} ||
            !QFile::exists(folder + QString::asprintf("/g/g%03d.log", i)))
            ++result.partial;
    }
    return result;
}

// Nanoseconds of CPU used by all the threads of a process.
qint64 cpuNs(qint64 pid) {
    qint64 total = 0;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + "/" + task + "/schedstat");
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        total += file.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

double residentMb(qint64 pid) {
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir work(QDir::currentPath() + "/bench-watch-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    bench::FreshExt4 volume(work.path());
    std::printf("fresh-ext4: %d\n", volume.mounted() ? 1 : 0);
    for (const char* folder : {"home/.config", "data", "state"})
        QDir().mkpath(work.filePath(folder));

    const double latency = latencyMs(work.path());
    if (latency < 0) {
        std::fprintf(stderr, "cannot measure the latency\n");
        return 1;
    }
    bench::print("watch-latency-ms", latency);

    const Burst arrivals = burst(work.path());
    if (arrivals.lost < 0) {
        std::fprintf(stderr, "cannot measure the burst\n");
        return 1;
    }
    bench::print("watch-burst-lost", arrivals.lost);
    bench::print("watch-partial-sorted", arrivals.partial);

    // A folder of 100,000 files, sorted at the start, then left alone; on a volume of its own,
    // which the ext4 one has not the inodes for (each file sorted leaves a copy, an original
    // in the trash and its info file).
    QDir().mkpath(work.filePath("calme"));
    bench::FreshTmpfs idleVolume(work.filePath("calme"), qint64(2) << 30);
    std::printf("idle-tmpfs: %d\n", idleVolume.mounted() ? 1 : 0);
    const QString folder = work.filePath("calme/dossier");
    if (!bench::makeFiles(folder, kIdleFiles) || !bench::settle(folder)) {
        std::fprintf(stderr, "cannot create the files\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    const auto watcher = startWatcher(work.path(), folder, 1);
    if (!watcher) {
        std::fprintf(stderr, "cannot start the watcher\n");
        return 1;
    }
    while (!QDir(folder).entryList(QDir::Files).isEmpty() && clock.elapsed() < 600000)
        QThread::msleep(500);
    const double startSeconds = clock.elapsed() / 1000.0;
    QThread::sleep(2); // the last batch's record and trash done
    const qint64 pid = watcher->processId();
    const qint64 before = cpuNs(pid);
    QThread::sleep(kIdleSeconds);
    const qint64 after = cpuNs(pid);
    const double resident = residentMb(pid);
    const bool stopped = stop(*watcher);
    if (!QDir(folder).entryList(QDir::Files).isEmpty() || before < 0 || after < before ||
        resident < 0 || !stopped) {
        std::fprintf(stderr, "cannot measure the idle watcher\n");
        return 1;
    }
    bench::print("watch-sort-100k-seconds", startSeconds);
    bench::print("watch-idle-cpu-ms", (after - before) / 1e6);
    bench::print("watch-rss-mb", resident);
    return 0;
}
