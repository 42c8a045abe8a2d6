/*
 * Timing, memory and fixture helpers for the benchmarks, Linux-only. Side keeps each round's
 * seconds and reports the best; bestSeconds and commandSeconds time work and keep the fastest run.
 * resetPeak, residentKib and peakKib read the process's memory figures from /proc. FreshExt4,
 * FreshVolume and FreshTmpfs mount a scratch file system on a folder in their constructor and
 * unmount it in their destructor, so it lasts exactly as long as the object.
 */
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace bench {

void Side::add(double seconds) {
    m_seconds.append(seconds);
}

double Side::best() const {
    // A zero counts as a failed measure too, so rounds of 0.4, -1 and 0.3 give -1, not 0.3.
    if (m_seconds.isEmpty() || *std::min_element(m_seconds.begin(), m_seconds.end()) <= 0)
        return -1;
    return *std::min_element(m_seconds.begin(), m_seconds.end());
}

double Side::slowest() const {
    return m_seconds.isEmpty() ? -1 : *std::max_element(m_seconds.begin(), m_seconds.end());
}

// With `runs` of zero or less the loop never runs and 1e100 comes back.
double bestSeconds(int runs, const std::function<void()>& work) {
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

double commandSeconds(int runs, const QString& shell) {
    bool ok = true;
    const double seconds = bestSeconds(runs, [&] {
        // Once one run fails, `ok` stays false, but every later run is still timed.
        ok = ok && QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell}) == 0;
    });
    // A failure anywhere gives -1, even when another run succeeded.
    return ok ? seconds : -1;
}

bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak resident size that VmHWM reports; the call
    // succeeds only if that one byte is written.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Returns the kibibytes on the line that starts with `key`: "VmRSS:    1234 kB" is trimmed to
// "1234 kB" and gives 1234. Returns -1 when the file cannot be read or has no such line.
static long statusKib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

long residentKib() {
    return statusKib("VmRSS:");
}
long peakKib() {
    return statusKib("VmHWM:");
}

bool settle(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // syncfs flushes the whole file system holding `path`, not just that one file.
    const bool done = ::syncfs(fd) == 0;
    ::close(fd);
    return done;
}

// Files are numbered from 1, so a count of 3 makes file000001.txt to file000003.txt. A failed open
// stops at once and leaves the files already made.
bool makeFiles(const QString& folder, int count) {
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = QFile::encodeName(folder + QString::asprintf("/file%06d.txt", i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

FreshExt4::FreshExt4(const QString& folder) : m_folder(folder) {
    m_image = folder + QStringLiteral(".img");
    QFile image(m_image);
    // The image is 2 GiB (2 << 30 bytes). If it cannot be made, m_mounted stays false, but the
    // destructor still removes it.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(2) << 30))
        return;
    image.close();
    const auto quiet = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // Mount runs only after mkfs has exited normally with code 0 within 60 seconds.
    m_mounted =
        quiet(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image}) &&
        quiet(QStringLiteral("mount"),
              {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_folder});
}

FreshExt4::~FreshExt4() {
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {m_folder});
    QFile::remove(m_image);
}

FreshVolume::FreshVolume(const QString& folder, const QString& type, qint64 bytes)
    : m_folder(folder), m_image(folder + QStringLiteral(".img")) {
    // mkfs is looked for only in /usr/sbin and /sbin.
    const QString mkfs = QStandardPaths::findExecutable(
        QStringLiteral("mkfs.") + type, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (mkfs.isEmpty()) {
        m_why = QStringLiteral("mkfs.%1 is not installed").arg(type);
        return;
    }
    QFile image(m_image);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
        m_why = QStringLiteral("cannot make the image: %1").arg(image.errorString());
        return;
    }
    image.close();
    QStringList options{QStringLiteral("-q")};
    if (type == u"xfs")
        options << QStringLiteral("-m") << QStringLiteral("reflink=1");
    // mkfs.ext4 takes -F to overwrite the image; mkfs.btrfs and mkfs.xfs take -f.
    options << (type == u"ext4" ? QStringLiteral("-F") : QStringLiteral("-f")) << m_image;
    QProcess make;
    make.start(mkfs, options);
    // A run still going after 120 seconds counts as failed, and its stderr becomes the reason.
    if (!make.waitForFinished(120000) || make.exitCode() != 0) {
        m_why = QStringLiteral("mkfs.%1 failed: %2")
                    .arg(type, QString::fromLocal8Bit(make.readAllStandardError()).trimmed());
        return;
    }
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_folder});
    m_mounted = mount.waitForFinished(60000) && mount.exitCode() == 0;
    if (!m_mounted)
        m_why = QStringLiteral("cannot mount it: %1")
                    .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
}

FreshVolume::~FreshVolume() {
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {m_folder});
    QFile::remove(m_image);
}

FreshTmpfs::FreshTmpfs(const QString& folder, qint64 bytes) : m_folder(folder) {
    // No image is needed: a tmpfs lives in memory, and `bytes` caps its size.
    m_mounted = QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                   QStringLiteral("-o"), QStringLiteral("size=%1").arg(bytes),
                                   QStringLiteral("tmpfs"), folder}) == 0;
}

FreshTmpfs::~FreshTmpfs() {
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {m_folder});
}

void print(const char* name, double value) {
    // Four significant digits, flushed at once so a reader of a pipe gets each figure as it is
    // printed.
    std::printf("%s: %.4g\n", name, value);
    std::fflush(stdout);
}

} // namespace bench
