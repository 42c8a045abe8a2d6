/*
 * Sets up a throwaway volume for tests: a tmpfs, an ext4 image on a loop device, a bindfs share or
 * an sshfs share backed by a private sshd, each mounted on the "top" folder inside m_dir. All
 * setup happens in the constructor and only as root on a non-Windows build; a failed step leaves
 * m_mounted unset, so callers can check it and skip. The shares serve the "below" folder through a
 * foreground server in m_server, which cut() kills to drop the share while it is still in use.
 * remount, unmount and mountAgain act on the mount afterwards, and the destructor kills the
 * servers and unmounts.
 */
#include "TempVolume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A timeout, an abnormal exit or a nonzero exit code all count as failure, so a missing program
// also reads as false.
bool quiet(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Because quiet() fails on any error, a host without the mountpoint tool always reads as not
// mounted.
bool isMountPoint(const QString& path) {
    return quiet(QStringLiteral("mountpoint"), {QStringLiteral("-q"), path});
}

} // namespace

TempVolume::TempVolume(Kind kind, const QString& options) {
#ifdef _WIN32
    return; // loop devices and mounts are Linux's
#else
    if (::getuid() != 0 || !m_dir.isValid())
        return;
#endif
    // Reachable by another user, for the tests that run as one.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    m_top = m_dir.filePath(QStringLiteral("top"));
    if (!QDir().mkpath(m_top))
        return;
    QStringList arguments;
    if (!options.isEmpty())
        arguments << QStringLiteral("-o") << options;
    // Options go straight to mount, e.g. "size=1m" gives mount -t tmpfs -o size=1m tmpfs top.
    if (kind == Kind::Tmpfs) {
        m_mounted = quiet(QStringLiteral("mount"),
                          QStringList{QStringLiteral("-t"), QStringLiteral("tmpfs")} + arguments +
                              QStringList{QStringLiteral("tmpfs"), m_top});
        return;
    }
    if (kind == Kind::SshShare) {
        m_mounted = QDir().mkpath(underneath({})) && startSshShare(arguments);
        return;
    }
    if (kind == Kind::Share) {
        // In the foreground, so that the test holds the server and can kill it.
        if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty() ||
            !QDir().mkpath(underneath({})))
            return;
        m_server = std::make_unique<QProcess>();
        m_server->start(QStringLiteral("bindfs"), QStringList{QStringLiteral("-f")} + arguments +
                                                      QStringList{underneath({}), m_top});
        // Polls about every 50 ms, up to 100 times, and stops early if bindfs exits; if it never
        // mounts, m_server stays set but m_mounted stays false.
        for (int i = 0; i < 100 && m_server->state() != QProcess::NotRunning; ++i) {
            if (isMountPoint(m_top)) {
                m_mounted = true;
                return;
            }
            QThread::msleep(50);
        }
        return;
    }
    const QString image = m_dir.filePath(QStringLiteral("volume.img"));
    m_image = image;
    QFile file(image);
    // 8 << 20 bytes makes an 8 MiB image for mkfs.ext4 to format.
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4")).isEmpty() ||
        !file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
        return;
    file.close();
    // The loop option is joined in front of the caller's options, so "ro" becomes "-o loop,ro".
    arguments = QStringList{QStringLiteral("-o"),
                            options.isEmpty() ? QStringLiteral("loop") : "loop," + options};
    m_mounted =
        quiet(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}) &&
        quiet(QStringLiteral("mount"), arguments + QStringList{image, m_top});
}

TempVolume::~TempVolume() {
    if (m_server) {
        m_server->kill();
        m_server->waitForFinished(5000);
        if (m_mounted)
            quiet(QStringLiteral("umount"), {QStringLiteral("-l"), m_top});
    }
    if (m_sshd) {
        m_sshd->kill();
        m_sshd->waitForFinished(5000);
    }
    // Share mounts were already lazily unmounted above, once their server was killed.
    if (!m_mounted || m_server)
        return;
    // Clears the immutable flag recursively before unmounting.
    quiet(QStringLiteral("chattr"), {QStringLiteral("-R"), QStringLiteral("-i"), m_top});
    // A process of the test that still holds a file there must not leave the mount behind.
    if (!quiet(QStringLiteral("umount"), {m_top}))
        quiet(QStringLiteral("umount"), {QStringLiteral("-l"), m_top});
}

// An sshd on a port of its own, with keys made here, and sshfs to it in the foreground. The
// server wants its privilege-separation folder in /run: it gets one in a mount namespace of its
// own, so nothing outside the test's folder changes.
bool TempVolume::startSshShare(const QStringList& arguments) {
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    for (const char* tool : {"sshfs", "ssh-keygen", "unshare"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    if (!QFileInfo::exists(sshd))
        return false;
    const QString host = m_dir.filePath(QStringLiteral("host_key"));
    const QString client = m_dir.filePath(QStringLiteral("client_key"));
    const QString keys = m_dir.filePath(QStringLiteral("authorized_keys"));
    for (const QString& key : {host, client}) {
        if (!quiet(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}))
            return false;
    }
    QFile::remove(keys);
    if (!QFile::copy(client + QStringLiteral(".pub"), keys))
        return false;
    // Picks a port from 20000 to 49999.
    const int port = 20000 + int(QRandomGenerator::global()->bounded(30000));
    const QString config = m_dir.filePath(QStringLiteral("sshd_config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\n"
                              "AuthorizedKeysFile %3\nStrictModes no\nUsePAM no\n"
                              "PasswordAuthentication no\nPermitRootLogin prohibit-password\n"
                              "Subsystem sftp internal-sftp\nPidFile none\n")
                   .arg(port)
                   .arg(host, keys)
                   .toUtf8());
    file.close();
    m_sshd = std::make_unique<QProcess>();
    // unshare -m gives the shell its own mount namespace, so the tmpfs on /run is seen only by
    // sshd; exec makes sshd take over the shell's process, so killing m_sshd stops sshd itself.
    m_sshd->start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && "
                                  "exec %1 -D -e -f '%2'")
                       .arg(sshd, config)});
    const QStringList clientOptions{
        QStringLiteral("-f"), QStringLiteral("-p"), QString::number(port), QStringLiteral("-o"),
        "IdentityFile=" + client +
            QStringLiteral(",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes")};
    // The server takes a moment to listen: the client is tried again until it mounts.
    for (int attempt = 0; attempt < 20 && m_sshd->state() != QProcess::NotRunning; ++attempt) {
        QThread::msleep(250);
        m_server = std::make_unique<QProcess>();
        m_server->start(QStringLiteral("sshfs"),
                        clientOptions + arguments +
                            QStringList{QStringLiteral("root@127.0.0.1:") + underneath({}), m_top});
        // Each try waits up to 40 × 50 ms for the mount after its 250 ms pause; 20 tries come to
        // about 45 s at most.
        for (int i = 0; i < 40 && m_server->state() != QProcess::NotRunning; ++i) {
            if (isMountPoint(m_top))
                return true;
            QThread::msleep(50);
        }
        // A client that did not mount is stopped before the next try, so at most one sshfs runs at
        // a time.
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    // With no client left, cut() reports false and the destructor only stops sshd.
    m_server.reset();
    return false;
}

// An empty name gives the "below" folder itself, which is what the shares serve; otherwise
// "below/name".
QString TempVolume::underneath(const QString& name) const {
    const QString below = m_dir.filePath(QStringLiteral("below"));
    return name.isEmpty() ? below : below + QLatin1Char('/') + name;
}

// Returns false when no server is running; true only if it exits within 5 s. m_mounted stays set,
// so the destructor still does a lazy unmount.
bool TempVolume::cut() {
    if (!m_server || m_server->state() == QProcess::NotRunning)
        return false;
    m_server->kill();
    return m_server->waitForFinished(5000);
}

// The caller's options follow "remount,", e.g. "ro" gives "-o remount,ro".
bool TempVolume::remount(const QString& options) {
    return m_mounted &&
           quiet(QStringLiteral("mount"), {QStringLiteral("-o"), "remount," + options, m_top});
}

// Only the image volume can be unmounted here, because m_image is set only on that path.
bool TempVolume::unmount() {
    if (!m_mounted || m_image.isEmpty() || !quiet(QStringLiteral("umount"), {m_top}))
        return false;
    m_mounted = false;
    return true;
}

bool TempVolume::mountAgain() {
    if (m_mounted || m_image.isEmpty())
        return false;
    // Mounts again with plain "loop", so options given to the constructor are not applied again.
    m_mounted = quiet(QStringLiteral("mount"),
                      {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_top});
    return m_mounted;
}
