// A 2 GB file sorted from the window, against `cp` of the same file on the same disk: the
// copy's time (`bigfile-to-cp-ratio`) and the longest the window waits for its messages to be
// handled while it works (`longest-pump-gap-ms`), seen by a timer that fires at every pump;
// each the best of three runs.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "Unit1.h"

namespace {

constexpr qint64 Size = qint64(2) << 30;

bool writeBig(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(8 << 20, '\0');
    for (qint64 written = 0; written < Size; written += chunk.size()) {
        for (qsizetype i = 0; i < chunk.size(); i += 4096)
            chunk[i] = char((written + i) >> 12);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

bool setMarch2021(const QString& path) {
    const qint64 when = QDateTime(QDate(2021, 3, 5), QTime(12, 0)).toSecsSinceEpoch();
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench-bigfile-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    bench::useOwnTrashAndRecords(work.path());
    QApplication application(argc, argv);
    const QString root = work.filePath("root");
    const QString big = root + QStringLiteral("/video.bin");
    const QString sorted = root + QStringLiteral("/2021/03/video.bin");
    if (!QDir().mkpath(root) || !writeBig(big) || !setMarch2021(big)) {
        std::fprintf(stderr, "cannot write the file\n");
        return 1;
    }

    bench::Confirming confirming;
    Dialogs::setPresenter(&confirming);
    TForm1 form(QStringList{root});
    form.show();
    form.chk_A->setChecked(true);
    form.chk_M->setChecked(true);
    form.chk_MOUCHARD->setChecked(false);
    form.chk_AUTO->setCheckedSilently(true); // no report, no file manager
    QApplication::processEvents();

    double run = 1e18;
    double cp = 1e18;
    qint64 longestGapNs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < bench::Rounds; ++round) {
        const double copySeconds = bench::commandSeconds(
            1, QStringLiteral("cp '%1' '%2'").arg(big, work.filePath("cp-copy")));
        QFile::remove(work.filePath("cp-copy"));
        if (copySeconds <= 0) {
            std::fprintf(stderr, "cp did not run\n");
            return 1;
        }
        cp = std::min(cp, copySeconds);

        QElapsedTimer sincePump;
        QElapsedTimer clock;
        qint64 gap = 0;
        QTimer pumps;
        QObject::connect(&pumps, &QTimer::timeout, [&] {
            gap = std::max(gap, sincePump.nsecsElapsed());
            sincePump.start();
        });
        pumps.start(0);
        clock.start();
        sincePump.start();
        form.Ordalix->Execute();
        const double seconds = clock.nsecsElapsed() / 1e9;
        gap = std::max(gap, sincePump.nsecsElapsed());
        pumps.stop();
        if (QFile::exists(big) || QFileInfo(sorted).size() != Size) {
            std::fprintf(stderr, "the run did not sort the file\n");
            return 1;
        }
        run = std::min(run, seconds);
        longestGapNs = std::min(longestGapNs, gap);
        // The same file again for the next round; the trash's copy goes with the work folder.
        if (!QFile::rename(sorted, big) || !setMarch2021(big))
            return 1;
    }
    Dialogs::setPresenter(nullptr);
    bench::print("bigfile-run-seconds", run);
    bench::print("bigfile-cp-seconds", cp);
    bench::print("bigfile-to-cp-ratio", run / cp);
    bench::print("longest-pump-gap-ms", longestGapNs / 1e6);
    return 0;
}
