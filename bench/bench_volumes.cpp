// The file sort on each kind of volume a desktop has: 10,000 files of 4 KiB sorted by year and
// month by the program, against the same files copied with `cp -p --reflink=auto` and moved to
// a trash folder with `mv` (`ext4-run-ratio`, `cow-run-ratio-btrfs`, `cow-run-ratio-xfs`), each
// side the best of bench::Rounds on fresh files; and one 2 GiB file sorted on the
// copy-on-write volumes, where the copy may be a clone (`cow-bigfile-s`,
// `cow-bigfile-added-mb`). On ext4, the same files sorted by moving them (`--deplacer`) against
// `mv` into the folder (`move-run-ratio`). Each volume is a loop-mounted image made and removed
// here; one that cannot be made is skipped with the reason on standard error.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/statvfs.h>
#include <utime.h>

#include "BenchSupport.h"

namespace {

constexpr int kFiles = 10000;
constexpr qint64 kVolumeBytes = qint64(6) << 30;
constexpr qint64 kBigFileBytes = qint64(2) << 30;

QProcessEnvironment environment(const QString& volume) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The trash and the records on the volume itself, as a user's home there would have them.
    environment.insert("XDG_DATA_HOME", volume + "/data");
    environment.insert("XDG_STATE_HOME", volume + "/state");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}

// 10,000 files of 4 KiB last written in November 2023.
bool makeFiles(const QString& folder) {
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray content(4096, 'x');
    for (int i = 0; i < kFiles; ++i) {
        const QString path = folder + QString::asprintf("/file%05d.txt", i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
        file.close();
        const utimbuf times{1700000000, 1700000000};
        if (::utime(QFile::encodeName(path).constData(), &times) != 0)
            return false;
    }
    return bench::settle(folder);
}

double runSeconds(const QString& volume, const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(environment(volume));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(ORDALIX_PROGRAM, arguments);
    if (!program.waitForFinished(600000) || program.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

double usedMb(const QString& volume) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(volume).constData(), &st) != 0)
        return -1;
    return double(st.f_blocks - st.f_bfree) * st.f_frsize / (1024.0 * 1024.0);
}

struct Figures {
    double ratio = -1;
    double moveRatio = -1;
    double bigSeconds = -1;
    double bigAddedMb = -1;
};

// The sort by moving against `mv` of the same files into the folder, best of bench::Rounds each.
double moveRatio(const QString& volume) {
    bench::Side program;
    bench::Side floor;
    for (int round = 0; round < bench::Rounds; ++round) {
        const QString mine = volume + "/a-deplacer";
        const QString theirs = volume + "/mv";
        if (!makeFiles(mine) || !makeFiles(theirs))
            return -1;
        program.add(runSeconds(volume, {"--fichiers", "--criteres", "AM", "--deplacer", mine}));
        floor.add(bench::commandSeconds(
            1, QStringLiteral("cd '%1' && mkdir -p 2023/11 && mv file*.txt 2023/11/").arg(theirs)));
        if (!bench::settle(volume))
            return -1;
    }
    if (program.best() <= 0 || floor.best() <= 0)
        return -1;
    return program.best() / floor.best();
}

Figures measure(const QString& volume, bool bigFile) {
    Figures figures;
    QDir().mkpath(volume + "/data");
    QDir().mkpath(volume + "/state");
    bench::Side program;
    bench::Side floor;
    for (int round = 0; round < bench::Rounds; ++round) {
        const QString mine = volume + "/a-ranger";
        const QString theirs = volume + "/main";
        QDir(volume + "/data/Trash").removeRecursively();
        QDir(volume + "/corbeille").removeRecursively();
        if (!makeFiles(mine) || !makeFiles(theirs) || !QDir().mkpath(volume + "/corbeille"))
            return {};
        program.add(runSeconds(volume, {"--fichiers", "--criteres", "AM", mine}));
        floor.add(bench::commandSeconds(
            1, QStringLiteral("cd '%1' && mkdir -p 2023/11 && cp -p --reflink=auto file*.txt "
                              "2023/11/ && mv file*.txt '%2/corbeille/'")
                   .arg(theirs, volume)));
        if (!bench::settle(volume))
            return {};
    }
    if (program.best() <= 0 || floor.best() <= 0)
        return {};
    figures.ratio = program.best() / floor.best();
    if (!bigFile) {
        figures.moveRatio = moveRatio(volume);
        return figures;
    }
    // One large file, written and flushed before the sort, its copy measured in time and space.
    const QString big = volume + "/gros";
    QDir().mkpath(big);
    if (bench::commandSeconds(1, QStringLiteral("head -c %1 /dev/urandom > '%2/video.mp4' && "
                                                "touch -d 2023-11-14 '%2/video.mp4'")
                                     .arg(kBigFileBytes)
                                     .arg(big)) < 0 ||
        !bench::settle(volume))
        return figures;
    const double before = usedMb(volume);
    figures.bigSeconds = runSeconds(volume, {"--fichiers", "--criteres", "AM", big});
    bench::settle(volume);
    figures.bigAddedMb = usedMb(volume) - before;
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QTemporaryDir work(QDir::currentPath() + "/bench-volumes-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    int measured = 0;
    double bigSeconds = -1;
    double bigAddedMb = -1;
    for (const char* type : {"ext4", "btrfs", "xfs"}) {
        const QString folder = work.filePath(type);
        QDir().mkpath(folder);
        bench::FreshVolume volume(folder, type, kVolumeBytes);
        if (!volume.mounted()) {
            std::fprintf(stderr, "%s skipped: %s\n", type, qPrintable(volume.why()));
            continue;
        }
        const bool copyOnWrite = QByteArray(type) != "ext4";
        const Figures figures = measure(folder, copyOnWrite);
        if (figures.ratio < 0 || (!copyOnWrite && figures.moveRatio < 0)) {
            std::fprintf(stderr, "cannot measure on %s\n", type);
            return 1;
        }
        ++measured;
        bench::print(copyOnWrite ? qPrintable(QStringLiteral("cow-run-ratio-") + type)
                                 : "ext4-run-ratio",
                     figures.ratio);
        if (!copyOnWrite)
            bench::print("move-run-ratio", figures.moveRatio);
        // The slower of the copy-on-write volumes, and the more space.
        if (copyOnWrite && figures.bigSeconds >= 0) {
            bigSeconds = std::max(bigSeconds, figures.bigSeconds);
            bigAddedMb = std::max(bigAddedMb, figures.bigAddedMb);
        }
    }
    if (measured == 0) {
        std::fprintf(stderr, "no volume could be made\n");
        return 1;
    }
    if (bigSeconds >= 0) {
        bench::print("cow-bigfile-s", bigSeconds);
        bench::print("cow-bigfile-added-mb", bigAddedMb);
    }
    return 0;
}
